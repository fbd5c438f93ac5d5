#include "ChatMarkdownNormalizer.h"

#include <QRegularExpression>

#include "FenceRepair.h"
#include "TableRepair.h"

namespace nolu {

QString normalizeLineEndings(const QString& text) {
  QString out = text;
  if (out.startsWith(QChar(0xFEFF))) out.remove(0, 1);
  if (!out.contains(u'\r')) return out;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out;
}

QString closeUnclosedFence(const QString& text) {
  QString out = text;
  for (const ChatMarkdownSegment& seg : ChatMarkdownSegmenter::shared().segment(text)) {
    if (seg.type != ChatMarkdownSegmentType::fencedCode || seg.closed) continue;
    if (!out.endsWith(u'\n')) out += u'\n';
    out += seg.fence;
  }
  return out;
}

int countMarker(QStringView text, QStringView marker) {
  int count = 0;
  qsizetype i = 0;
  while (i + marker.size() <= text.size()) {
    if (text.mid(i, marker.size()) == marker) {
      if (i == 0 || text[i - 1] != u'\\') ++count;
      i += marker.size();
    } else {
      ++i;
    }
  }
  return count;
}

QString balanceMarkers(const QString& text) {
  int dollarLines = 0, strong = 0, strike = 0;
  for (const ChatMarkdownSegment& seg : ChatMarkdownSegmenter::shared().segment(text)) {
    if (seg.type != ChatMarkdownSegmentType::text) continue;
    for (QStringView line : QStringView(seg.text).split(u'\n'))
      if (line.trimmed() == u"$$") ++dollarLines;
    strong += countMarker(seg.text, u"**");
    strike += countMarker(seg.text, u"~~");
  }
  QString out = text;
  if (dollarLines % 2) out += QStringLiteral("\n$$");
  if (strong % 2) out += QStringLiteral("**");
  if (strike % 2) out += QStringLiteral("~~");
  return out;
}

QString spaceDisplayMath(const QString& text) {
  if (!text.contains(QStringLiteral("$$"))) return text;
  static const QRegularExpression before(QStringLiteral("([^\\n])\\n(\\$\\$)"));
  static const QRegularExpression after(QStringLiteral("(\\$\\$)\\n([^\\n])"));
  QString out = text;
  out.replace(before, QStringLiteral("\\1\n\n\\2"));
  out.replace(after, QStringLiteral("\\1\n\n\\2"));
  return out;
}

namespace {

// One prose run: the stages that need no parser.
QString normalizeTextRun(const QString& run) { return spaceDisplayMath(repairTablesInText(run)); }

}  // namespace

ChatMarkdownSegmentation ChatMarkdownNormalizer::normalize(const QString& text) const {
  ChatMarkdownSegmentation result;
  result.sourceText = text;
  if (text.isEmpty()) return result;
  const QString lines = repairFenceLines(normalizeLineEndings(text));
  QString out;
  QString prose;
  auto flush = [&]() {
    if (prose.isEmpty()) return;
    out += normalizeTextRun(prose);
    prose.clear();
  };
  for (const ChatMarkdownSegment& seg : ChatMarkdownSegmenter::shared().segment(lines)) {
    switch (seg.type) {
      case ChatMarkdownSegmentType::text:
      case ChatMarkdownSegmentType::inlineCode:
      case ChatMarkdownSegmentType::escaped:
        prose += seg.text;
        break;
      case ChatMarkdownSegmentType::fencedCode:
        flush();
        out += normalizeFence(seg);
        break;
      default:
        flush();
        out += seg.text;
        break;
    }
  }
  flush();
  result.normalizedText = balanceMarkers(closeUnclosedFence(out));
  result.segments = ChatMarkdownSegmenter::shared().segment(result.normalizedText);
  return result;
}

const ChatMarkdownNormalizer& ChatMarkdownNormalizer::shared() {
  static const ChatMarkdownNormalizer instance;
  return instance;
}

}  // namespace nolu
