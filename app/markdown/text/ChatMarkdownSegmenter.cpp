#include "ChatMarkdownSegmenter.h"

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <array>

#include "ChatMarkdownNormalizer.h"
#include "markdown/parser/CharBlocks.h"
#include "markdown/parser/MarkdownText.h"

namespace nolu {
namespace {

class Scan {
 public:
  explicit Scan(QStringView s) : s_(s) {}

  qsizetype nextGt(qsizetype from) {
    if (from >= s_.size()) return -1;
    if (nextGt_.empty()) {
      // Each '>' answers every position back to the one before it.
      nextGt_.assign(size_t(s_.size()), -1);
      qsizetype next = -1;
      for (qsizetype i = s_.size() - 1; i >= 0; --i) {
        if (s_[i] == u'>') next = i;
        nextGt_[size_t(i)] = next;
      }
    }
    return nextGt_[size_t(from)];
  }
  qsizetype matchBracket(qsizetype open) {
    indexPartners();
    return partners_[size_t(open)].bracket;
  }
  qsizetype matchParen(qsizetype open) {
    indexPartners();
    return partners_[size_t(open)].paren;
  }

  // The start of the next run of exactly n backticks at or after `from`
  // (a longer or shorter run never closes a code span). Questions come with
  // `from` rising, so each length's cursor only moves forward.
  qsizetype nextBacktickRun(qsizetype n, qsizetype from) {
    indexBacktickRuns();
    auto it = runsByLength_.find(n);
    if (it == runsByLength_.end()) return -1;
    RunCursor& runs = it.value();
    while (runs.next < runs.starts.size() && runs.starts[runs.next] < from) ++runs.next;
    return runs.next < runs.starts.size() ? runs.starts[runs.next] : -1;
  }

  // Next '>' not escaped by a backslash, scanning from `from`.
  qsizetype nextUnescapedGt(qsizetype from) {
    if (from >= s_.size()) return -1;
    if (angleCacheFrom_ >= 0 && angleCacheFrom_ <= from && (angleCacheFound_ < 0 || angleCacheFound_ >= from) &&
        angleCacheParity_ == parityAt(from)) {
      return angleCacheFound_;
    }
    qsizetype i = from;
    while (i < s_.size()) {
      if (s_[i] == u'\\') {
        i += 2;
        continue;
      }
      if (s_[i] == u'>') break;
      ++i;
    }
    const qsizetype found = i < s_.size() ? i : -1;
    angleCacheFrom_ = from;
    angleCacheFound_ = found;
    angleCacheParity_ = parityAt(from);
    return found;
  }

 private:
  // Bracket and parenthesis partners from one stack pass, made on the first
  // question: most texts have no link and never pay for them.
  void indexPartners() {
    if (!partners_.empty()) return;
    const qsizetype n = s_.size();
    partners_.resize(size_t(n));
    // The open ones: a few in any real text, kept on the stack.
    QVarLengthArray<qsizetype, 32> brackets, parens;
    const char16_t* const units = s_.utf16();
    for (qsizetype i = 0; i < n; ++i) {
      const QChar c = s_[i];
      if (c == u'\\') {
        ++i;
        continue;
      }
      if (c == u'[') {
        brackets.push_back(i);
      } else if (c == u']' && !brackets.empty()) {
        partners_[size_t(brackets.back())].bracket = i;
        brackets.pop_back();
      } else if (c == u'(') {
        parens.push_back(i);
      } else if (c == u')' && !parens.empty()) {
        partners_[size_t(parens.back())].paren = i;
        parens.pop_back();
      } else {
        // After any other character, a block without any of them changes
        // nothing (a dense run of them is read one by one).
        while (i + 1 + kCharBlock <= n && !blockHoldsAnyOf<u'\\', u'[', u']', u'(', u')'>(units + i + 1))
          i += kCharBlock;
      }
    }
  }

  // Every maximal backtick run, grouped by its length, from one pass.
  void indexBacktickRuns() {
    if (runsIndexed_) return;
    runsIndexed_ = true;
    const qsizetype n = s_.size();
    for (qsizetype i = 0; i < n;) {
      if (s_[i] != u'`') {
        ++i;
        continue;
      }
      qsizetype end = i;
      while (end < n && s_[end] == u'`') ++end;
      runsByLength_[end - i].starts.push_back(i);
      i = end;
    }
  }

  // Whether an odd run of backslashes ends right before `pos`.
  bool parityAt(qsizetype pos) const {
    qsizetype k = pos;
    while (k > 0 && s_[k - 1] == u'\\') --k;
    return (pos - k) % 2 == 1;
  }

  QStringView s_;
  // The closing bracket and parenthesis of the one opened at each place
  // (-1: none), side by side: one list to make.
  struct Partners {
    qsizetype bracket = -1;
    qsizetype paren = -1;
  };
  std::vector<Partners> partners_;
  std::vector<qsizetype> nextGt_;
  struct RunCursor {
    std::vector<qsizetype> starts;
    std::size_t next = 0;
  };
  QHash<qsizetype, RunCursor> runsByLength_;
  bool runsIndexed_ = false;
  qsizetype angleCacheFrom_ = -1, angleCacheFound_ = -1;
  bool angleCacheParity_ = false;
};

bool atLineStart(QStringView s, qsizetype pos) { return pos == 0 || s[pos - 1] == u'\n'; }

qsizetype lineEnd(QStringView s, qsizetype pos) {
  const qsizetype nl = indexOfUnit(s, u'\n', pos);
  return nl < 0 ? s.size() : nl;
}

std::optional<ChatMarkdownSegment> matchFence(QStringView s, qsizetype pos) {
  if (!atLineStart(s, pos)) return std::nullopt;
  qsizetype i = pos;
  while (i < s.size() && i - pos < 4 && s[i] == u' ') ++i;
  if (i - pos > 3 || i >= s.size()) return std::nullopt;
  const QChar fc = s[i];
  if (fc != u'`' && fc != u'~') return std::nullopt;
  qsizetype runEnd = i;
  while (runEnd < s.size() && s[runEnd] == fc) ++runEnd;
  const qsizetype runLen = runEnd - i;
  if (runLen < 3) return std::nullopt;
  const qsizetype openEnd = lineEnd(s, runEnd);
  const QStringView info = s.mid(runEnd, openEnd - runEnd).trimmed();
  const qsizetype codeStart = openEnd < s.size() ? openEnd + 1 : s.size();
  ChatMarkdownSegment seg;
  seg.type = ChatMarkdownSegmentType::fencedCode;
  seg.start = pos;
  ChatMarkdownFence& code = seg.code;
  code.runStart = i;
  code.runLength = runLen;
  if (!info.isEmpty()) {
    const QStringView language = markdown::firstWord(info, markdown::isAsciiSpace);
    code.infoStart = info.data() - s.data();
    code.infoLength = info.size();
    code.languageStart = language.data() - s.data();
    code.languageLength = language.size();
  }
  code.bodyStart = codeStart;
  auto finish = [&](qsizetype end, qsizetype bodyEnd, bool closed) {
    seg.end = end;
    seg.closed = closed;
    code.bodyEnd = bodyEnd;
    return seg;
  };
  qsizetype lineStart = codeStart;
  while (lineStart < s.size()) {
    const qsizetype le = lineEnd(s, lineStart);
    qsizetype j = lineStart;
    while (j < le && j - lineStart < 4 && s[j] == u' ') ++j;
    if (j - lineStart <= 3) {
      qsizetype k = j;
      while (k < le && s[k] == fc) ++k;
      bool rest = true;
      for (qsizetype m = k; m < le; ++m) rest = rest && s[m].isSpace();
      if (k - j >= runLen && rest) return finish(le < s.size() ? le + 1 : le, lineStart, true);
    }
    if (le >= s.size()) break;
    lineStart = le + 1;
  }
  return finish(s.size(), s.size(), false);
}

}  // namespace

const ChatMarkdownSegmenter& ChatMarkdownSegmenter::shared() {
  static const ChatMarkdownSegmenter instance;
  return instance;
}

std::vector<ChatMarkdownSegment> ChatMarkdownSegmenter::segment(QStringView s) const {
  std::vector<ChatMarkdownSegment> out;
  if (s.isEmpty()) return out;
  // Room for the segments of most messages at once.
  out.reserve(8);
  Scan scan(s);
  qsizetype pos = 0, runStart = 0;
  auto push = [&](ChatMarkdownSegment seg) {
    if (runStart < seg.start) {
      ChatMarkdownSegment t;
      t.start = runStart;
      t.end = seg.start;
      out.push_back(std::move(t));
    }
    pos = seg.end;
    runStart = seg.end;
    out.push_back(std::move(seg));
  };
  auto simple = [&](ChatMarkdownSegmentType type, qsizetype start, qsizetype end) {
    ChatMarkdownSegment seg;
    seg.type = type;
    seg.start = start;
    seg.end = end;
    return seg;
  };
  // The characters any segment below starts with: all others are skipped
  // by one table look-up.
  static constexpr auto starts = [] {
    std::array<bool, 128> t{};
    for (char16_t c : {u' ', u'`', u'~', u'[', u'\\', u'!', u'<'}) t[c] = true;
    return t;
  }();
  // The characters that start a segment or a line (after which a blank
  // may start one): after any other character, the run of others up to the
  // next of these starts nothing.
  static constexpr auto loud = [] {
    std::array<bool, 128> t{};
    for (char16_t c : {u'`', u'~', u'[', u'\\', u'!', u'<', u'\n'}) t[c] = true;
    return t;
  }();
  const QChar* const data = s.data();
  const char16_t* const units = s.utf16();
  const qsizetype size = s.size();
  while (pos < size) {
    const char16_t u = units[pos];
    // A blank inside a line starts nothing (the commonest case after text).
    if (u >= 128 || !starts[u] || (u == u' ' && pos > 0 && units[pos - 1] != u'\n')) {
      ++pos;
      if (u == u'\n') continue;
      while (pos + kCharBlock <= size && !blockHoldsAnyOf<u'`', u'~', u'[', u'\\', u'!', u'<', u'\n'>(units + pos))
        pos += kCharBlock;
      while (pos < size && (units[pos] >= 128 || !loud[units[pos]])) ++pos;
      continue;
    }
    const QChar c = data[pos];
    if ((c == u' ' || c == u'`' || c == u'~') && atLineStart(s, pos)) {
      if (auto seg = matchFence(s, pos)) {
        push(std::move(*seg));
        continue;
      }
    }
    if ((c == u' ' || c == u'[') && atLineStart(s, pos)) {
      qsizetype i = pos;
      while (i < s.size() && i - pos < 4 && s[i] == u' ') ++i;
      if (i - pos <= 3 && i < s.size() && s[i] == u'[') {
        const qsizetype le = lineEnd(s, i);
        const qsizetype close = s.mid(i + 1, le - i - 1).indexOf(u']');
        if (close > 0 && i + 1 + close + 1 < le + 1 && i + 2 + close < s.size() && s[i + 2 + close] == u':') {
          push(simple(ChatMarkdownSegmentType::referenceDefinition, pos, le < s.size() ? le + 1 : le));
          continue;
        }
      }
    }
    if (c == u'\\' && pos + 1 < s.size()) {
      push(simple(ChatMarkdownSegmentType::escaped, pos, pos + 2));
      continue;
    }
    if (c == u'`') {
      qsizetype runEnd = pos;
      while (runEnd < s.size() && s[runEnd] == u'`') ++runEnd;
      const qsizetype n = runEnd - pos;
      const qsizetype closer = scan.nextBacktickRun(n, runEnd);
      if (closer >= 0) {
        push(simple(ChatMarkdownSegmentType::inlineCode, pos, closer + n));
        continue;
      }
      // An unmatched run is literal as a whole; none of its tails opens a span.
      pos = runEnd;
      continue;
    }
    if (c == u'[' || (c == u'!' && pos + 1 < s.size() && s[pos + 1] == u'[')) {
      const bool image = c == u'!';
      const qsizetype open = image ? pos + 1 : pos;
      const qsizetype close = scan.matchBracket(open);
      if (close > 0 && close + 1 < s.size() && s[close + 1] == u'(') {
        const qsizetype destStart = close + 2;
        qsizetype end = -1;
        if (destStart < s.size() && s[destStart] == u'<') {
          const qsizetype gt = scan.nextUnescapedGt(destStart + 1);
          if (gt >= 0 && gt + 1 < s.size() && s[gt + 1] == u')') end = gt + 2;
        } else {
          const qsizetype paren = scan.matchParen(close + 1);
          if (paren >= 0) end = paren + 1;
        }
        if (end > 0) {
          push(simple(image ? ChatMarkdownSegmentType::imageDestination : ChatMarkdownSegmentType::linkDestination, pos,
                      end));
          continue;
        }
      }
    }
    if (c == u'<' && pos + 1 < s.size()) {
      const QChar n = s[pos + 1];
      if ((n.unicode() < 128 && n.isLetter()) || n == u'/' || n == u'!' || n == u'?') {
        const qsizetype gt = scan.nextGt(pos + 1);
        if (gt > 0) {
          push(simple(ChatMarkdownSegmentType::htmlLike, pos, gt + 1));
          continue;
        }
      }
    }
    ++pos;
  }
  if (runStart < s.size()) {
    ChatMarkdownSegment t;
    t.start = runStart;
    t.end = s.size();
    out.push_back(std::move(t));
  }
  return out;
}

ChatMarkdownSegmentation ChatMarkdownSegmentation::light(const QString& text) {
  ChatMarkdownSegmentation result;
  result.sourceText = text;
  result.normalizedText = normalizeLineEndings(text);
  result.segments = ChatMarkdownSegmenter::shared().segment(result.normalizedText);
  return result;
}

}  // namespace nolu
