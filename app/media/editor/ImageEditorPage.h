#pragma once

#include "media/editor/ImageEditorState.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

// Opens the image editor over the whole window for a picture and waits for
// it to close: the result of its confirm button, none when it was closed
// any other way (or could not be shown).
QCoro::Task<std::optional<ImageEditorResult>> openImageEditorPage(QString contentType, QString fileName,
                                                                  QByteArray bytes, ImageEditorDeps deps);

}  // namespace nolu
