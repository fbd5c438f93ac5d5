#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

// The image editor's text prompt: a dialog with a multi-line field; the
// text trimmed on confirm, none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askImageEditorText();

}  // namespace nolu
