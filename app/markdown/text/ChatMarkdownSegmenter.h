#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace nolu {

// Where the parts of a fenced code block lie in the text it was cut from
// (UTF-16 offsets into that text): read in place, so that cutting a fence
// copies and allocates nothing.
struct ChatMarkdownFence {
  qsizetype runStart = 0;  // the opening run
  qsizetype runLength = 0;
  qsizetype infoStart = 0;  // the info string, trimmed (empty: none)
  qsizetype infoLength = 0;
  qsizetype languageStart = 0;  // its first word
  qsizetype languageLength = 0;
  qsizetype bodyStart = 0;  // what the fences enclose
  qsizetype bodyEnd = 0;
};

// One piece of a segmented text; offsets are UTF-16 units, end exclusive.
struct ChatMarkdownSegment {
  ChatMarkdownSegmentType type = ChatMarkdownSegmentType::text;
  bool closed = true;  // fencedCode
  qsizetype start = 0;
  qsizetype end = 0;
  ChatMarkdownFence code;  // fencedCode

  // The segment's text in the text it was cut from.
  QStringView textIn(QStringView source) const { return source.mid(start, end - start); }
  // A fenced segment's parts in the text it was cut from.
  QStringView fenceIn(QStringView source) const { return source.mid(code.runStart, code.runLength); }
  QStringView bodyIn(QStringView source) const { return source.mid(code.bodyStart, code.bodyEnd - code.bodyStart); }
  std::optional<QStringView> infoIn(QStringView source) const {
    if (code.infoLength == 0) return std::nullopt;
    return source.mid(code.infoStart, code.infoLength);
  }
  std::optional<QStringView> languageIn(QStringView source) const {
    if (code.infoLength == 0) return std::nullopt;
    return source.mid(code.languageStart, code.languageLength);
  }
};

// A flat, left-to-right cut of a text into code, link and image
// destinations, reference definitions, HTML-like tags, escapes and the plain
// runs between them, made before any markdown parser runs. Linear in the
// text: every look-ahead is answered from indexes built once per call.
class ChatMarkdownSegmenter {
 public:
  static const ChatMarkdownSegmenter& shared();
  std::vector<ChatMarkdownSegment> segment(QStringView text) const;
};

struct ChatMarkdownSegmentation {
  QString sourceText;
  QString normalizedText;
  std::vector<ChatMarkdownSegment> segments;

  // Line endings and byte-order mark normalised, then segmented.
  static ChatMarkdownSegmentation light(const QString& text);
};

}  // namespace nolu
