#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace nolu {

// One piece of a segmented text; offsets are UTF-16 units, end exclusive.
struct ChatMarkdownSegment {
  ChatMarkdownSegmentType type = ChatMarkdownSegmentType::text;
  QString text;
  qsizetype start = 0;
  qsizetype end = 0;
  std::optional<QString> language;  // fencedCode
  std::optional<QString> info;      // fencedCode
  std::optional<QString> body;      // fencedCode, inlineCode
  QString fence;                    // fencedCode
  bool closed = true;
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
