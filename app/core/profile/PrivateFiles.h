#pragma once

#include <QByteArray>
#include <QString>

// Files and folders that hold the user's tokens, preferences and messages.
// Another local user must not be able to read them or to steer our writes:
// folders are created private (0700) and refused when another user owns
// them, and no file of ours is opened through a symbolic link, which someone
// could have planted to make us write, truncate or chmod a file of their
// choice.
namespace nolu {

// Creates the folder and its missing parents, each private to the user as
// it is made. The folder itself must then be a real folder (not a link)
// owned by the user; one with access for others is made private. False (and
// `error`) when it cannot be made or is refused.
bool ensurePrivateFolder(const QString& path, QString* error = nullptr);

// The same for a folder inside `root` (the application support folder) and
// every folder between the two: the root first, so that nothing is created
// inside a root that another user owns or could rearrange (its folders
// renamed or swapped for links between our checks). Each folder on the way
// must be a real folder of the user's; open ones are made private. A path
// outside the root is checked on its own.
bool ensurePrivateFolderBelow(const QString& root, const QString& path, QString* error = nullptr);

// True when nothing is at the path or it is a plain file (a link, even to a
// plain file, is not).
bool isPlainFileOrMissing(const QString& path);

// Makes an existing plain file private (0600) without following a link.
bool makeFilePrivate(const QString& path);

// True when `path` is a link that the current user owns, naming a folder
// the current user owns (never true on Windows).
bool isOwnLinkToOwnFolder(const QString& path);

// Writes the bytes to a new temporary file beside the target (a random name,
// created exclusively and private, never through a link), forces them to
// disk and renames it over the target in one step. A target that is a link
// or not a plain file is refused. On failure the target is left as it was.
bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Adds the bytes at the end of the file, created private when missing,
// never through a link; not forced to disk (for records whose loss costs
// little, such as a last-use time). A target that is not a plain file is
// refused.
bool appendToPrivateFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace nolu
