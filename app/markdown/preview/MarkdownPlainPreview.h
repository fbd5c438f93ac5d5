#pragma once

#include <QString>

namespace nolu {

// One-line plain text of a message for lists, reply bars and notifications:
// normalised like a full render, markup stripped or replaced by short
// labels, white space collapsed. `strongMarkersOnly` keeps single "*" and
// "_" (identifiers in titles).
QString buildMarkdownPlainPreview(const QString& text, bool strongMarkersOnly);
// The same through the process-wide memo (512 entries, least recently used out).
QString cachedMarkdownPlainPreview(const QString& text, bool strongMarkersOnly);
QString markdownPlainPreviewText(const QString& text);

QString bindDirectoryPathFromLink(const QString& text);
QString bindDirectoryMessageText(const QString& path);

}  // namespace nolu
