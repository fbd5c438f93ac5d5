#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

// The app-wide one-field prompt: a dialog with the title, one text field
// prefilled with `initialText` and showing `hint` (the note under it and the
// length limit when given), and the buttons "common_cancel" (none) and
// "common_save" (the field's text, untrimmed). Enter saves; Escape cancels.
QCoro::Task<std::optional<QString>> showTextPromptDialog(QString hint, QString initialText, QString title,
                                                         QString note = {}, int maxLength = 0);

}  // namespace nolu
