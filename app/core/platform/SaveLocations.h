#pragma once

#include <QString>
#include <optional>

namespace nolu {

// Where user-visible saves (exported images, downloaded attachments) go: the
// XDG Downloads folder when it exists or can be made, else Documents.
QString userSaveFolder();

// A file name taken from a remote URL, a message or a formula title, made safe
// to create inside a folder we chose: no path separators, no control
// characters, not only dots, at most 200 UTF-16 units (the extension kept).
// Empty when nothing usable is left.
QString sanitizedSaveName(const QString& suggested);

// Creates a new, empty file for `name` in `folder` without ever replacing an
// existing one: "name.png", then "name (2).png", "name (3).png", ... The file is
// created exclusively, so two savers racing for one name get two files.
// Returns the path created, or nothing when the name is unusable or the folder
// cannot be written.
std::optional<QString> createUniqueFile(const QString& folder, const QString& name);

}  // namespace nolu
