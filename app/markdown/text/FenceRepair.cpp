/*
 * Rewrites the code fences of a chat text at two levels. Two passes, repairFenceLines and
 * unwrapTableFences, walk a whole text line by line, copy it from the first change on, and hand
 * the input back when no fence needed work. normalizeFence instead takes one fenced segment and
 * returns its replacement, or nothing when the segment stays as written; it calls the line pass
 * again on bodies that may wrap a mermaid fence. Both levels recognise fences through
 * parseFenceRun, so plain and backslash-escaped runs are measured alike when a fence is opened,
 * read and closed.
 */
#include "FenceRepair.h"

#include <QRegularExpression>
#include <QStringList>
#include <initializer_list>

#include "CodeLanguage.h"
#include "LatexDocumentConverter.h"
#include "TableRepair.h"
#include "TextLines.h"
#include "markdown/parser/CharBlocks.h"
#include "markdown/parser/MarkdownText.h"

namespace nolu {
namespace {

// In UTF-16 units. A longer line is not split, but openingFenceOf still sees it, so it can open a
// fence.
constexpr qsizetype kMaxSplitLine = 2000;

// -1 means that the text is a single word; repairFenceLines takes that as a language without code
// and does not split the line.
qsizetype fenceRepairFirstSpace(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (markdown::isAsciiSpace(text[i])) return i;
  return -1;
}

// The empty entry stands for a fence without a language, as a null and an empty QString compare
// equal. The lookup is case-sensitive, so callers pass a lower-cased language.
const QStringList& plainFenceLanguages() {
  static const QStringList l = {QString(),
                                QStringLiteral("markdown"),
                                QStringLiteral("md"),
                                QStringLiteral("text"),
                                QStringLiteral("plain"),
                                QStringLiteral("plaintext")};
  return l;
}

// Drops the backslashes, then wants three or more of one character. The patterns of
// repairFenceLines also admit mixtures such as "``~", which are refused here. The raw size is kept
// as `consumed`: three escaped backticks give length 3 and consumed 6.
std::optional<FenceRun> unescapedRun(const QString& run) {
  QString u = run;
  u.remove(u'\\');
  if (u.size() < 3) return std::nullopt;
  for (QChar c : u)
    if (c != u.front() || (c != u'`' && c != u'~')) return std::nullopt;
  return FenceRun{u.front(), int(u.size()), int(run.size())};
}

// Guards the splitting: a run in the middle of ordinary prose is left alone unless the text before
// it ends in a colon (ASCII or full-width), or starts like a heading or a list item.
bool isFenceIntroText(const QString& text) {
  // The second alternative admits a heading without a blank after its marks, as in "#Title".
  static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+\\S|^#{1,6}\\S"));
  static const QRegularExpression list(QStringLiteral("^[ \\t]{0,3}(?:[-+*]|\\d+[.)])\\s+\\S"));
  QString t = text;
  while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
  if (t.isEmpty()) return false;
  return t.endsWith(u':') || t.endsWith(QChar(0xFF1A)) || heading.match(t).hasMatch() || list.match(t).hasMatch();
}

// Tells an info string from prose or code that happens to follow a run: a word starting with an
// ASCII letter or digit, then bare words or key="value" pairs. `js title="a b"` passes, `{.js}`
// does not; an empty text passes as "no info".
bool isFenceInfoText(const QString& text) {
  static const QRegularExpression info(
      QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_+.#/-]*(?:[ "
                     "\\t]+(?:[A-Za-z0-9_+.#/-]+|[A-Za-z0-9_+.#/-]+=(?:\"[^\"\\n]*\"|'[^'\\n]*')))*$"));
  return text.isEmpty() || info.match(text).hasMatch();
}

// Chooses between three forms: a whole LaTeX document is converted, a body with its own math
// delimiters is set free of the fence, and a bare formula is put between $$ lines. So a body `x^2`
// comes out as `$$`, `x^2`, `$$` on three lines. The line breaks around each form keep it apart
// from the neighbouring text.
QString latexFenceToMath(const ChatMarkdownSegment& seg, QStringView source) {
  static const QRegularExpression inlineDollar(QStringLiteral("\\$[^$\\n]+?\\$"));
  // One backslash suffices where a run of them is allowed: the run ends in one.
  static const QRegularExpression env(
      QStringLiteral("\\\\begin\\{(?:equation|align|aligned|gather|multline|flalign|eqnarray)\\*?\\}"));
  const QString body = seg.bodyIn(source).trimmed().toString();
  // Without a body there is nothing to typeset, and an empty pair of $$ is avoided.
  if (body.isEmpty()) return seg.textIn(source).toString();
  if (isLatexDocumentFence(body)) {
    const QString stripped = stripDisplayMathWrapper(body);
    const QString converted = LatexDocumentConverter::shared().convert(stripped);
    // A conversion that yields nothing visible falls back to the source, so the content is not
    // lost.
    return u'\n' + (converted.trimmed().isEmpty() ? stripped : converted) + u'\n';
  }
  // Wrapping a body that already marks its math would nest one display inside another. One `$a$`
  // on a line is enough to count.
  if (body.contains(QStringLiteral("$$")) || inlineDollar.match(body).hasMatch() ||
      body.contains(QStringLiteral("\\[")) || body.contains(QStringLiteral("\\(")) || env.match(body).hasMatch())
    return u'\n' + body + u'\n';
  return QStringLiteral("\n$$\n") + body + QStringLiteral("\n$$\n");
}

// Blank lines are dropped and rows trimmed before repairTable decides, so gaps between rows do not
// matter here. Nothing is returned when the lines form no table.
std::optional<QString> tableFromFenceBody(const QString& body) {
  QStringList lines;
  for (const QString& l : QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n'))
    if (!l.trimmed().isEmpty()) lines << l.trimmed();
  auto repaired = repairTable(splitGluedRows(lines));
  if (!repaired) return std::nullopt;
  return repaired->join(u'\n');
}

}  // namespace

// The run must start at the first character; callers skip the indentation. It ends at the first
// other character, whatever follows.
std::optional<FenceRun> parseFenceRun(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u'`' || text[i] == u'~')) ++i;
  if (i >= 3) {
    // The loop above takes both characters, so a mixture such as "```~" is refused as a whole
    // rather than cut down to its first three.
    for (qsizetype k = 0; k < i; ++k)
      if (text[k] != text[0]) return std::nullopt;
    return FenceRun{text[0], int(i), int(i)};
  }
  // Escaped runs are read in pairs of backslash and character, hence six units for the shortest
  // one. A run that starts plain and goes on escaped does not count.
  qsizetype j = 0;
  while (j + 1 < text.size() && text[j] == u'\\' && (text[j + 1] == u'`' || text[j + 1] == u'~')) j += 2;
  if (j >= 6) return unescapedRun(text.left(j).toString());
  return std::nullopt;
}

// Up to three white-space characters of indentation are allowed; with four the line opens no
// fence, and neither does a blank line.
std::optional<FenceRun> openingFenceOf(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && line[i].isSpace()) ++i;
  if (i > 3 || i >= line.size()) return std::nullopt;
  return parseFenceRun(line.mid(i));
}

// `fence` must be what openingFenceOf gave for this same line: the run is parsed again, and a
// different character or length yields an empty info.
QString fenceInfoOf(QStringView line, const FenceRun& fence) {
  qsizetype i = 0;
  while (i < line.size() && line[i].isSpace()) ++i;
  auto run = parseFenceRun(line.mid(i));
  if (!run || run->character != fence.character || run->length != fence.length) return {};
  // Skips `consumed`, not `length`: after an escaped run of three the info starts six characters
  // on.
  return line.mid(i + run->consumed).trimmed().toString().toLower();
}

// The closing run may be longer than the opening one but not shorter: a fence of four is closed by
// five backticks, not by three. Text after the run disqualifies the line, and only spaces count as
// indentation.
bool isClosingFenceLine(QStringView line, QChar character, int length) {
  qsizetype spaces = 0;
  while (spaces < line.size() && line[spaces] == u' ') ++spaces;
  if (spaces >= 4 || spaces == line.size()) return false;
  auto run = parseFenceRun(line.mid(spaces));
  if (!run || run->character != character || run->length < length) return false;
  return line.mid(spaces + run->consumed).trimmed().isEmpty();
}

namespace {

// A run of mayHoldFenceRun starting at `i`.
bool fenceRunAt(QStringView s, qsizetype i) {
  if (i < 0 || i + 2 >= s.size()) return false;
  const QChar c = s[i];
  if (c != u'`' && c != u'~') return false;
  if (s[i + 1] == c && s[i + 2] == c) return true;
  // `i` stands on a fence character, not on its backslash, so the first backslash is looked up one
  // place before it.
  return i > 0 && s[i - 1] == u'\\' && i + 4 < s.size() && s[i + 1] == u'\\' && s[i + 2] == c && s[i + 3] == u'\\' &&
         s[i + 4] == c;
}

}  // namespace

bool mayHoldFenceRun(QStringView s) {
  // A run starts with its character: only the places holding a backtick or
  // a tilde are tried, and blocks without either are skipped whole.
  const char16_t* const units = s.utf16();
  const qsizetype n = s.size();
  for (qsizetype p = 0; p < n;) {
    // A block is tested whole only when it lies fully within the text; the shorter tail is tried
    // unit by unit.
    if (p + kCharBlock <= n && !blockHoldsAnyOf<u'`', u'~'>(units + p)) {
      p += kCharBlock;
      continue;
    }
    // fenceRunAt reads past `stop`, so a run that straddles two blocks is found from its first
    // character.
    for (const qsizetype stop = std::min(p + kCharBlock, n); p < stop; ++p)
      if (fenceRunAt(s, p)) return true;
  }
  return false;
}

namespace {

// Whether the line holds "```", "~~~", "\`\`\`" or "\~\~\~" somewhere.
bool holdsPlainOrEscapedRun(QStringView line) {
  const qsizetype n = line.size();
  for (qsizetype i = 0; i + 2 < n; ++i) {
    const QChar c = line[i];
    if ((c == u'`' || c == u'~') && line[i + 1] == c && line[i + 2] == c) return true;
    // Unlike in fenceRunAt, `i` is on the first backslash here, so six units from `i` must exist.
    if (c == u'\\' && i + 5 < n) {
      const QChar d = line[i + 1];
      if ((d == u'`' || d == u'~') && line[i + 2] == u'\\' && line[i + 3] == d && line[i + 4] == u'\\' &&
          line[i + 5] == d)
        return true;
    }
  }
  return false;
}

// Both split patterns need text before a fence run: a character other than a
// blank, not the line's first, before where some run ([`~]{3,} or three
// escaped ones) starts. A line without one (an opening fence line) cannot
// match them, and is not offered to them.
bool mayHaveTextBeforeRun(QStringView line) {
  const qsizetype n = line.size();
  // Starts at 1 because the patterns want at least one character before the non-blank one. In
  // "Run:```js" the text is found at 1 and the run at 4; in "```js" no run starts after 1, so the
  // line is passed over.
  qsizetype text = 1;
  while (text < n && (line[text] == u' ' || line[text] == u'\t')) ++text;
  const auto tick = [](QChar c) { return c == u'`' || c == u'~'; };
  for (qsizetype p = text + 1; p + 2 < n; ++p) {
    if (tick(line[p]) && tick(line[p + 1]) && tick(line[p + 2])) return true;
    if (line[p] == u'\\' && p + 5 < n && tick(line[p + 1]) && line[p + 2] == u'\\' && tick(line[p + 3]) &&
        line[p + 4] == u'\\' && tick(line[p + 5]))
      return true;
  }
  return false;
}

// A line's replacement: the given lines, in place of it.
void appendLines(QString& out, std::initializer_list<QStringView> lines) {
  // No line break is written after the last line: the replaced line's own break is still in the
  // source and is copied later.
  bool first = true;
  for (QStringView l : lines) {
    if (!first) out += u'\n';
    out += l;
    first = false;
  }
}

}  // namespace

// One walk with `open` as its state. Outside a fence a line is tried as a whole block, then as a
// sentence with a glued opening, then as an ordinary opening. Inside one, only closing runs are
// looked at, so code that resembles a glued fence is not split.
QString repairFenceLines(const QString& input) {
  // Captures the intro (1), opening run (3), language and code (4), closing run (5) and trailing
  // text (6). "Run: ```sh ls -l``` done" becomes five lines: "Run:", "```sh", "ls -l", "```" and
  // "done".
  static const QRegularExpression oneLine(
      QStringLiteral("^(.+\\S)(\\s*)([`~]{3,}|(?:\\\\[`~]){3,})([^\\n]*?)([`~]{3,}|(?:\\\\[`~]){3,})(\\s*\\S.*)?$"));
  static const QRegularExpression gluedOpen(QStringLiteral("^(.+\\S)(\\s*)([`~]{3,}|(?:\\\\[`~]){3,})([^\\n]*)$"));
  QString text = input;
  // The result therefore has plain line breaks even when no fence is repaired; a lone carriage
  // return stays.
  if (text.contains(u'\r')) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Without a fence run anywhere no line can split or open a fence.
  if (!mayHoldFenceRun(text)) return text;
  // Lines are read in place; the text is copied only from the first line
  // that changes, and comes back shared when none does.
  QString out;
  // Everything in `text` before this offset is already in `out`, as it was or replaced.
  qsizetype copied = 0;
  bool changed = false;
  // The views may point at temporaries of the call, since their text is appended to `out` before
  // it returns.
  auto replace = [&](qsizetype lineStart, qsizetype lineEnd, std::initializer_list<QStringView> lines) {
    if (!changed) out.reserve(text.size() + 16);
    changed = true;
    out += QStringView(text).mid(copied, lineStart - copied);
    appendLines(out, lines);
    copied = lineEnd;
  };
  std::optional<FenceRun> open;
  QString openInfo;
  const QStringView all(text);
  // `<=` lets the empty line after a final line break be visited too; the step past `end` then
  // ends the loop.
  for (qsizetype start = 0; start <= all.size();) {
    qsizetype end = indexOfUnit(all, u'\n', start);
    if (end < 0) end = all.size();
    const QStringView line = all.mid(start, end - start);
    const qsizetype lineStart = start;
    start = end + 1;
    if (!open) {
      // Only lines with a fence run somewhere after other text can split;
      // long lines are left alone so the patterns' backtracking stays bounded.
      const bool candidate = line.size() <= kMaxSplitLine && holdsPlainOrEscapedRun(line);
      if (candidate && mayHaveTextBeforeRun(line)) {
        const auto m = oneLine.match(line);
        if (m.hasMatch()) {
          const QString intro = m.captured(1).trimmed();
          const auto a = unescapedRun(m.captured(3));
          const auto b = unescapedRun(m.captured(5));
          const QString middle = m.captured(4).trimmed();
          const qsizetype ws = fenceRepairFirstSpace(middle);
          // Both runs must agree in character and length, and a blank must part the language from
          // the code; otherwise the line may still match the next pattern.
          if (a && b && a->character == b->character && a->length == b->length && isFenceIntroText(intro) && ws > 0) {
            const QString lang = middle.left(ws).trimmed();
            const QString code = middle.mid(ws).trimmed();
            if (!lang.isEmpty() && !code.isEmpty() && isFenceInfoText(lang)) {
              const QString run(a->length, a->character);
              const QString opening = run + lang;
              const QString rest = m.captured(6).trimmed();
              if (rest.isEmpty())
                replace(lineStart, end, {intro, opening, code, run});
              else
                replace(lineStart, end, {intro, opening, code, run, rest});
              // `open` stays unset, as the block was closed on this same line.
              continue;
            }
          }
        }
        const auto g = gluedOpen.match(line);
        if (g.hasMatch()) {
          const QString intro = g.captured(1).trimmed();
          const auto run = unescapedRun(g.captured(3));
          const QString info = g.captured(4);
          if (run && isFenceIntroText(intro) && isFenceInfoText(info.trimmed())) {
            const QString plainRun(run->length, run->character);
            QString escaped;
            for (QChar c : plainRun) escaped += QStringLiteral("\\") + c;
            if (!info.contains(plainRun) && !info.contains(escaped)) {
              replace(lineStart, end, {intro, plainRun + info});
              // The rewritten line is not read again, so the fence it opens is recorded here, or
              // its content would be treated as prose.
              open = FenceRun{run->character, run->length, run->length};
              openInfo = info.trimmed();
              continue;
            }
          }
        }
      }
      if (auto f = openingFenceOf(line)) {
        open = f;
        openInfo = fenceInfoOf(line, *f);
      }
      continue;
    }
    // Inside a fence: a closing run with text glued after it. A copy of the
    // open run, so that the optimiser sees it set on this path.
    const FenceRun current = open.value_or(FenceRun{});
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces].isSpace()) ++spaces;
    if (spaces <= 3 && spaces < line.size()) {
      auto run = parseFenceRun(line.mid(spaces));
      if (run && run->character == current.character && run->length >= current.length) {
        const QStringView after = line.mid(spaces + run->consumed).trimmed();
        // Text equal to the opening info is no glued text but a repeat of the opening line, the
        // kind mergeRepeatedFences looks for. Inside "```sh" a line "```sh" stays and the fence
        // stays open, while "``` done" is split and closes it.
        if (!after.isEmpty() && !(!openInfo.isEmpty() && line.mid(spaces + run->consumed) == openInfo)) {
          replace(lineStart, end, {QString(spaces, u' ') + QString(run->length, run->character), after});
          open.reset();
          continue;
        }
      }
    }
    if (isClosingFenceLine(line, current.character, current.length)) open.reset();
  }
  if (!changed) return text;
  out += all.mid(copied);
  return out;
}

// A header of two or more cells above a delimiter row settles it cheaply; anything else is a table
// only if repairTable can make one of it.
bool isTableBlock(const QStringList& lines) {
  const QStringList split = splitGluedRows(lines);
  if (split.size() < 2) return false;
  QStringList filled;
  for (const QString& l : split)
    if (!l.trimmed().isEmpty()) filled << l;
  if (filled.size() < 2) return false;
  const QString first = normalizePipes(filled[0]).trimmed();
  if (!first.isEmpty() && hasAnyPipe(first) && tableCellCount(filled[0]) >= 2 && isDelimiterRowLine(filled[1]))
    return true;
  return repairTable(split).has_value();
}

QString unwrapTableFences(const QString& text) {
  if (!mayHoldFenceRun(text)) return text;
  const TextLines lines = textLines(text);
  // The lines are views into `text`, so their offsets come from pointer differences; this holds
  // only while `text` keeps its buffer.
  const auto startOf = [&](qsizetype i) { return lines[i].data() - text.constData(); };
  const auto endOf = [&](qsizetype i) { return startOf(i) + lines[i].size(); };
  // An unwrapped fence loses its fence lines: the text between them is kept
  // as it stands, and so is every other line.
  QString out;
  qsizetype copied = 0;
  bool changed = false;
  for (qsizetype i = 0; i < lines.size();) {
    const auto fence = openingFenceOf(lines[i]);
    if (!fence) {
      ++i;
      continue;
    }
    qsizetype close = i + 1;
    while (close < lines.size() && !isClosingFenceLine(lines[close], fence->character, fence->length)) ++close;
    // One past the fence's last line. With the opening at 0, rows at 1 to 3 and the closing at 4,
    // `close` is 4 and `end` 5. Unclosed in a text of four lines, both are 4, and the rows run to
    // the end.
    const qsizetype end = std::min(close + 1, lines.size());
    if (plainFenceLanguages().contains(fenceLanguage(fenceInfoOf(lines[i], *fence)))) {
      const qsizetype last = std::min(close, lines.size());  // one past the content
      QStringList content;
      for (qsizetype k = i + 1; k < last; ++k) content << lines[k].toString();
      if (isTableBlock(content)) {
        out += QStringView(text).mid(copied, startOf(i) - copied);
        // Keeps the rows without the line break after the last one; the break after the closing
        // line, copied later, takes its place.
        out += QStringView(text).mid(startOf(i + 1), endOf(last - 1) - startOf(i + 1));
        copied = endOf(end - 1);
        changed = true;
        i = end;
        continue;
      }
    }
    // Jumps over the whole fence, so that a fence line inside its code is not taken for an
    // opening.
    i = end;
  }
  if (!changed) return text;
  out += QStringView(text).mid(copied);
  return out;
}

// The body is repaired first, so an inner fence with glued parts counts as well. Three non-blank
// lines are the least: opening, diagram and closing. Only the first and last are checked as fence
// lines.
bool isWrappedMermaidFence(const QString& language, const QString& body) {
  if (!plainFenceLanguages().contains(language)) return false;
  const QString repaired = repairFenceLines(body).trimmed();
  if (repaired.isEmpty()) return false;
  QStringList lines;
  for (const QString& l : repaired.split(u'\n'))
    if (!l.trimmed().isEmpty()) lines << l.trimmed();
  if (lines.size() < 3) return false;
  const auto fence = openingFenceOf(lines.front());
  if (!fence || fenceLanguage(fenceInfoOf(lines.front(), *fence)) != u"mermaid") return false;
  return isClosingFenceLine(lines.back(), fence->character, fence->length);
}

// Commands and separators must alternate. A fence "```sh" with the body lines "ls", "```sh",
// "pwd", "```sh" has two of each and becomes one "```sh" fence holding "ls" and "pwd".
std::optional<QString> mergeRepeatedFences(const ChatMarkdownSegment& seg, QStringView source) {
  constexpr qsizetype kMaxCommand = 24;
  const QStringView fence = seg.fenceIn(source);
  const QStringView info = seg.infoIn(source).value_or(QStringView()).trimmed();
  const QStringView body = seg.bodyIn(source);
  if (fence.isEmpty() || info.isEmpty() || body.isEmpty()) return std::nullopt;
  QString separator = fence.toString();
  separator += info;
  // Two separator lines at least: a body that never holds the separator
  // has none (it holds no line break, so no line ending changes that).
  if (!body.contains(separator)) return std::nullopt;
  QStringList lines = body.toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  if (lines.size() < 3) return std::nullopt;
  QStringList commands;
  int separators = 0;
  bool lastWasSeparator = true;  // the first line must be a command
  for (const QString& line : lines) {
    if (line.trimmed() == separator) {
      if (lastWasSeparator) return std::nullopt;
      ++separators;
      lastWasSeparator = true;
      continue;
    }
    // Two commands in a row, a line over the limit or one holding the fence run mark the body as
    // real code, which is left alone.
    if (!lastWasSeparator || line.size() > kMaxCommand || line.contains(fence)) return std::nullopt;
    commands << line;
    lastWasSeparator = false;
  }
  // A single repeat of the opening line is too little evidence to merge.
  if (separators < 2 || commands.size() < 2) return std::nullopt;
  QString merged = separator + u'\n' + commands.join(u'\n') + u'\n';
  merged += fence;
  return merged;
}

// The order matters: the first form that fits wins, and closing an unclosed fence comes last,
// since the earlier replacements need no closing run added.
std::optional<QString> normalizeFence(const ChatMarkdownSegment& seg, QStringView source) {
  const QString language = seg.languageIn(source).value_or(QStringView()).trimmed().toString().toLower();
  if (language == u"latex" || language == u"tex") return latexFenceToMath(seg, source);
  // Only a fence in a prose language is unwrapped: other bodies are not
  // copied out to be looked at.
  if (plainFenceLanguages().contains(language)) {
    const QString body = seg.bodyIn(source).toString();
    if (isWrappedMermaidFence(language, body)) return u'\n' + repairFenceLines(body).trimmed() + u'\n';
    if (auto table = tableFromFenceBody(body)) return u'\n' + *table + u'\n';
  }
  if (auto merged = mergeRepeatedFences(seg, source)) return *merged;
  if (seg.closed) return std::nullopt;
  QString out = seg.textIn(source).toString();
  // The closing run must start its own line: "```js" with an unfinished line "x" gets a line break
  // and then "```".
  if (!out.endsWith(u'\n')) out += u'\n';
  out += seg.fenceIn(source);
  return out;
}

}  // namespace nolu
