#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// What a fenced code block holds; only fences carry it, so that the many
// small segments of a hostile text stay small and allocate nothing.
struct ChatMarkdownFence {
  QString text;   // the whole block as written
  QString fence;  // the opening run
  std::optional<QString> info;
  std::optional<QString> language;
  QString body;
};

// One piece of a segmented text; offsets are UTF-16 units, end exclusive.
struct ChatMarkdownSegment {
  ChatMarkdownSegmentType type = ChatMarkdownSegmentType::text;
  bool closed = true;  // fencedCode
  qsizetype start = 0;
  qsizetype end = 0;
  std::shared_ptr<const ChatMarkdownFence> code;  // fencedCode

  // The segment's text in the text it was cut from.
  QStringView textIn(QStringView source) const { return source.mid(start, end - start); }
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
