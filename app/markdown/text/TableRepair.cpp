#include "TableRepair.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <limits>

#include "TextLines.h"
#include "markdown/parser/CharBlocks.h"

namespace nolu {
namespace {

enum class Align { none, left, center, right };

QString normalizeDashes(const QString& cell) {
  QString t = cell.trimmed();
  for (QChar& c : t)
    if (c == u'=' || c == QChar(0x2014) || c == QChar(0x2013)) c = u'-';
  return t;
}

bool isDashLike(QChar c) { return c == u'-' || c == u'=' || c == QChar(0x2014) || c == QChar(0x2013); }

// ":?-+:?" (`most` > 1) or ":?-:?" (`most` == 1) once dashes are normalised
// (read in place: rows are checked far more often than repaired).
bool isDashCell(QStringView cell, qsizetype most) {
  const QStringView t = cell.trimmed();
  qsizetype i = 0;
  if (i < t.size() && t[i] == u':') ++i;
  const qsizetype dashes = i;
  while (i < t.size() && isDashLike(t[i])) ++i;
  if (i == dashes || i - dashes > most) return false;
  if (i < t.size() && t[i] == u':') ++i;
  return i == t.size();
}

bool isDelimiterCell(QStringView cell) { return isDashCell(cell, std::numeric_limits<qsizetype>::max()); }

bool isSingleDashCell(QStringView cell) { return isDashCell(cell, 1); }

QStringList fitCells(QStringList cells, int n) {
  for (QString& c : cells) c = c.trimmed();
  if (cells.size() == n) return cells;
  if (cells.size() < n) {
    while (cells.size() < n) cells << QString();
    return cells;
  }
  if (n <= 1) return {cells.join(QStringLiteral(" | ")).trimmed()};
  QStringList out = cells.mid(0, n - 1);
  out << cells.mid(n - 1).join(QStringLiteral(" | ")).trimmed();
  return out;
}

// "| a | b |": the cells between pipes, one space inside each. `cell(i)`
// gives cell i of `n`.
template <class Cell>
QString rowTextOf(qsizetype n, const Cell& cell) {
  qsizetype size = 4;
  for (qsizetype i = 0; i < n; ++i) size += cell(i).size() + 3;
  QString out;
  out.reserve(size);
  out += u"| ";
  for (qsizetype i = 0; i < n; ++i) {
    if (i > 0) out += u" | ";
    out += cell(i);
  }
  out += u" |";
  return out;
}

QString rowText(const QStringList& cells) {
  return rowTextOf(cells.size(), [&](qsizetype i) { return QStringView(cells[i]); });
}

template <class Cells>
QStringList cellList(const Cells& cells) {
  QStringList out;
  for (const auto& c : cells) out << QStringView(c).toString();
  return out;
}

// The row of `n` cells: trimmed, padded with empty cells, or with the
// surplus joined into the last.
template <class Cells>
QString fittedRowText(const Cells& cells, int n) {
  const qsizetype have = qsizetype(cells.size());
  if (have > n) return rowText(fitCells(cellList(cells), n));
  return rowTextOf(n, [&](qsizetype i) { return i < have ? QStringView(cells[i]).trimmed() : QStringView(); });
}

QString delimiterText(const std::vector<Align>& aligns) {
  return rowTextOf(qsizetype(aligns.size()), [&](qsizetype i) {
    const Align a = aligns[size_t(i)];
    return a == Align::left     ? QStringView(u":---")
           : a == Align::center ? QStringView(u":---:")
           : a == Align::right  ? QStringView(u"---:")
                                : QStringView(u"---");
  });
}

// The alignment a delimiter cell asks for (trimmed; the dashes' kind does
// not matter).
Align alignmentOf(QStringView d) {
  const bool l = d.startsWith(u':'), r = d.endsWith(u':');
  return l && r && d.size() > 1 ? Align::center : r ? Align::right : l ? Align::left : Align::none;
}

template <class Cells>
std::vector<Align> columnAlignments(const Cells& cells, int n) {
  std::vector<Align> out;
  const qsizetype have = qsizetype(cells.size());
  if (have > n) {
    for (const QString& c : fitCells(cellList(cells), n)) out.push_back(alignmentOf(normalizeDashes(c)));
    return out;
  }
  for (qsizetype i = 0; i < n; ++i)
    out.push_back(alignmentOf(i < have ? QStringView(cells[i]).trimmed() : QStringView()));
  return out;
}

// Whether cells `from` to `to` (not included) are all delimiter cells, and
// there is one at least.
template <class Cells>
bool allDelimiterCells(const Cells& cells, qsizetype from, qsizetype to) {
  if (to <= from) return false;
  for (qsizetype i = from; i < to; ++i)
    if (!isDelimiterCell(cells[i])) return false;
  return true;
}

// Where the unescaped pipe number `n` (from 0) is, or -1 when there are
// no more than `n`.
qsizetype unescapedPipeAt(QStringView text, qsizetype n) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\') {
      ++i;
      continue;
    }
    if (text[i] == u'|' && n-- == 0) return i;
  }
  return -1;
}

bool looksLikeRowStart(const QString& rest) {
  for (const char* p : {"|", "---", "***", "**", "__", "~~", "#"})
    if (rest.startsWith(QLatin1String(p))) return true;
  return !rest.contains(u'|');
}

QStringList splitGluedRow(const QString& raw, int n) {
  QStringList out;
  QString line = raw.trimmed();
  // Iterative: each round cuts one row off the front.
  for (int guard = 0; guard < 100000; ++guard) {
    if (line.isEmpty() || !line.startsWith(u'|')) break;
    const qsizetype c = unescapedPipeAt(line, n);
    if (c < 0) break;
    // Most rows end at that pipe: nothing is cut off them.
    if (QStringView(line).mid(c + 1).trimmed().isEmpty()) break;
    const QString first = line.left(c + 1).trimmed();
    const QString rest = line.mid(c + 1).trimmed();
    if (rest.isEmpty() || tableCellCount(first) != n || !looksLikeRowStart(rest)) break;
    if (isDelimiterRowLine(first) && isSingleDashCell(rest)) {
      out << first;
      return out;
    }
    out << first;
    line = rest;
  }
  out << line;
  return out;
}

}  // namespace

QString normalizePipes(QString text) {
  // Most lines have no other pipe: they are returned without a copy.
  const auto isOtherPipe = [](QChar c) { return c == QChar(0xFF5C) || c == QChar(0x00A6) || c == QChar(0x2223); };
  if (std::none_of(text.cbegin(), text.cend(), isOtherPipe)) return text;
  for (QChar& c : text)
    if (isOtherPipe(c)) c = u'|';
  return text;
}

bool hasAnyPipe(QStringView text) {
  // Every line of every message is asked: the other pipes are all past
  // U+00A5, so a block of units without a pipe and none past it is skipped
  // whole, and most other characters take two comparisons.
  const char16_t* const units = text.utf16();
  const qsizetype n = text.size();
  const char_blocks::Units pipe = char_blocks::splat(u'|');
  const char_blocks::Units high = char_blocks::splat(char16_t(0xA5));
  for (qsizetype i = 0; i < n;) {
    if (i + kCharBlock <= n) {
      const char_blocks::Units v = char_blocks::load(units + i);
      if (!char_blocks::anySet(reinterpret_cast<char_blocks::Units>((v == pipe) | (v > high)))) {
        i += kCharBlock;
        continue;
      }
    }
    for (const qsizetype stop = std::min(i + kCharBlock, n); i < stop; ++i) {
      const char16_t c = units[i];
      if (c == u'|') return true;
      if (c > 0xA5 && (c == 0x00A6 || c == 0x2223 || c == 0xFF5C)) return true;
    }
  }
  return false;
}

namespace {

bool holdsBacktickOrDollar(QStringView s) {
  const char16_t* const units = s.utf16();
  const qsizetype n = s.size();
  qsizetype i = 0;
  for (; i + kCharBlock <= n; i += kCharBlock)
    if (blockHoldsAnyOf<u'`', u'$'>(units + i)) return true;
  for (; i < n; ++i)
    if (units[i] == u'`' || units[i] == u'$') return true;
  return false;
}

// Each cell of a row (pipes already normalised) as a range of it, untrimmed:
// the text between two splitting pipes as written. Nothing when the row has
// no pipe.
template <typename F>
void forEachTableCell(QStringView row, F&& cell) {
  QStringView s = row.trimmed();
  if (!s.contains(u'|')) return;
  if (s.startsWith(u'|')) s = s.mid(1);
  if (s.endsWith(u'|')) s.chop(1);
  // Most rows hold no code span and no formula: their cells end at each
  // pipe that is not escaped, found in one pass.
  if (!holdsBacktickOrDollar(s)) {
    qsizetype cellStart = 0;
    for (qsizetype i = 0; i < s.size();) {
      const QChar c = s[i];
      if (c == u'\\') {
        i += 2;
        continue;
      }
      if (c == u'|') {
        cell(s.mid(cellStart, i - cellStart));
        cellStart = ++i;
        continue;
      }
      ++i;
    }
    cell(s.mid(cellStart));
    return;
  }
  // Run lengths of backticks, to know whether a later run of the same
  // length closes a code span (counted once, so the split stays linear).
  // Indexed by run length (a run is never longer than the row).
  QVarLengthArray<int, 16> runsAhead;
  int dollarsAhead = 0;
  for (qsizetype i = 0; i < s.size();) {
    const QChar c = s[i];
    if (c == u'`') {
      qsizetype j = i;
      while (j < s.size() && s[j] == u'`') ++j;
      if (runsAhead.size() <= j - i) runsAhead.resize(j - i + 1, 0);
      runsAhead[j - i]++;
      i = j;
      continue;
    }
    ++i;
  }
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\') {
      ++i;
      continue;
    }
    if (s[i] == u'$') ++dollarsAhead;
  }
  qsizetype cellStart = 0;
  qsizetype openCode = 0;
  bool math = false;
  for (qsizetype i = 0; i < s.size();) {
    const QChar c = s[i];
    if (c == u'\\') {
      if (i + 1 < s.size() && s[i + 1] == u'$') --dollarsAhead;
      i += 2;
      continue;
    }
    if (c == u'`') {
      qsizetype j = i;
      while (j < s.size() && s[j] == u'`') ++j;
      const qsizetype len = j - i;
      runsAhead[len]--;
      if (openCode == 0) {
        if (runsAhead[len] > 0) openCode = len;
      } else if (len == openCode) {
        openCode = 0;
      }
      i = j;
      continue;
    }
    if (openCode > 0) {
      ++i;
      continue;
    }
    if (c == u'$') {
      --dollarsAhead;
      if (!math)
        math = dollarsAhead > 0;
      else
        math = false;
      ++i;
      continue;
    }
    if (c == u'|' && !math) {
      cell(s.mid(cellStart, i - cellStart));
      cellStart = ++i;
      continue;
    }
    ++i;
  }
  cell(s.mid(cellStart));
}

bool isOtherPipe(QChar c) { return c == QChar(0xFF5C) || c == QChar(0x00A6) || c == QChar(0x2223); }

// The delimiter-row check of a row with no other pipes, read in place.
bool isDelimiterRowView(QStringView line) {
  int cells = 0;
  bool all = true;
  forEachTableCell(line, [&](QStringView cell) {
    ++cells;
    all = all && isDelimiterCell(cell.trimmed());
  });
  return cells > 0 && all;
}

}  // namespace

QStringList splitTableCells(const QString& line) {
  const QString s = normalizePipes(line);
  QStringList cells;
  forEachTableCell(s, [&](QStringView cell) { cells << cell.trimmed().toString(); });
  return cells;
}

int tableCellCount(QStringView line) {
  int n = 0;
  const auto count = [&](QStringView) { ++n; };
  // Most rows have no other pipe and are read in place.
  if (std::any_of(line.begin(), line.end(), isOtherPipe))
    forEachTableCell(normalizePipes(line.toString()), count);
  else
    forEachTableCell(line, count);
  return n;
}

bool isDelimiterRow(const QStringList& cells) { return allDelimiterCells(cells, 0, cells.size()); }

bool isDelimiterRowLine(const QString& line) {
  // isDelimiterRow(splitTableCells(line)), with the cells read in place.
  return isDelimiterRowView(normalizePipes(line));
}

bool isTableRowLine(const QString& line) {
  static const QRegularExpression delim(QStringLiteral("\\|\\s*:?-{3,}:?\\s*\\|"));
  const QString t = line.trimmed();
  if (t.isEmpty() || !t.contains(u'|')) return false;
  if (t.contains(QStringLiteral("||")) || delim.match(t).hasMatch()) return true;
  int filled = 0;
  forEachTableCell(normalizePipes(t), [&](QStringView c) { filled += c.trimmed().isEmpty() ? 0 : 1; });
  if (filled < 2) return false;
  return t.startsWith(u'|') || t.endsWith(u'|');
}

namespace {

// repairTable over its lines once trimmed, freed of blank ones and of other
// pipes (strings or views of them).
template <class Lines>
std::optional<QStringList> repairTableLines(const Lines& lines) {
  if (lines.size() < 2) return std::nullopt;
  // Cells as views of the lines (pipes normalised, so split as they stand).
  using Row = QVarLengthArray<QStringView, 8>;
  std::vector<Row> rows;
  rows.reserve(size_t(lines.size()));
  for (const auto& l : lines) {
    Row& row = rows.emplace_back();
    forEachTableCell(l, [&](QStringView cell) { row.push_back(cell.trimmed()); });
    if (row.size() < 2) return std::nullopt;
  }
  // A stray single-dash cell after a proper delimiter row.
  const qsizetype headerCount = rows[0].size();
  if (rows[1].size() > headerCount && headerCount >= 2 && allDelimiterCells(rows[1], 0, headerCount)) {
    bool stray = true;
    for (qsizetype k = headerCount; k < rows[1].size(); ++k) stray = stray && isSingleDashCell(rows[1][k]);
    if (stray) rows[1].resize(headerCount);
  }
  int delimiterAt = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (allDelimiterCells(rows[i], 0, rows[i].size())) {
      delimiterAt = int(i);
      break;
    }
  }
  QStringList out;
  if (delimiterAt < 0) {
    bool edged = false;
    for (const auto& l : lines) edged = edged || l.startsWith(u'|') || l.endsWith(u'|');
    const int n = int(rows[0].size());
    bool equal = true;
    for (const auto& r : rows) equal = equal && r.size() == n;
    if (lines.size() < 3 || !edged || n < 2 || !equal) return std::nullopt;
    out.reserve(qsizetype(rows.size()) + 1);
    out << fittedRowText(rows[0], n) << delimiterText(std::vector<Align>(size_t(n), Align::none));
    for (size_t i = 1; i < rows.size(); ++i) out << fittedRowText(rows[i], n);
    return out;
  }
  if (delimiterAt != 1 || lines.size() <= 2) return std::nullopt;
  int n = 0;
  for (const auto& r : rows) n = std::max(n, int(r.size()));
  if (n < 2) return std::nullopt;
  out.reserve(qsizetype(rows.size()));
  out << fittedRowText(rows[0], n) << delimiterText(columnAlignments(rows[1], n));
  for (size_t i = 2; i < rows.size(); ++i) out << fittedRowText(rows[i], n);
  return out;
}

}  // namespace

std::optional<QStringList> repairTable(const QStringList& input) {
  QStringList lines;
  for (const QString& l : input) {
    const QString t = normalizePipes(l).trimmed();
    if (!t.isEmpty()) lines << t;
  }
  return repairTableLines(lines);
}

QStringList splitGluedRows(const QStringList& input) {
  QStringList lines;
  for (const QString& l : input) {
    const QString t = normalizePipes(l).trimmed();
    if (!t.isEmpty()) lines << t;
  }
  if (lines.isEmpty()) return {};
  const int n = tableCellCount(lines[0]);
  if (n < 2) return lines;
  QStringList out;
  out.reserve(lines.size());
  for (const QString& l : lines) {
    // Most rows end at their n-th pipe (or have none so far): they stay as
    // they are, without a round of cutting.
    if (!l.startsWith(u'|')) {
      out << l;
      continue;
    }
    const qsizetype c = unescapedPipeAt(l, n);
    if (c < 0 || QStringView(l).mid(c + 1).trimmed().isEmpty()) {
      out << l;
      continue;
    }
    out << splitGluedRow(l, n);
  }
  return out;
}

namespace {

using RowViews = QVarLengthArray<QStringView, 16>;
// The cell count of each pipe row of a run, as `tableCellCount` gives it.
using CellCounts = QVarLengthArray<int, 16>;

// Whether the pipe rows [i, j) of `lines` hold no other pipe and no row
// glued to the next: their rows are then the lines trimmed, as they stand.
bool plainRun(const TextLines& lines, qsizetype i, qsizetype j, const CellCounts& counts, RowViews& rows) {
  for (qsizetype k = i; k < j; ++k)
    if (std::any_of(lines[k].begin(), lines[k].end(), isOtherPipe)) return false;
  const int n = counts[0];
  for (qsizetype k = i; k < j; ++k) {
    const QStringView row = lines[k].trimmed();
    if (row.startsWith(u'|')) {
      const qsizetype c = unescapedPipeAt(row, n);
      if (c >= 0 && !row.mid(c + 1).trimmed().isEmpty()) return false;
    }
    rows.push_back(row);
  }
  return true;
}

// What the text of a run of pipe rows [i, j) becomes, read in place, when
// the run is plain (above): false when it is not; else `joined` is the
// run's new text, or none when its table takes no repair. The same as the
// general road below, which copies the rows out.
bool repairPlainRun(const TextLines& lines, qsizetype i, qsizetype j, const CellCounts& counts,
                    std::optional<QString>& joined) {
  RowViews rows;
  if (!plainRun(lines, i, j, counts, rows)) return false;
  // The rows up to the first that cannot continue the table (every row has
  // a pipe and two cells at least).
  qsizetype tableEnd = rows.size();
  int columns = 0;
  for (qsizetype k = 0; k < rows.size(); ++k) {
    const QStringView t = rows[k];
    // A row's count as its line's: trimmed, and with no other pipe to
    // normalise, it splits the same.
    const int cells = counts[k];
    if (k > 0 && !t.startsWith(u'|') && !t.endsWith(u'|') && cells != columns) {
      tableEnd = k;
      break;
    }
    if (k == 0)
      columns = cells;
    else if (cells > columns && isDelimiterRowView(t))
      columns = cells;
  }
  RowViews table;
  table.append(rows.constData(), tableEnd);
  const std::optional<QStringList> repaired = repairTableLines(table);
  if (!repaired) return true;
  const bool restFollows = tableEnd < rows.size();
  bool blank = false;
  if (restFollows || j < lines.size()) {
    const QStringView next = restFollows ? rows[tableEnd] : lines[j];
    blank = !next.trimmed().isEmpty();
  }
  qsizetype size = 1;
  for (const QString& row : *repaired) size += row.size() + 1;
  for (qsizetype k = tableEnd; k < rows.size(); ++k) size += rows[k].size() + 1;
  QString& out = joined.emplace();
  out.reserve(size);
  for (const QString& row : *repaired) {
    if (!out.isEmpty()) out += u'\n';
    out += row;
  }
  if (blank) out += u'\n';
  for (qsizetype k = tableEnd; k < rows.size(); ++k) {
    out += u'\n';
    out += rows[k];
  }
  return true;
}

}  // namespace

QString repairTablesInText(const QString& text) {
  if (!hasAnyPipe(text)) return text;
  // Lines are read in place: only a run of pipe rows is taken out and
  // replaced; the text between such runs is copied as it stands, and the
  // text comes back shared when no run changes.
  const TextLines lines = textLines(text);
  const auto startOf = [&](qsizetype i) { return lines[i].data() - text.constData(); };
  QString out;
  qsizetype copied = 0;
  bool changed = false;
  // A pipe row's cells (two or more), or 0 for any other line: each row is
  // split once here, its count kept for the run's repair.
  const auto pipeRowCells = [](QStringView line) { return hasAnyPipe(line) ? tableCellCount(line) : 0; };
  for (qsizetype i = 0; i < lines.size();) {
    const int first = pipeRowCells(lines[i]);
    if (first < 2) {
      ++i;
      continue;
    }
    CellCounts counts;
    counts.push_back(first);
    qsizetype j = i + 1;
    for (; j < lines.size(); ++j) {
      const int cells = pipeRowCells(lines[j]);
      if (cells < 2) break;
      counts.push_back(cells);
    }
    std::optional<QString> joined;
    if (repairPlainRun(lines, i, j, counts, joined)) {
      const qsizetype blockEnd = startOf(j - 1) + lines[j - 1].size();
      if (joined && *joined != QStringView(text).mid(startOf(i), blockEnd - startOf(i))) {
        if (!changed) out.reserve(text.size() + 64);
        changed = true;
        out += QStringView(text).mid(copied, startOf(i) - copied);
        out += *joined;
        copied = blockEnd;
      }
      i = j;
      continue;
    }
    QStringList block;
    for (qsizetype k = i; k < j; ++k) block << lines[k].toString();
    const QStringList split = splitGluedRows(block);
    // takeTableBlock: rows up to the first that cannot continue the table.
    QStringList table, rest;
    int columns = 0;
    for (qsizetype k = 0; k < split.size(); ++k) {
      const QString t = normalizePipes(split[k]).trimmed();
      const int cells = tableCellCount(split[k]);
      bool ends = t.isEmpty() || !hasAnyPipe(t) || cells < 2;
      if (!ends && k > 0 && !t.startsWith(u'|') && !t.endsWith(u'|') && cells != columns) ends = true;
      if (ends) {
        rest = split.mid(k);
        break;
      }
      if (k == 0)
        columns = cells;
      else if (cells > columns && isDelimiterRowLine(split[k]))
        columns = cells;
      table << split[k];
    }
    if (auto repaired = repairTable(table)) {
      QStringList replacement = *repaired;
      const bool lineFollows = !rest.isEmpty() || j < lines.size();
      if (lineFollows) {
        const QStringView next = !rest.isEmpty() ? QStringView(rest.front()) : lines[j];
        if (!next.trimmed().isEmpty()) replacement << QString();
      }
      replacement << rest;
      const QString joined = replacement.join(u'\n');
      const qsizetype blockEnd = startOf(j - 1) + lines[j - 1].size();
      if (joined != QStringView(text).mid(startOf(i), blockEnd - startOf(i))) {
        if (!changed) out.reserve(text.size() + 64);
        changed = true;
        out += QStringView(text).mid(copied, startOf(i) - copied);
        out += joined;
        copied = blockEnd;
      }
    }
    i = j;
  }
  if (!changed) return text;
  out += QStringView(text).mid(copied);
  return out;
}

}  // namespace nolu
