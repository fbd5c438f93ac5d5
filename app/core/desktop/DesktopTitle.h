#pragma once

#include <QString>
#include <optional>

namespace nolu {

// The text of the window title and of the tray tooltip: "Nolu · " and the
// trimmed label (the signed-in user's nickname); without one "Nolu" in the
// default profile and "Nolu · " and the profile's name in any other. While
// messages are unread the count goes in front, "(3) Nolu · Ada" (99+ above
// 99), so both name the same number.
QString composeDesktopTitle(const std::optional<QString>& label, const QString& profileName, qint64 unread = 0);

}  // namespace nolu
