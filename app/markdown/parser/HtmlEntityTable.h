#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace nolu::markdown {

// The text of a named character reference ("amp" → "&"), case-sensitive as in
// HTML; none when the name is not one of the standard's.
std::optional<QString> lookupHtmlEntity(QStringView name);

}  // namespace nolu::markdown
