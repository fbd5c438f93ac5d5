#include "ChatMarkdownNormalizer.h"

#include "core/text/OutsideText.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <optional>

#include "FenceRepair.h"
#include "LatexDocumentConverter.h"
#include "TableRepair.h"
#include "TextLines.h"
#include "core/text/EcmaRegex.h"
#include "markdown/parser/CharBlocks.h"

namespace nolu {
namespace {

// The first "$$" at or after `from`, or -1: a scan for '$' (vectorised)
// instead of a substring search set up on every call.
qsizetype indexOfDoubleDollar(QStringView s, qsizetype from = 0) {
  for (qsizetype i = indexOfUnit(s, u'$', from); i >= 0 && i + 1 < s.size(); i = indexOfUnit(s, u'$', i + 1))
    if (s[i + 1] == u'$') return i;
  return -1;
}

// Whether "\n---" occurs, by the same kind of scan.
bool holdsRuleStart(QStringView s) {
  for (qsizetype i = indexOfUnit(s, u'\n'); i >= 0 && i + 3 < s.size(); i = indexOfUnit(s, u'\n', i + 1))
    if (s[i + 1] == u'-' && s[i + 2] == u'-' && s[i + 3] == u'-') return true;
  return false;
}

}  // namespace

QString normalizeLineEndings(const QString& text) {
  // A letter with thousands of marks would cost the layout a long stall.
  QString out = boundCombiningMarks(text, kMaxBodyCombiningMarks);
  if (out.startsWith(QChar(0xFEFF))) out.remove(0, 1);
  if (!out.contains(u'\r')) return out;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out;
}

QString closeUnclosedFence(const QString& text) {
  return closeUnclosedFence(text, ChatMarkdownSegmenter::shared().segment(text));
}

QString closeUnclosedFence(const QString& text, const std::vector<ChatMarkdownSegment>& segments) {
  QString out = text;
  for (const ChatMarkdownSegment& seg : segments) {
    if (seg.type != ChatMarkdownSegmentType::fencedCode || seg.closed) continue;
    if (!out.endsWith(u'\n')) out += u'\n';
    out += seg.fenceIn(text);
  }
  return out;
}

MarkerPairCounts countMarkerPairs(QStringView text, bool escapes) {
  MarkerPairCounts counts;
  const QChar* const p = text.data();
  const qsizetype n = text.size();
  // Where the next pair of each kind may start: a pair takes both of its
  // characters.
  qsizetype nextStrong = 0, nextStrike = 0;
  const char16_t* const units = reinterpret_cast<const char16_t*>(p);
  for (qsizetype i = 0; i + 1 < n;) {
    // A block without either marker starts no pair.
    if (i + kCharBlock <= n && !blockHoldsAnyOf<u'*', u'~'>(units + i)) {
      i += kCharBlock;
      continue;
    }
    for (const qsizetype end = std::min(i + kCharBlock, n - 1); i < end; ++i) {
      const char16_t c = units[i];
      if (c != u'*' && c != u'~') continue;
      if (units[i + 1] != c) continue;
      qsizetype& next = c == u'*' ? nextStrong : nextStrike;
      if (i < next) continue;
      next = i + 2;
      if (escapes && i > 0 && units[i - 1] == u'\\') continue;
      ++(c == u'*' ? counts.strong : counts.strike);
    }
  }
  return counts;
}

QString balanceMarkers(const QString& text) {
  return balanceMarkers(text, ChatMarkdownSegmenter::shared().segment(text));
}

QString balanceMarkers(const QString& text, const std::vector<ChatMarkdownSegment>& segments) {
  int dollarLines = 0, strong = 0, strike = 0;
  for (const ChatMarkdownSegment& seg : segments) {
    if (seg.type != ChatMarkdownSegmentType::text) continue;
    const QStringView segText = seg.textIn(text);
    // A "$$" line is a whole line of the text: a piece of a line that an
    // escape segment cut (as in "$$\frac{a}{b}$$") is not one.
    // Only a line that holds "$$" can be one: the others are skipped by a
    // search for it, not split and trimmed one by one.
    const qsizetype segStart = segText.data() - text.constData();
    for (qsizetype at = indexOfDoubleDollar(segText); at >= 0;) {
      qsizetype from = segText.lastIndexOf(u'\n', at) + 1;
      qsizetype to = indexOfUnit(segText, u'\n', at);
      if (to < 0) to = segText.size();
      const qsizetype lineStart = segStart + from;
      const qsizetype lineEnd = segStart + to;
      const bool wholeLine =
          (lineStart == 0 || text[lineStart - 1] == u'\n') && (lineEnd == text.size() || text[lineEnd] == u'\n');
      if (wholeLine && segText.mid(from, to - from).trimmed() == u"$$") ++dollarLines;
      at = to < segText.size() ? indexOfDoubleDollar(segText, to + 1) : -1;
    }
    const MarkerPairCounts pairs = countMarkerPairs(segText, true);
    strong += pairs.strong;
    strike += pairs.strike;
  }
  QString out = text;
  if (dollarLines % 2) out += QStringLiteral("\n$$");
  if (strong % 2) out += QStringLiteral("**");
  if (strike % 2) out += QStringLiteral("~~");
  return out;
}

namespace {

// A line feed added after each match of `X\n$$` (`before`, X not a line
// feed) or of `$$\nX` (`after`), matches taken left to right without
// overlapping, as a global replacement of those patterns does.
QString spaceDisplayMathPass(const QString& text, bool before) {
  QString out;
  qsizetype copied = 0;
  qsizetype end = 0;  // where the last match ended
  const qsizetype n = text.size();
  for (qsizetype at = indexOfDoubleDollar(text); at >= 0;) {
    qsizetype next = at + 1;  // where the next "$$" may start
    if (before) {
      if (at >= 2 && at - 2 >= end && text[at - 1] == u'\n' && text[at - 2] != u'\n') {
        out += QStringView(text).mid(copied, at - copied);
        out += u'\n';
        copied = at;
        end = next = at + 2;
      }
    } else if (at + 3 < n && text[at + 2] == u'\n' && text[at + 3] != u'\n') {
      out += QStringView(text).mid(copied, at + 3 - copied);
      out += u'\n';
      copied = at + 3;
      next = at + 4;
    }
    at = indexOfDoubleDollar(text, next);
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

}  // namespace

QString spaceDisplayMath(const QString& text) {
  if (indexOfDoubleDollar(text) < 0) return text;
  // Patterns read code points: text with surrogates keeps their road.
  if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
    static const QRegularExpression before(QStringLiteral("([^\\n])\\n(\\$\\$)"));
    static const QRegularExpression after(QStringLiteral("(\\$\\$)\\n([^\\n])"));
    QString out = text;
    out.replace(before, QStringLiteral("\\1\n\n\\2"));
    out.replace(after, QStringLiteral("\\1\n\n\\2"));
    return out;
  }
  return spaceDisplayMathPass(spaceDisplayMathPass(text, true), false);
}

namespace {

bool normalizerIsSpace(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

QStringView normalizerTrimEnd(QStringView s) {
  while (!s.isEmpty() && normalizerIsSpace(s.back())) s.chop(1);
  return s;
}

QStringView normalizerTrimStart(QStringView s) {
  while (!s.isEmpty() && normalizerIsSpace(s.front())) s = s.mid(1);
  return s;
}

bool normalizerIsBlank(QStringView s) { return normalizerTrimStart(s).isEmpty(); }

// Whether a digit is followed by '.' or ')' anywhere: without one there is
// no numbered item to split, space or separate, and the line passes with
// their regular expressions are skipped.
bool hasNumberMarker(QStringView text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i)
    if (text[i].unicode() >= u'0' && text[i].unicode() <= u'9' && (text[i + 1] == u'.' || text[i + 1] == u')'))
      return true;
  return false;
}

// The text before an inline item ends like "Steps:" (emphasis markers
// allowed around it), but not like a time such as "10:".
bool endsWithListIntro(QStringView text) {
  QStringView t = normalizerTrimEnd(text);
  if (t.isEmpty()) return false;
  while (!t.isEmpty() && (t.back() == u'*' || t.back() == u'_' || t.back() == u'~' || t.back() == u'`')) t.chop(1);
  if (t.isEmpty() || (t.back() != u':' && t.back() != QChar(0xFF1A))) return false;
  if (t.size() == 1) return true;
  const QChar before = t[t.size() - 2];
  return !(before >= u'0' && before <= u'9');
}

bool isPipeEdgedLine(const QString& line) {
  const QString t = normalizePipes(line).trimmed();
  return !t.isEmpty() && (t.startsWith(u'|') || t.endsWith(u'|'));
}

bool normalizerIsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Each place where the pattern (?<![0-9])([0-9]{1,9}[.)])(?=[^0-9]) matches,
// in order, to `f`; scanned by hand: a long line of items would otherwise
// cost a match object each.
template <class F>
void forEachNumberMarkerStart(QStringView line, F&& f) {
  for (qsizetype i = 0; i < line.size();) {
    if (!normalizerIsDigit(line[i])) {
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < line.size() && normalizerIsDigit(line[j])) ++j;
    if (j - i <= 9 && j + 1 < line.size() && (line[j] == u'.' || line[j] == u')') && !normalizerIsDigit(line[j + 1]))
      f(i);
    i = j;
  }
}

// Digits (at most nine) and '.' or ')' at the start of `line`: the number,
// or -1. Lines without one cannot match the ordered-marker patterns.
qint64 leadingNumberMarker(QStringView line) {
  qsizetype j = 0;
  while (j < line.size() && j < 10 && normalizerIsDigit(line[j])) ++j;
  if (j == 0 || j > 9 || j >= line.size() || (line[j] != u'.' && line[j] != u')')) return -1;
  qint64 number = 0;
  for (qsizetype k = 0; k < j; ++k) number = number * 10 + (line[k].unicode() - u'0');
  return number;
}

// The line cut before each inline item, or none when it stays.
std::optional<QString> splitInlineNumberedLine(QStringView line) {
  // The cuts of most lines fit here without an allocation (never moved).
  QVarLengthArray<qsizetype, 16> points;
  bool inList = false;
  forEachNumberMarkerStart(line, [&](qsizetype pos) {
    if (pos == 0) {
      inList = true;
    } else if (inList) {
      points.push_back(pos);
    } else if (endsWithListIntro(line.left(pos))) {
      points.push_back(pos);
      inList = true;
    }
  });
  if (points.isEmpty() || isPipeEdgedLine(line.toString())) return std::nullopt;
  QString out;
  out.reserve(line.size() + points.size());
  qsizetype prev = 0;
  for (qsizetype p : points) {
    const QStringView piece = normalizerTrimEnd(line.mid(prev, p - prev));
    if (!piece.isEmpty()) {
      out += piece;
      out += u'\n';
    }
    prev = p;
  }
  out += line.mid(prev);
  return out;
}

// Each line through `f`, which gives a line's replacement or none when it
// stays; the text comes back shared when no line changed.
template <typename F>
QString mapLines(const QString& text, F&& f) {
  QString out;
  bool changed = false;
  qsizetype copied = 0;  // text before this offset is in `out` already
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = indexOfUnit(text, u'\n', start);
    if (end < 0) end = text.size();
    if (std::optional<QString> line = f(QStringView(text).mid(start, end - start))) {
      if (!changed) out.reserve(text.size() + text.size() / 8 + 16);
      changed = true;
      out += QStringView(text).mid(copied, start - copied);
      out += *line;
      copied = end;
    }
    start = end + 1;
  }
  if (!changed) return text;
  out += QStringView(text).mid(copied);
  return out;
}

QString normalizeOrderedLists(const QString& run) {
  if (!hasNumberMarker(run)) return run;
  return separateLaterNumberedList(spaceAfterNumberMarker(splitInlineNumberedItems(run)));
}

// One prose run, through its stages in their fixed order.
QString normalizeTextRun(const QString& run) {
  QString t = convertLatexDocumentRun(run);
  t = normalizeOrderedLists(t);
  t = unquoteTables(t);
  t = repairTablesInText(t);
  t = spaceDisplayMath(t);
  return separateRuleAfterTable(t);
}

}  // namespace

QString splitInlineNumberedItems(const QString& text) {
  if (!hasNumberMarker(text)) return text;
  return mapLines(text, splitInlineNumberedLine);
}

QString spaceAfterNumberMarker(const QString& text) {
  static const QRegularExpression marker = ecma::regularExpression(u"^([ \\t]{0,3}\\d{1,9}[.)])(?=[^\\s\\d])");
  if (!hasNumberMarker(text)) return text;
  return mapLines(text, [](QStringView line) -> std::optional<QString> {
    // The pattern needs a marker right after at most three blanks, followed
    // by something other than a blank or a digit: most lines fail cheaply.
    qsizetype k = 0;
    while (k < line.size() && k < 3 && (line[k] == u' ' || line[k] == u'\t')) ++k;
    qsizetype j = k;
    while (j < line.size() && normalizerIsDigit(line[j])) ++j;
    if (j == k || j + 1 >= line.size() || line[j + 1] == u' ' || line[j + 1] == u'\t' || normalizerIsDigit(line[j + 1]))
      return std::nullopt;
    const auto m = marker.match(line);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1) + u' ' + line.mid(m.capturedEnd(1)).toString();
  });
}

namespace {

// The three line patterns of separateLaterNumberedList, read by hand for
// text without surrogates (the patterns read code points). An ordered
// marker after the start's blanks: 1 to 9 digits, '.' or ')', then
// something other than a digit.
bool startsWithOrderedMarker(QStringView line) {
  qsizetype k = 0;
  while (k < line.size() && k < 3 && (line[k] == u' ' || line[k] == u'\t')) ++k;
  qsizetype j = k;
  while (j < line.size() && normalizerIsDigit(line[j])) ++j;
  return j > k && j - k <= 9 && j + 1 < line.size() && (line[j] == u'.' || line[j] == u')') &&
         !normalizerIsDigit(line[j + 1]);
}

// '-', '+' or '*' after at most three blanks, then a blank.
bool startsWithBulletMarker(QStringView line) {
  qsizetype k = 0;
  while (k < line.size() && k < 3 && (line[k] == u' ' || line[k] == u'\t')) ++k;
  return k + 1 < line.size() && (line[k] == u'-' || line[k] == u'+' || line[k] == u'*') &&
         (line[k + 1] == u' ' || line[k + 1] == u'\t');
}

// An indented bullet of the kinds agents type: two blanks or more, the
// bullet, a blank.
bool startsWithIndentedBullet(QStringView line) {
  qsizetype k = 0;
  while (k < line.size() && (line[k] == u' ' || line[k] == u'\t')) ++k;
  if (k < 2 || k + 1 >= line.size()) return false;
  const char16_t b = line[k].unicode();
  return (b == 0x2022 || b == 0x00B7 || b == 0x25AA || b == 0x25E6 || b == u'-') &&
         (line[k + 1] == u' ' || line[k + 1] == u'\t');
}

}  // namespace

namespace {

// The text with a blank line put before each of the given lines (views of
// it, in order); the text itself, shared, when there are none.
QString withBlankLinesBefore(const QString& text, const TextLines& lines, const std::vector<qsizetype>& before) {
  if (before.empty()) return text;
  QString out;
  out.reserve(text.size() + qsizetype(before.size()));
  qsizetype from = 0;
  for (qsizetype i : before) {
    const qsizetype at = lines[i].data() - text.constData();
    out += QStringView(text).mid(from, at - from);
    out += u'\n';
    from = at;
  }
  out += QStringView(text).mid(from);
  return out;
}

}  // namespace

QString separateLaterNumberedList(const QString& text) {
  static const QRegularExpression orderedRe =
      ecma::regularExpression(u"^[ \\t]{0,3}(\\d{1,9})[.)](?:\\s+|(?=[^\\s\\d]))");
  static const QRegularExpression bulletRe = ecma::regularExpression(u"^[ \\t]{2,}[\u2022\u00B7\u25AA\u25E6-][ \\t]+");
  static const QRegularExpression unorderedRe = ecma::regularExpression(u"^[ \\t]{0,3}(?:-|\\+|\\*)[ \\t]+");
  if (!hasNumberMarker(text)) return text;
  const bool patterns = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
  const auto ordered = [patterns](QStringView l) {
    return patterns ? orderedRe.match(l).hasMatch() : startsWithOrderedMarker(l);
  };
  const auto unordered = [patterns](QStringView l) {
    return patterns ? unorderedRe.match(l).hasMatch() : startsWithBulletMarker(l);
  };
  const auto bullet = [patterns](QStringView l) {
    return patterns ? bulletRe.match(l).hasMatch() : startsWithIndentedBullet(l);
  };
  // Read as views: most texts need no blank line, and come back shared.
  const TextLines lines = textLines(text);
  // The next non-blank line after each line, found in one backwards pass.
  std::vector<qsizetype> nextNonBlank(size_t(lines.size()), -1);
  for (qsizetype i = lines.size() - 2, next = -1; i >= 0; --i) {
    if (!normalizerIsBlank(lines[i + 1])) next = i + 1;
    nextNonBlank[size_t(i)] = next;
  }
  std::vector<qsizetype> blankBefore;  // lines that get a blank line before them
  qsizetype previous = -1;             // last non-blank line
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines[i];
    // Only a marker numbered 2 or more after an earlier line matters.
    if (previous >= 0 && leadingNumberMarker(normalizerTrimStart(line)) > 1 && ordered(normalizerTrimStart(line))) {
      const QStringView prev = normalizerTrimStart(lines[previous]);
      const bool prevIsList = ordered(prev) || unordered(prev);
      const qsizetype n = nextNonBlank[size_t(i)];
      const bool nextIsList = n >= 0 && (ordered(normalizerTrimStart(lines[n])) || bullet(lines[n]));
      if (!prevIsList && nextIsList && i > 0 && !normalizerIsBlank(lines[i - 1])) blankBefore.push_back(i);
    }
    if (!normalizerIsBlank(line)) previous = i;
  }
  return withBlankLinesBefore(text, lines, blankBefore);
}

QString unquoteTables(const QString& text) {
  if (!text.contains(u'>')) return text;
  auto quoteMarkerEnd = [](QStringView line) -> qsizetype {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return i < line.size() && line[i] == u'>' ? i + 1 : -1;
  };
  // Lines are read in place; only a quoted run is copied (unquoted, for the
  // table check), and the text comes back shared when no run is a table.
  const TextLines lines = textLines(text);
  struct Run {
    qsizetype start, end;  // lines [start, end)
    QStringList table;
  };
  std::vector<Run> tables;
  for (qsizetype i = 0; i < lines.size();) {
    if (quoteMarkerEnd(lines[i]) < 0) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    // A table has a pipe on every row: a run without any is none, and is
    // not copied out.
    bool pipe = false;
    for (; i < lines.size() && quoteMarkerEnd(lines[i]) >= 0; ++i) pipe = pipe || hasAnyPipe(lines[i]);
    if (!pipe) continue;
    QStringList unquoted;
    unquoted.reserve(i - start);
    for (qsizetype k = start; k < i; ++k) {
      qsizetype e = quoteMarkerEnd(lines[k]);
      if (e < lines[k].size() && (lines[k][e] == u' ' || lines[k][e] == u'\t')) ++e;
      unquoted << lines[k].mid(e).toString();
    }
    if (auto table = repairTable(unquoted)) tables.push_back({start, i, std::move(*table)});
  }
  if (tables.empty()) return text;
  // The lines with each table in place of its run, one line feed between
  // any two.
  QString out;
  out.reserve(text.size() + 64);
  bool first = true;
  const auto put = [&](QStringView line) {
    if (!first) out += u'\n';
    first = false;
    out += line;
  };
  qsizetype i = 0;
  for (const Run& run : tables) {
    for (; i < run.start; ++i) put(lines[i]);
    for (const QString& row : run.table) put(row);
    i = run.end;
  }
  for (; i < lines.size(); ++i) put(lines[i]);
  return out;
}

QString separateRuleAfterTable(const QString& text) {
  if (!holdsRuleStart(text)) return text;
  // A rule line: three or more dashes and nothing else but blanks around.
  const auto isRule = [](QStringView line) {
    const QStringView t = line.trimmed();
    return t.size() >= 3 && std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'-'; });
  };
  // Lines are read in place; the lines that get a blank line before them
  // are found first, and the text comes back shared when there are none.
  // A line after a blank line put in reads that blank as the line before
  // the one above it.
  const TextLines lines = textLines(text);
  std::vector<qsizetype> blankBefore;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (!isRule(lines[i]) || !isTableRowLine(lines[i - 1].toString())) continue;
    const bool blankInBetween = !blankBefore.empty() && blankBefore.back() == i - 1;
    if (blankInBetween || (i >= 2 && normalizerIsBlank(lines[i - 2]))) continue;
    blankBefore.push_back(i);
  }
  return withBlankLinesBefore(text, lines, blankBefore);
}

ChatMarkdownSegmentation ChatMarkdownNormalizer::normalize(const QString& text) const {
  return normalize(ChatMarkdownSegmentation::light(text));
}

ChatMarkdownSegmentation ChatMarkdownNormalizer::normalize(const ChatMarkdownSegmentation& light) const {
  ChatMarkdownSegmentation result;
  result.sourceText = light.sourceText;
  if (light.sourceText.isEmpty()) return result;
  // Without a carriage return or a fence run neither fence repair changes
  // anything: the text is read for a run once, not by each of them.
  const QString& lightText = light.normalizedText;
  const QString lines = !lightText.contains(u'\r') && !mayHoldFenceRun(lightText)
                            ? lightText
                            : unwrapTableFences(repairFenceLines(lightText));
  const auto& segmenter = ChatMarkdownSegmenter::shared();
  std::vector<ChatMarkdownSegment> ownSegments;
  if (lines != light.normalizedText) ownSegments = segmenter.segment(lines);
  const std::vector<ChatMarkdownSegment>& lineSegments = lines == light.normalizedText ? light.segments : ownSegments;
  // The text is copied only from the first piece that changes, and stays
  // shared when none does (the common case).
  const QStringView all(lines);
  QString out;
  bool changed = false;
  qsizetype copied = 0;  // text before this offset is in `out` already
  const auto put = [&](qsizetype from, qsizetype to, const QString& piece) {
    if (!changed) {
      if (QStringView(piece) == all.mid(from, to - from)) return;
      changed = true;
      out.reserve(lines.size() + lines.size() / 8 + 16);
    }
    out += all.mid(copied, from - copied);
    out += piece;
    copied = to;
  };
  // Prose segments lie next to each other in the text: a run of them is one
  // range of it, read in place (the passes return their input when they
  // change nothing).
  qsizetype proseStart = -1, proseEnd = -1;
  auto flush = [&]() {
    if (proseStart < 0) return;
    const qsizetype length = proseEnd - proseStart;
    if (length == lines.size())
      put(0, length, normalizeTextRun(lines));
    else
      put(proseStart, proseEnd, normalizeTextRun(QString::fromRawData(lines.constData() + proseStart, length)));
    proseStart = -1;
  };
  for (const ChatMarkdownSegment& seg : lineSegments) {
    switch (seg.type) {
      case ChatMarkdownSegmentType::text:
      case ChatMarkdownSegmentType::inlineCode:
      case ChatMarkdownSegmentType::escaped:
        if (proseStart < 0) proseStart = seg.start;
        proseEnd = seg.end;
        break;
      case ChatMarkdownSegmentType::fencedCode:
        flush();
        if (std::optional<QString> fence = normalizeFence(seg, lines)) put(seg.start, seg.end, *fence);
        break;
      default:
        flush();
        break;
    }
  }
  flush();
  if (changed)
    out += all.mid(copied);
  else
    out = lines;
  // Both steps only append, so an unchanged length means unchanged text and
  // the segments found once still hold; so do the first ones when no repair
  // changed the text (the common case).
  std::vector<ChatMarkdownSegment> segments = changed ? segmenter.segment(out) : lineSegments;
  QString closed = closeUnclosedFence(out, segments);
  if (closed.size() != out.size()) segments = segmenter.segment(closed);
  QString balanced = balanceMarkers(closed, segments);
  if (balanced.size() != closed.size()) segments = segmenter.segment(balanced);
  result.normalizedText = std::move(balanced);
  result.segments = std::move(segments);
  return result;
}

const ChatMarkdownNormalizer& ChatMarkdownNormalizer::shared() {
  static const ChatMarkdownNormalizer instance;
  return instance;
}

}  // namespace nolu
