#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// The PNG a QR page saves: the code of `text` on white with the page's
// padding (14 points around 220), at the device pixel ratio clamped to 1..4.
// Empty when the text is empty or does not fit a code.
QByteArray qrPagePng(const QString& text, double devicePixelRatio);

// "friend_qr_<ms>.png".
QString friendQrFileName(qint64 nowMs);
// "group_qr_<id>_<ms>.png", every run of characters outside [A-Za-z0-9_-]
// in the trimmed session id one "_" ("group" when nothing is left).
QString groupQrFileName(const QString& sessionId, qint64 nowMs);
QString sanitizedQrSessionId(const QString& sessionId);

// Where saved codes go, in order: the user's Downloads folder, then the
// documents folder.
QStringList qrOutputDirectories();

// Writes the bytes under the name into the first folder that takes them,
// never replacing a file ("name (2).png" when the name is taken): the path
// written, or none when no folder could be written.
std::optional<QString> saveBytesToOutputDirectory(const QByteArray& bytes, const QString& fileName,
                                                  const QStringList& folders);

}  // namespace nolu
