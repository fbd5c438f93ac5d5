#pragma once

#include <cstddef>

#include <QString>

namespace nolu {

class Translations;

// One-line plain text of a message for lists, reply bars and notifications:
// normalised like a full render, markup stripped or replaced by short
// labels, white space collapsed. `strongMarkersOnly` keeps single "*" and
// "_" (identifiers in titles). Labels come from `texts`.
QString buildMarkdownPlainPreview(const Translations& texts, const QString& text, bool strongMarkersOnly);
// The same through the process-wide memo (512 entries, least recently used out).
QString cachedMarkdownPlainPreview(const Translations& texts, const QString& text, bool strongMarkersOnly);
// Empties the memo (back at Home: a closed chat's rows kept theirs among its
// freed heap); previews are made again as they are asked for.
void releaseMarkdownPlainPreviews();
std::size_t markdownPlainPreviewEntries();
QString markdownPlainPreviewText(const Translations& texts, const QString& text);
// The same for a desktop notification: a tag the chat shows as written
// (it renders no HTML) stays in the text.
QString markdownNotificationText(const Translations& texts, const QString& text);

QString bindDirectoryPathFromLink(const QString& text);
QString bindDirectoryMessageText(const Translations& texts, const QString& path);

}  // namespace nolu
