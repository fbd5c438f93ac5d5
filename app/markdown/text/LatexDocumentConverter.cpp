/*
 * Turns LaTeX documents into markdown one line at a time. convertLatexDocumentRun is the gated way
 * in: isLatexDocumentProse looks for a document command, stripDisplayMathWrapper takes off an
 * enclosing "$$", and the shared LatexDocumentConverter walks the lines. The walk carries state
 * from line to line (open lists, quote depth, open math, the title fields) and tests each line in
 * a fixed order, math early, so that lines of display math skip the prose rules. Text within a
 * line goes through LatexInline, which rewrites links, formatting and \today by recursion over
 * brace pairs; finishConvertedLines then tidies the blank lines.
 */
#include "LatexDocumentConverter.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/EcmaRegex.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"

namespace nolu {
namespace {

// Deeper brace nesting is copied as it stands: each level is converted
// once, so the walk stays linear and the recursion bounded.
constexpr int kLatexInlineMaxDepth = 32;
// List indentation and quote markers stop growing past this depth: a
// document of thousands of nested environments would otherwise write
// quadratically long output (and the parser reads no deeper anyway).
constexpr qsizetype kLatexMaxNesting = 16;

bool latexIsSpace(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

bool latexIsNameChar(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'@'; }

QString latexTrimStart(QStringView s) {
  qsizetype i = 0;
  while (i < s.size() && latexIsSpace(s[i])) ++i;
  return s.mid(i).toString();
}

bool latexIsBlank(QStringView s) {
  for (QChar c : s)
    if (!latexIsSpace(c)) return false;
  return true;
}

struct LatexFormatting {
  const char16_t* command;
  const char16_t* marker;
};

// The order here carries no weight: commandAt compares prefixes, but a name counts only once a "{"
// follows it, with spaces allowed between. An empty marker drops the command and keeps its
// content, so \textrm{a} becomes "a".
constexpr std::array<LatexFormatting, 8> kLatexFormattingCommands = {{
    {u"textbf", u"**"},
    {u"emph", u"*"},
    {u"textit", u"*"},
    {u"underline", u"*"},
    {u"textsc", u"**"},
    {u"texttt", u"`"},
    {u"textsf", u""},
    {u"textrm", u""},
}};

// The inline walk over one text, with every brace's partner found once.
class LatexInline {
 public:
  // Pairs the braces in one pass with a stack, so that groupAt can look a partner up at every
  // depth. A backslash hides the character after it, so "\{" opens nothing; an opener without a
  // partner keeps -1. The object only views `text`, which must outlive it.
  LatexInline(QStringView text, QDate today) : s_(text), closer_(size_t(text.size()), -1), today_(today) {
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < s_.size(); ++i) {
      if (s_[i] == u'\\') {
        ++i;
      } else if (s_[i] == u'{') {
        open.push_back(i);
      } else if (s_[i] == u'}' && !open.empty()) {
        closer_[size_t(open.back())] = i;
        open.pop_back();
      }
    }
  }

  // Rewrites the range [from, to). Offsets are into the whole text, so closer_ serves nested
  // ranges too. constructAt returns the replacement and the offset to go on from; when it finds
  // nothing, the backslash is copied like other characters.
  QString convert(qsizetype from, qsizetype to, int depth) const {
    QString out;
    out.reserve(to - from);
    qsizetype i = from;
    while (i < to) {
      if (s_[i] == u'\\') {
        if (auto r = constructAt(i, from, to, depth)) {
          out += r->first;
          i = r->second;
          continue;
        }
      }
      out += s_[i];
      ++i;
    }
    return out;
  }

 private:
  struct Group {
    qsizetype open;
    qsizetype close;
  };

  qsizetype skipSpace(qsizetype p, qsizetype to) const {
    while (p < to && latexIsSpace(s_[p])) ++p;
    return p;
  }

  std::optional<Group> groupAt(qsizetype p, qsizetype to) const {
    if (p >= to || s_[p] != u'{') return std::nullopt;
    const qsizetype c = closer_[size_t(p)];
    if (c < 0 || c >= to) return std::nullopt;
    return Group{p, c};
  }

  bool commandAt(qsizetype pos, qsizetype to, QStringView name) const {
    // The strict comparison leaves room for the backslash as well as the name. What follows the
    // name is not looked at: \textbfx passes here and fails later, where groupAt wants "{" and
    // finds "x".
    return to - pos > name.size() && s_.mid(pos + 1, name.size()) == name;
  }

  QString inner(const Group& g, int depth) const { return convert(g.open + 1, g.close, depth + 1); }

  std::optional<std::pair<QString, qsizetype>> constructAt(qsizetype pos, qsizetype from, qsizetype to,
                                                           int depth) const {
    // A construct is converted only after its groups are known to be complete, so a failed try
    // costs no recursion. Past the depth limit the source is copied, commands included.
    if (depth >= kLatexInlineMaxDepth) return std::nullopt;
    if (commandAt(pos, to, u"href")) {
      const auto url = groupAt(skipSpace(pos + 5, to), to);
      if (url) {
        if (const auto label = groupAt(skipSpace(url->close + 1, to), to)) {
          const QString u = inner(*url, depth).trimmed();
          const QString l = inner(*label, depth).trimmed();
          // An empty address leaves the bare label, and an empty label shows the address as its
          // own text; otherwise \href{u}{l} becomes [l](u).
          if (u.isEmpty()) return std::pair{l, label->close + 1};
          return std::pair{u'[' + (l.isEmpty() ? u : l) + QStringLiteral("](") + u + u')', label->close + 1};
        }
      }
    }
    if (commandAt(pos, to, u"url")) {
      if (const auto g = groupAt(skipSpace(pos + 4, to), to)) {
        const QString u = inner(*g, depth).trimmed();
        if (u.isEmpty()) return std::pair{QString(), g->close + 1};
        return std::pair{u'[' + u + QStringLiteral("](") + u + u')', g->close + 1};
      }
    }
    {
      // The whole run of backslashes is skipped, so two of them before "today" give the date as
      // well. A name character right after the word, as in \todays, rules it out. An invalid date
      // would print as nothing; convertLatexDocumentRun swaps in the current one beforehand.
      qsizetype p = pos;
      while (p < to && s_[p] == u'\\') ++p;
      if (to - p >= 5 && s_.mid(p, 5) == u"today" && !(p + 5 < to && latexIsNameChar(s_[p + 5])))
        return std::pair{today_.toString(QStringLiteral("yyyy-MM-dd")), p + 5};
    }
    for (const LatexFormatting& f : kLatexFormattingCommands) {
      const QStringView name(f.command);
      if (!commandAt(pos, to, name)) continue;
      if (const auto g = groupAt(skipSpace(pos + 1 + name.size(), to), to)) {
        const QString marker = QString::fromUtf16(f.marker);
        return std::pair{marker + inner(*g, depth) + marker, g->close + 1};
      }
    }
    // Other commands are unwrapped only as the first thing in their range: "\foo{x} y" becomes "x
    // y", while "a \foo{x}" stays as it is. The content of a group is a range of its own, so
    // \textbf{\foo{x}} becomes "**x**".
    if (pos == from) {
      qsizetype p = pos + 1;
      while (p < to && latexIsNameChar(s_[p])) ++p;
      if (p > pos + 1) {
        if (p < to && s_[p] == u'*') ++p;
        if (const auto g = groupAt(skipSpace(p, to), to)) return std::pair{inner(*g, depth), g->close + 1};
      }
    }
    return std::nullopt;
  }

  QStringView s_;
  std::vector<qsizetype> closer_;
  QDate today_;
};

// The bracket group starting at `start`: its content and the closer's offset.
std::optional<std::pair<QString, qsizetype>> readBalancedGroup(QStringView text, qsizetype start, QChar open,
                                                               QChar close) {
  if (start >= text.size() || text[start] != open) return std::nullopt;
  // The first character is the opener, so depth is at least 1 from then on, and the closer that
  // meets it at 1 ends the group. Only the given pair of brackets is counted: "[a{]" read with "["
  // and "]" gives "a{".
  int depth = 0;
  for (qsizetype i = start; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\') {
      ++i;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return std::pair{text.mid(start + 1, i - start - 1).toString(), i};
      --depth;
    }
  }
  return std::nullopt;
}

// "\name{argument}" filling the whole line (a trailing comment allowed).
std::optional<QString> latexCommandArgument(QStringView line, QStringView name) {
  if (!line.startsWith(u'\\') || line.mid(1, name.size()) != name) return std::nullopt;
  qsizetype p = 1 + name.size();
  if (p < line.size() && line[p] == u'*') ++p;
  while (p < line.size() && latexIsSpace(line[p])) ++p;
  const auto g = readBalancedGroup(line, p, u'{', u'}');
  if (!g) return std::nullopt;
  const QStringView rest = line.mid(g->second + 1).trimmed();
  // Other text after the group refuses the line: "\section{A} text" is then no heading, and
  // convert passes it on to convertLatexInline, which gives "A text".
  if (!rest.isEmpty() && !rest.startsWith(u'%')) return std::nullopt;
  return g->first;
}

// The level is the number of "#" that convert writes: \subsection{Scope} becomes "### Scope".
// \part and \chapter share level 1, so the seven commands fit markdown's six levels.
std::optional<std::pair<int, QString>> parseLatexHeading(QStringView line) {
  static const std::array<std::pair<const char16_t*, int>, 7> levels = {{
      {u"part", 1},
      {u"chapter", 1},
      {u"section", 2},
      {u"subsection", 3},
      {u"subsubsection", 4},
      {u"paragraph", 5},
      {u"subparagraph", 6},
  }};
  for (const auto& [name, level] : levels)
    if (auto arg = latexCommandArgument(line, QStringView(name))) return std::pair{level, *arg};
  return std::nullopt;
}

struct LatexCommand {
  QString name;
  QStringList optionalArgs;
  QStringList requiredArgs;
  QString rest;
};

// Splits a line into command name, bracket groups and remaining text: "\foo[a]{b} c" gives foo,
// optional a, required b and the rest "c". The two kinds go to separate lists, so their order
// relative to each other is lost. An unclosed bracket ends the arguments and stays in `rest`.
std::optional<LatexCommand> parseLatexCommand(const QString& input) {
  static const QRegularExpression head(QStringLiteral("^\\\\([A-Za-z@]+)\\*?"));
  const QString line = input.trimmed();
  const auto m = head.match(line);
  if (!m.hasMatch()) return std::nullopt;
  LatexCommand cmd;
  cmd.name = m.captured(1);
  qsizetype p = m.capturedEnd(0);
  while (true) {
    while (p < line.size() && latexIsSpace(line[p])) ++p;
    if (p >= line.size()) break;
    const QChar c = line[p];
    if (c != u'[' && c != u'{') break;
    const auto g = readBalancedGroup(line, p, c, c == u'[' ? u']' : u'}');
    if (!g) break;
    (c == u'[' ? cmd.optionalArgs : cmd.requiredArgs) << g->first;
    p = g->second + 1;
  }
  cmd.rest = line.mid(p);
  return cmd;
}

// A line that is one unlisted command shows as its bold name and arguments.
std::optional<QString> commandLineText(const QString& line, QDate today) {
  // For these names the function returns nothing, and convert goes on to the inline conversion. An
  // empty string is a different answer: \newline and \linebreak return one, and it is emitted as a
  // blank line.
  static const QStringList silent = {
      QStringLiteral("begin"),         QStringLiteral("end"),           QStringLiteral("item"),
      QStringLiteral("documentclass"), QStringLiteral("usepackage"),    QStringLiteral("title"),
      QStringLiteral("author"),        QStringLiteral("date"),          QStringLiteral("maketitle"),
      QStringLiteral("part"),          QStringLiteral("chapter"),       QStringLiteral("section"),
      QStringLiteral("subsection"),    QStringLiteral("subsubsection"), QStringLiteral("paragraph"),
      QStringLiteral("subparagraph"),  QStringLiteral("label"),         QStringLiteral("pageref"),
      QStringLiteral("ref"),           QStringLiteral("cite")};
  const auto cmd = parseLatexCommand(line);
  if (!cmd || silent.contains(cmd->name)) return std::nullopt;
  if (cmd->name == u"newline" || cmd->name == u"linebreak") return QString();
  QStringList parts;
  // Optional arguments come first wherever they stood, so "\foo[a]{b} c" shows as "**foo**: a / b
  // / c".
  for (const QStringList* args : {&cmd->optionalArgs, &cmd->requiredArgs})
    for (const QString& a : *args) {
      const QString c = convertLatexInline(a, today).trimmed();
      if (!c.isEmpty()) parts << c;
    }
  const QString rest = cmd->rest.trimmed();
  if (!rest.isEmpty()) parts << convertLatexInline(rest, today);
  const QString bold = QStringLiteral("**") + cmd->name + QStringLiteral("**");
  return parts.isEmpty() ? bold : bold + QStringLiteral(": ") + parts.join(QStringLiteral(" / "));
}

// "$$" written on the line of a math environment's begin or end is dropped.
QString mergeDollarEnvironmentLines(const QString& line) {
  static const QRegularExpression begin =
      ecma::regularExpression(u"^(\\s*)\\$\\$\\s*\\\\+begin\\{([A-Za-z*]+)\\}(.*)$");
  QString out = line;
  // With "$$" in front, the line would miss beginRe in convert, which wants the backslash first,
  // and the environment would be read as prose.
  if (const auto m = begin.match(out); m.hasMatch() && mathEnvironmentNames().contains(m.captured(2)))
    out = m.captured(1) + QStringLiteral("\\begin{") + m.captured(2) + u'}' + m.captured(3);
  // "…\end{name} $$" read from the right, so that long lines cost one pass.
  qsizetype e = out.size();
  while (e > 0 && latexIsSpace(out[e - 1])) --e;
  if (e < 2 || out[e - 1] != u'$' || out[e - 2] != u'$') return out;
  e -= 2;
  while (e > 0 && latexIsSpace(out[e - 1])) --e;
  if (e < 1 || out[e - 1] != u'}') return out;
  const qsizetype nameEnd = e - 1;
  qsizetype nameStart = nameEnd;
  while (nameStart > 0 && (latexIsNameChar(out[nameStart - 1]) || out[nameStart - 1] == u'*') &&
         out[nameStart - 1] != u'@')
    --nameStart;
  if (nameStart == nameEnd || nameStart < 5 || out.mid(nameStart - 5, 5) != u"\\end{") return out;
  const QString name = out.mid(nameStart, nameEnd - nameStart);
  if (!mathEnvironmentNames().contains(name)) return out;
  // The "$$" and the blanks around it go. Left directly after the brace, it would keep endRe from
  // matching, and convert would count the environment as still open.
  return out.left(nameStart - 5) + QStringLiteral("\\end{") + name + u'}';
}

enum class LatexListKind { unordered, ordered, description };

// Blank lines are held back until a line with text follows, so runs of them shrink to one and none
// is left at the start or the end.
QString finishConvertedLines(const QStringList& lines) {
  QStringList out;
  bool blankPending = false;
  for (const QString& l : lines) {
    if (latexIsBlank(l)) {
      blankPending = !out.isEmpty();
      continue;
    }
    if (blankPending) out << QString();
    blankPending = false;
    out << l;
  }
  return out.join(u'\n');
}

}  // namespace

bool isLatexDocumentProse(QStringView text) {
  if (!text.contains(u'\\')) return false;
  // One backslash is enough: a run of them ends in one.
  static const QRegularExpression re(
      QStringLiteral("\\\\(?:documentclass\\b|usepackage\\b|begin\\{document\\}|end\\{document\\}|maketitle\\b|"
                     "title\\b|author\\b|date\\b)"));
  // The pattern reads code points (and refuses text that is no valid
  // UTF-16): text with surrogates keeps it, other text is read by hand.
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) return re.match(text).hasMatch();
  // A command word ends where no ASCII letter, digit or underscore follows
  // (the pattern's word boundary).
  const char16_t* const units = text.utf16();
  const qsizetype n = text.size();
  // `from` is the offset just after a backslash. The words tested below must stay the same as the
  // pattern's alternatives, or the answer would depend on whether the text has surrogates.
  // "\date{" counts, "\dated" does not.
  const auto at = [&](qsizetype from, std::u16string_view word, bool wordEnd) {
    if (n - from < qsizetype(word.size()) || std::u16string_view(units + from, word.size()) != word) return false;
    const qsizetype end = from + qsizetype(word.size());
    if (!wordEnd || end >= n) return true;
    const char16_t c = units[end];
    return !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_');
  };
  for (qsizetype i = 0; i + 1 < n; ++i) {
    if (units[i] != u'\\') continue;
    const qsizetype k = i + 1;
    switch (units[k]) {
      case u'a':
        if (at(k, u"author", true)) return true;
        break;
      case u'b':
        if (at(k, u"begin{document}", false)) return true;
        break;
      case u'd':
        if (at(k, u"documentclass", true) || at(k, u"date", true)) return true;
        break;
      case u'e':
        if (at(k, u"end{document}", false)) return true;
        break;
      case u'm':
        if (at(k, u"maketitle", true)) return true;
        break;
      case u't':
        if (at(k, u"title", true)) return true;
        break;
      case u'u':
        if (at(k, u"usepackage", true)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool isLatexDocumentFence(QStringView text) {
  if (!text.contains(u'\\')) return false;
  // Sectioning commands count here but not in isLatexDocumentProse, and they need their brace:
  // "\section{" and "\section*{" match, the bare word does not.
  static const QRegularExpression re(
      QStringLiteral("\\\\(?:documentclass\\b|usepackage\\b|begin\\{document\\}|end\\{document\\}|"
                     "(?:title|author|date|maketitle|tableofcontents)\\b|"
                     "(?:chapter|section|subsection|subsubsection|paragraph)\\*?\\{)"));
  return re.match(text).hasMatch();
}

QString stripDisplayMathWrapper(const QString& text) {
  QStringList lines = text.split(u'\n');
  qsizetype first = 0;
  while (first < lines.size() && latexIsBlank(lines[first])) ++first;
  if (first < lines.size()) {
    const QString& line = lines[first];
    qsizetype lead = 0;
    while (lead < line.size() && latexIsSpace(line[lead])) ++lead;
    if (QStringView(line).mid(lead).startsWith(u"$$")) {
      qsizetype p = lead + 2;
      if (p < line.size() && line[p] == u' ') ++p;
      const QString left = line.mid(p);
      // A line that held only "$$" is removed; one with more keeps the rest, so "$$ \title{A}"
      // leaves "\title{A}".
      if (left.isEmpty())
        lines.removeAt(first);
      else
        lines[first] = QString(lead, u' ') + left;
    }
  }
  qsizetype last = lines.size() - 1;
  while (last >= 0 && latexIsBlank(lines[last])) --last;
  if (last >= 0 && lines[last].trimmed() == u"$$") lines.removeAt(last);
  return lines.join(u'\n').trimmed();
}

QString convertLatexInline(const QString& text, QDate today) {
  return LatexInline(text, today).convert(0, text.size(), 0);
}

QString convertLatexDocumentRun(const QString& run, QDate today) {
  if (!isLatexDocumentProse(run)) return run;
  const QString converted = LatexDocumentConverter::shared().convert(stripDisplayMathWrapper(run.trimmed()),
                                                                     today.isValid() ? today : QDate::currentDate());
  // A document that yields nothing, such as a lone \documentclass{article} line, is shown as it
  // was written.
  if (converted.trimmed().isEmpty()) return run;
  // The run's own line breaks at either end stay, so that a fence or a
  // link after it still starts on its own line.
  qsizetype lead = 0, trail = 0;
  // Only line feeds are counted; other blanks at the ends are dropped. The run holds a backslash,
  // so the two loops cannot count the same character. "\n\n\title{A}\n\maketitle\n" becomes "\n\n#
  // A\n".
  for (qsizetype i = 0; i < run.size() && latexIsSpace(run[i]); ++i) lead += run[i] == u'\n';
  for (qsizetype i = run.size() - 1; i >= 0 && latexIsSpace(run[i]); --i) trail += run[i] == u'\n';
  return QString(lead, u'\n') + converted + QString(trail, u'\n');
}

const LatexDocumentConverter& LatexDocumentConverter::shared() {
  // convert keeps its state in locals, so one constant instance can be shared.
  static const LatexDocumentConverter instance;
  return instance;
}

QString LatexDocumentConverter::convert(const QString& text, QDate today) const {
  if (text.isEmpty()) return {};
  // Two or more backslashes before a command are cut to one, so that the patterns and helpers
  // wanting a single one can match: "\\section{A}" is read as "\section{A}".
  static const QRegularExpression collapseLead = ecma::regularExpression(u"^(\\s*)\\\\{2,}(?=[A-Za-z\\[\\]])");
  static const QRegularExpression collapseDollar = ecma::regularExpression(u"^(\\s*\\$\\$\\s*)\\\\{2,}(?=[A-Za-z])");
  static const QRegularExpression beginRe = ecma::regularExpression(u"^\\\\+begin\\{([A-Za-z*]+)\\}(?:\\s+.*)?$");
  static const QRegularExpression endRe = ecma::regularExpression(u"^\\\\+end\\{([A-Za-z*]+)\\}(?:\\s+.*)?$");
  static const std::array<QRegularExpression, 3> preamble = {
      ecma::regularExpression(u"^\\\\documentclass(?:\\[[^\\]]*\\])?\\{[^}]+\\}(?:\\s*%.*)?\\s*$"),
      ecma::regularExpression(u"^\\\\usepackage(?:\\[[^\\]]*\\])?\\{[^}]+\\}(?:\\s*%.*)?\\s*$"),
      ecma::regularExpression(u"^\\\\(?:begin|end)\\{document\\}(?:\\s*%.*)?\\s*$"),
  };
  static const QRegularExpression maketitle = ecma::regularExpression(u"^\\\\maketitle(?:\\s*%.*)?\\s*$");
  static const QRegularExpression toc = ecma::regularExpression(u"^\\\\tableofcontents(?:\\s*%.*)?\\s*$");
  // Group 1 is the bracketed term and group 2 the text: "\item[Key] value" gives "Key" and
  // "value". A bare \item matches with both empty.
  static const QRegularExpression itemRe = ecma::regularExpression(u"^\\\\item(?:\\s*\\[([^\\]]+)\\])?(?:\\s+(.*))?$");

  QStringList out;
  int quoteDepth = 0;
  std::vector<LatexListKind> lists;
  // `inDollar`, `inBracket` and `mathEnvs` below say that display math is open. `skipDollar` says
  // that a "$$%" line was taken as a comment, so the next lone "$$" goes too.
  bool inDollar = false, inBracket = false, skipDollar = false;
  int mathEnvs = 0;
  // Filled by \title, \author and \date and printed by \maketitle, so they show only when they
  // come before it; a repeated one replaces the earlier.
  std::optional<QString> title, author, date;

  // The only writer of `out`, so quote markers land in front of list indents and math lines alike.
  // Blank lines get no marker.
  auto emitLine = [&](const QString& line) {
    if (latexIsBlank(line))
      out << QString();
    else if (quoteDepth > 0)
      out << QStringLiteral("> ").repeated(std::min<qsizetype>(quoteDepth, kLatexMaxNesting)) + line;
    else
      out << line;
  };

  for (QString line : text.split(u'\n')) {
    if (auto m = collapseLead.match(line); m.hasMatch()) line.replace(0, m.capturedLength(0), m.captured(1) + u'\\');
    if (auto m = collapseDollar.match(line); m.hasMatch()) line.replace(0, m.capturedLength(0), m.captured(1) + u'\\');
    line = mergeDollarEnvironmentLines(line);
    const QString key = line.trimmed();

    const auto bm = beginRe.match(key);
    const auto em = endRe.match(key);
    const QString beginName = bm.hasMatch() ? bm.captured(1) : QString();
    const QString endName = em.hasMatch() ? em.captured(1) : QString();
    const bool mathBegin = !beginName.isEmpty() && mathEnvironmentNames().contains(beginName);
    const bool mathEnd = !endName.isEmpty() && mathEnvironmentNames().contains(endName);
    const bool openBracket = key == u"\\[";
    const bool closeBracket = key == u"\\]";
    const bool dollar = key == u"$$";

    // This must come before the math test, where the lone "$$" would open a formula and the lines
    // after it would be copied unconverted.
    if (skipDollar && dollar) {
      skipDollar = false;
      continue;
    }
    // The flags change after the line is written, so opening and closing lines pass through with
    // the formula between them. Nested environments are counted: begin, begin, end, end takes
    // mathEnvs through 1, 2, 1, 0, and conversion resumes at 0.
    if (inDollar || inBracket || mathEnvs > 0 || mathBegin || openBracket || closeBracket || dollar) {
      emitLine(line);
      if (dollar) inDollar = !inDollar;
      if (openBracket) inBracket = true;
      if (closeBracket) inBracket = false;
      if (mathBegin) ++mathEnvs;
      if (mathEnd && mathEnvs > 0) --mathEnvs;
      continue;
    }
    if (key.isEmpty()) {
      emitLine(QString());
      continue;
    }
    if (key.startsWith(QStringLiteral("$$%"))) {
      QString rest = latexTrimStart(QStringView(key).mid(2));
      if (rest.startsWith(u'%')) rest = latexTrimStart(QStringView(rest).mid(1));
      if (!rest.isEmpty()) emitLine(rest);
      skipDollar = true;
      continue;
    }
    // A comment line is shown without its first "%": "% note" becomes "note". An empty one leaves
    // not even a blank line.
    if (key.startsWith(u'%')) {
      const QString rest = latexTrimStart(QStringView(key).mid(1));
      if (!rest.isEmpty()) emitLine(rest);
      continue;
    }
    if (std::any_of(preamble.begin(), preamble.end(), [&](const auto& re) { return re.match(key).hasMatch(); }))
      continue;
    if (auto a = latexCommandArgument(key, u"title")) {
      title = convertLatexInline(*a, today);
      continue;
    }
    if (auto a = latexCommandArgument(key, u"author")) {
      author = convertLatexInline(*a, today);
      continue;
    }
    if (auto a = latexCommandArgument(key, u"date")) {
      date = convertLatexInline(*a, today);
      continue;
    }
    if (maketitle.match(key).hasMatch()) {
      if (title && !latexIsBlank(*title)) emitLine(QStringLiteral("# ") + title->trimmed());
      QStringList byline;
      for (const auto* v : {&author, &date})
        if (*v && !latexIsBlank(**v)) byline << (*v)->trimmed();
      if (!byline.isEmpty()) emitLine(QStringLiteral("> ") + byline.join(QStringLiteral(" \u00B7 ")));
      continue;
    }
    if (beginName == u"itemize" || beginName == u"enumerate" || beginName == u"description") {
      lists.push_back(beginName == u"itemize"     ? LatexListKind::unordered
                      : beginName == u"enumerate" ? LatexListKind::ordered
                                                  : LatexListKind::description);
      continue;
    }
    if (beginName == u"quote" || beginName == u"quotation") {
      ++quoteDepth;
      continue;
    }
    if (endName == u"itemize" || endName == u"enumerate" || endName == u"description") {
      // The end closes the innermost list whatever its kind; one without an open list is dropped.
      if (!lists.empty()) lists.pop_back();
      continue;
    }
    if (endName == u"quote" || endName == u"quotation") {
      if (quoteDepth > 0) --quoteDepth;
      continue;
    }
    static const QStringList aligning = {QStringLiteral("center"), QStringLiteral("flushleft"),
                                         QStringLiteral("flushright")};
    if (aligning.contains(beginName) || aligning.contains(endName)) continue;

    // Headings are tried before list items, so a heading inside a list is written without indent.
    if (auto h = parseLatexHeading(key)) {
      emitLine(QStringLiteral("#").repeated(h->first) + u' ' + convertLatexInline(h->second, today));
      continue;
    }
    if (!lists.empty()) {
      if (const auto im = itemRe.match(key); im.hasMatch()) {
        // The outermost list has no indent, and two open lists give one step of two spaces.
        // `lists` is not empty here, so the count cannot fall below 0.
        const QString indent =
            QStringLiteral("  ").repeated(std::min<qsizetype>(qsizetype(lists.size()), kLatexMaxNesting) - 1);
        const QString body = convertLatexInline(im.captured(2).trimmed(), today);
        switch (lists.back()) {
          case LatexListKind::description: {
            const QString term = im.captured(1).trimmed();
            if (!term.isEmpty())
              emitLine(indent + QStringLiteral("- **") + term + QStringLiteral("**") +
                       (body.isEmpty() ? QString() : QStringLiteral(": ") + body));
            else
              emitLine(indent + (body.isEmpty() ? QStringLiteral("-") : QStringLiteral("- ") + body));
            break;
          }
          case LatexListKind::ordered:
            // Items are all written as "1."; markdown numbers an ordered list on from its first
            // item, so it still shows 1, 2, 3.
            emitLine(indent + (body.isEmpty() ? QStringLiteral("1.") : QStringLiteral("1. ") + body));
            break;
          case LatexListKind::unordered:
            emitLine(indent + (body.isEmpty() ? QStringLiteral("-") : QStringLiteral("- ") + body));
            break;
        }
        continue;
      }
      // Other text in a list is indented one step more than its item, two spaces under "- ", and
      // so continues that item. `key` is used rather than `line` so that the source's own indent
      // does not add to it.
      emitLine(QStringLiteral("  ").repeated(std::min<qsizetype>(qsizetype(lists.size()), kLatexMaxNesting)) +
               convertLatexInline(key, today));
      continue;
    }
    // Must precede commandLineText, which would show the command as "**tableofcontents**". Only
    // the heading is written, with no list of sections.
    if (toc.match(key).hasMatch()) {
      emitLine(QStringLiteral("## \u76EE\u5F55"));
      continue;
    }
    if (auto c = commandLineText(key, today)) {
      emitLine(*c);
      continue;
    }
    // `line` keeps its indent here, so LatexInline's rule for a leading command applies only when
    // the line starts with the backslash.
    emitLine(convertLatexInline(line, today));
  }
  return finishConvertedLines(out);
}

}  // namespace nolu
