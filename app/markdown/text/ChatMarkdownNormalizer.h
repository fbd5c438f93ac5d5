#pragma once

#include <QString>
#include <QStringView>

#include "ChatMarkdownSegmenter.h"

namespace nolu {

// Byte-order mark dropped, CR LF and lone CR turned into LF.
QString normalizeLineEndings(const QString& text);

// An unclosed fence gets its own fence run on a new line.
QString closeUnclosedFence(const QString& text);

// Odd "$$" lines, "**" and "~~" outside code and links are balanced at the end.
QString balanceMarkers(const QString& text);

// A "$$" line gets a blank line before and after it.
QString spaceDisplayMath(const QString& text);

// Occurrences of `marker` not preceded by a backslash.
int countMarker(QStringView text, QStringView marker);

// The repairs of message text before parsing, in their fixed order.
class ChatMarkdownNormalizer {
 public:
  static const ChatMarkdownNormalizer& shared();
  ChatMarkdownSegmentation normalize(const QString& text) const;
};

}  // namespace nolu
