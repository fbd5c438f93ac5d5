#pragma once

#include <QString>
#include <QStringView>

#include "ChatMarkdownSegmenter.h"

namespace nolu {

// Byte-order mark dropped, CR LF and lone CR turned into LF.
QString normalizeLineEndings(const QString& text);

// An unclosed fence gets its own fence run on a new line.
QString closeUnclosedFence(const QString& text);
// The same, given the text's segments (both only append to the text).
QString closeUnclosedFence(const QString& text, const std::vector<ChatMarkdownSegment>& segments);

// Odd "$$" lines, "**" and "~~" outside code and links are balanced at the end.
QString balanceMarkers(const QString& text);
QString balanceMarkers(const QString& text, const std::vector<ChatMarkdownSegment>& segments);

// A "$$" line gets a blank line before and after it.
QString spaceDisplayMath(const QString& text);

// Ordered lists agents write: items run together after an introduction
// ending in a colon, a marker glued to its text, and a list starting at 2 or
// later right after a paragraph line (which could not interrupt it).
QString splitInlineNumberedItems(const QString& text);
QString spaceAfterNumberMarker(const QString& text);
QString separateLaterNumberedList(const QString& text);

// A block quote whose lines form a table becomes that table.
QString unquoteTables(const QString& text);

// A "---" line right after a table row would turn the row into a heading.
QString separateRuleAfterTable(const QString& text);

// The "**" and "~~" of a text, each counted left to right without overlap,
// in one scan; with `escapes`, one right after a backslash is not counted.
struct MarkerPairCounts {
  int strong = 0;
  int strike = 0;
};
MarkerPairCounts countMarkerPairs(QStringView text, bool escapes);

// The repairs of message text before parsing, in their fixed order.
class ChatMarkdownNormalizer {
 public:
  static const ChatMarkdownNormalizer& shared();
  ChatMarkdownSegmentation normalize(const QString& text) const;
  // The same from the text's light segmentation, whose segments are reused
  // when the fence repairs leave the text as it was (the common case).
  ChatMarkdownSegmentation normalize(const ChatMarkdownSegmentation& light) const;
};

}  // namespace nolu
