/*
 * Extends the Markdown parser with display and inline math, TeX environments, tables indented like
 * code, audio and video tags, and bold text in quotes. A block syntax's open() inspects the
 * starting line and returns null or an open block that already holds that line's content; the
 * block's take() then gets the following lines until it refuses one or reports the last, and
 * finish() turns what was gathered into nodes. Inline syntaxes match at one position and return
 * their nodes with the length consumed. Block and inline media tags share matchMediaTag and the
 * element builders, so both forms give the same elements.
 */
#include "ChatMarkdownSyntaxes.h"

#include <QRegularExpression>

#include "markdown/parser/BlockParser.h"

namespace nolu {
namespace {

using markdown::BlockStart;
using markdown::InlineMatch;
using markdown::InlineSubject;
using markdown::MdNode;
using markdown::OpenBlockSyntax;

// ECMAScript's \s.
bool isEcmaSpace(QChar c) {
  // QChar::isSpace differs from the ECMAScript set in two places: it accepts U+0085, which is
  // ruled out here, and rejects U+FEFF, which is let in.
  const char16_t u = c.unicode();
  if (u == 0x85) return false;
  return u == 0xFEFF || c.isSpace();
}

// The result is a view into s and must not outlive it. Text made of white space alone gives an
// empty view, since the second loop stops at a.
QStringView ecmaTrimmed(QStringView s) {
  qsizetype a = 0, b = s.size();
  while (a < b && isEcmaSpace(s[a])) ++a;
  while (b > a && isEcmaSpace(s[b - 1])) --b;
  return s.mid(a, b - a);
}

QStringView trimEnd(QStringView s) {
  qsizetype b = s.size();
  while (b > 0 && isEcmaSpace(s[b - 1])) --b;
  return s.left(b);
}

QStringView trimStart(QStringView s) {
  qsizetype a = 0;
  while (a < s.size() && isEcmaSpace(s[a])) ++a;
  return s.mid(a);
}

// Plays the part of \w behind the "\b" in the tag patterns. It is limited to ASCII, so a letter
// such as "é" ends a tag name instead of continuing it.
bool isWordChar(QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_'); }

MdNode textElement(const QString& tag, const QString& text) {
  MdNode n = MdNode::element(tag);
  n.children.push_back(MdNode::textNode(text));
  return n;
}

MdNode mathElement(const QString& tag, const QString& tex) {
  MdNode n = textElement(tag, tex);
  n.setAttr(QStringLiteral("tex"), tex);
  return n;
}

// ---- Display math -------------------------------------------------------

bool isBareDollar(QStringView line) { return ecmaTrimmed(line) == u"$$"; }
bool isBareBracketOpen(QStringView line) { return ecmaTrimmed(line) == u"\\["; }
bool isBareBracketClose(QStringView line) { return ecmaTrimmed(line) == u"\\]"; }
// "^(.*)\$\$\s*$"
bool isDollarCloser(QStringView line) { return trimEnd(line).endsWith(u"$$"); }

// Gathers the TeX between display math delimiters. The form decides what closes the block:
// WithText ends at a line whose end is "$$", the two bare forms need a line holding nothing but
// the closer, and Done refuses further lines because the opening line was already complete.
class OpenDisplayMath final : public OpenBlockSyntax {
 public:
  enum class Form { Done, WithText, BareDollar, BareBracket };
  OpenDisplayMath(Form form, QString buffer) : form_(form), buffer_(std::move(buffer)) {}

  Take take(QStringView line) override {
    switch (form_) {
      case Form::Done:
        return Take::Refuse;
      case Form::WithText:
        if (isDollarCloser(line)) {
          // For "y = 2 $$" the trailing white space goes first, then the two dollars, then the
          // blank before them, which leaves "y = 2". A closer with nothing in front of it adds no
          // line.
          const QStringView head = trimEnd(trimEnd(line).chopped(2));
          if (!head.isEmpty()) append(head);
          form_ = Form::Done;
          return Take::LastLine;
        }
        append(line);
        return Take::Line;
      case Form::BareDollar:
      case Form::BareBracket:
        if (form_ == Form::BareDollar ? isBareDollar(line) : isBareBracketClose(line)) {
          form_ = Form::Done;
          return Take::LastLine;
        }
        if (bareLines_++ > 0) buffer_ += u'\n';
        buffer_ += line;
        return Take::Line;
    }
    return Take::Refuse;
  }

  std::vector<MdNode> finish() override {
    std::vector<MdNode> out;
    const QString tex = ecmaTrimmed(buffer_).toString();
    // A multi-line block with blank content yields no node, so it disappears from the output. The
    // one-line form yields a node even then: "$$ $$" becomes an element with empty TeX.
    if (oneLine_ || !tex.isEmpty()) out.push_back(buildLatexBlockElement(tex));
    return out;
  }

  void markOneLine() { oneLine_ = true; }

 private:
  void append(QStringView s) {
    if (!buffer_.isEmpty()) buffer_ += u'\n';
    buffer_ += s;
  }
  Form form_;
  QString buffer_;
  int bareLines_ = 0;
  bool oneLine_ = false;
};

class DisplayMathBlockSyntax final : public markdown::BlockSyntax {
 public:
  QStringView openers() const override { return u"$\\"; }
  std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const override {
    const QStringView line = start.line();
    const QStringView t = trimStart(line);
    if (!t.startsWith(u"$$") && !t.startsWith(u"\\[")) return nullptr;
    // One-line forms: "$$ x $$" and "\[ x \]".
    const QStringView body = trimEnd(t);
    // Five characters are the least that hold two delimiters and some content. The bound also
    // stops the opening and closing test from sharing characters, as both would succeed on "$$$".
    if (body.size() >= 5 && body.startsWith(u"$$") && body.endsWith(u"$$")) {
      auto m = oneLine(body, u"$$", u"$$");
      if (m) return m;
    }
    if (body.size() >= 5 && body.startsWith(u"\\[") && body.endsWith(u"\\]")) {
      auto m = oneLine(body, u"\\[", u"\\]");
      if (m) return m;
    }
    // A line that starts with "$$" but does not close itself needs a closer further down. Without
    // that look-ahead an unmatched "$$" would swallow the lines after it; with it, the line is
    // left to other syntaxes. The same rule guards the two bare forms below.
    if (t.startsWith(u"$$") && t.size() > 2) {
      if (!start.laterLineMatches(QStringLiteral("math:dollar-closer"), isDollarCloser)) return nullptr;
      return std::make_unique<OpenDisplayMath>(OpenDisplayMath::Form::WithText, trimEnd(t.mid(2)).toString());
    }
    if (isBareDollar(line)) {
      if (!start.laterLineMatches(QStringLiteral("math:bare-dollar"), isBareDollar)) return nullptr;
      return std::make_unique<OpenDisplayMath>(OpenDisplayMath::Form::BareDollar, QString());
    }
    if (isBareBracketOpen(line)) {
      if (!start.laterLineMatches(QStringLiteral("math:bracket-close"), isBareBracketClose)) return nullptr;
      return std::make_unique<OpenDisplayMath>(OpenDisplayMath::Form::BareBracket, QString());
    }
    return nullptr;
  }

 private:
  // "^\s*\$\$(.+?)\$\$\s*$": the lazy group takes at least one character.
  static std::unique_ptr<OpenBlockSyntax> oneLine(QStringView body, QStringView open, QStringView close) {
    // For "$$x$$" this is one character from index 2. The content may hold the delimiter itself:
    // "$$a$$b$$" gives "a$$b", since the closer is taken from the end of the line.
    const QStringView inner = body.mid(open.size(), body.size() - open.size() - close.size());
    if (inner.isEmpty()) return nullptr;
    for (QChar c : inner)
      if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) return nullptr;
    auto block = std::make_unique<OpenDisplayMath>(OpenDisplayMath::Form::Done, inner.toString());
    block->markOneLine();
    return block;
  }
};

// ---- TeX environments ---------------------------------------------------

class OpenEnvironment final : public OpenBlockSyntax {
 public:
  // Unlike display math, the buffer keeps the "\begin" and "\end" lines, because the environment
  // is part of the TeX. With done set, the first line already holds the end and take() refuses
  // what follows.
  OpenEnvironment(QString end, QString firstLine, bool done)
      : end_(std::move(end)), buffer_(std::move(firstLine)), done_(done) {}
  Take take(QStringView line) override {
    if (done_) return Take::Refuse;
    buffer_ += u'\n';
    buffer_ += line;
    if (line.contains(end_)) {
      done_ = true;
      return Take::LastLine;
    }
    return Take::Line;
  }
  std::vector<MdNode> finish() override {
    std::vector<MdNode> out;
    out.push_back(buildLatexBlockElement(ecmaTrimmed(buffer_).toString()));
    return out;
  }

 private:
  QString end_;
  QString buffer_;
  bool done_;
};

class LatexEnvironmentBlockSyntax final : public markdown::BlockSyntax {
 public:
  QStringView openers() const override { return u"\\"; }
  std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const override {
    const QStringView line = start.line();
    const QStringView t = trimStart(line);
    if (!t.startsWith(u"\\begin{")) return nullptr;
    // The name starts at index 7, right after "\begin{", and may hold ASCII letters and "*". An
    // empty name, or one not followed by "}", is refused, and so is a name outside
    // mathEnvironmentNames, such as "itemize".
    qsizetype i = 7;
    while (i < t.size() && ((t[i].unicode() < 128 && t[i].isLetter()) || t[i] == u'*')) ++i;
    if (i == 7 || i >= t.size() || t[i] != u'}') return nullptr;
    const QString name = t.mid(7, i - 7).toString();
    if (!mathEnvironmentNames().contains(name)) return nullptr;
    const QString end = QStringLiteral("\\end{") + name + u'}';
    // The search starts behind the opening brace pair, but the block gets the whole line; finish()
    // trims its outer white space.
    if (t.mid(i + 1).contains(end)) return std::make_unique<OpenEnvironment>(end, line.toString(), true);
    const auto hasEnd = [end](QStringView l) { return l.contains(end); };
    if (!start.laterLineMatches(QStringLiteral("env:") + name, hasEnd)) return nullptr;
    return std::make_unique<OpenEnvironment>(end, line.toString(), false);
  }
};

// ---- Indented tables ------------------------------------------------------

int leadingSpaces(QStringView s) {
  int n = 0;
  while (n < s.size() && s[n] == u' ') ++n;
  return n;
}

// open() has already read the delimiter row for the alignments, so the first line that take() gets
// is that row and is consumed without becoming data. Later rows need a pipe but no indentation; a
// blank or pipeless line ends the table and is left to the parser.
class OpenIndentedTable final : public OpenBlockSyntax {
 public:
  OpenIndentedTable(std::vector<QString> header, std::vector<QString> aligns)
      : header_(std::move(header)), aligns_(std::move(aligns)) {}
  Take take(QStringView line) override {
    if (!delimiterSeen_) {
      delimiterSeen_ = true;
      return Take::Line;
    }
    if (ecmaTrimmed(line).isEmpty() || !line.contains(u'|')) return Take::Refuse;
    rows_.push_back(markdown::splitTableRow(line));
    return Take::Line;
  }
  std::vector<MdNode> finish() override {
    std::vector<MdNode> out;
    out.push_back(markdown::buildTableElement(header_, aligns_, rows_));
    return out;
  }

 private:
  std::vector<QString> header_, aligns_;
  std::vector<std::vector<QString>> rows_;
  bool delimiterSeen_ = false;
};

class IndentedTableSyntax final : public markdown::BlockSyntax {
 public:
  std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const override {
    const QStringView line = start.line();
    // Four leading spaces would make these lines indented code in standard Markdown. They count as
    // a table when the header and the next line are both indented that far, both contain a pipe,
    // and the next line parses as a delimiter row. Tabs do not count as indentation here.
    if (leadingSpaces(line) < 4 || !line.contains(u'|') || !start.hasNextLine()) return nullptr;
    const QStringView next = start.nextLine();
    if (leadingSpaces(next) < 4 || !next.contains(u'|')) return nullptr;
    auto aligns = markdown::tableDelimiterAligns(next.trimmed());
    if (!aligns) return nullptr;
    std::vector<QString> header = markdown::splitTableRow(line);
    // The delimiter row sets the number of columns: with two delimiters a header of three cells
    // loses the last one, and a header of one cell gains an empty one.
    header.resize(aligns->size());
    return std::make_unique<OpenIndentedTable>(std::move(header), std::move(*aligns));
  }
};

// ---- Audio and video tags ---------------------------------------------------

qsizetype indexOfTagClose(QStringView s, QStringView tag, qsizetype from) {
  // "</tag\s*>"
  for (qsizetype i = s.indexOf(u"</", from); i >= 0; i = s.indexOf(u"</", i + 2)) {
    // Finds the index of the "</", or -1. White space is allowed before the ">", so "</audio >"
    // matches, while "</audiox>" does not and the search goes on behind it.
    if (s.mid(i + 2, tag.size()).compare(tag, Qt::CaseInsensitive) != 0) continue;
    qsizetype j = i + 2 + tag.size();
    while (j < s.size() && isEcmaSpace(s[j])) ++j;
    if (j < s.size() && s[j] == u'>') return i;
  }
  return -1;
}

// Collects raw lines and leaves the parsing to finish(), because a tag's attributes may be spread
// over several lines. The constructor adds the opening line through add(), so done_ can be set
// before take() is first called.
class OpenMediaBlock final : public OpenBlockSyntax {
 public:
  OpenMediaBlock(QString tag, QString first) : tag_(std::move(tag)) { add(first); }
  Take take(QStringView line) override {
    if (done_) return Take::Refuse;
    // Nothing looks ahead for a closing tag, so a blank line is what ends an element left open. It
    // is refused, not consumed.
    if (ecmaTrimmed(line).isEmpty()) return Take::Refuse;
    add(line);
    return done_ ? Take::LastLine : Take::Line;
  }
  std::vector<MdNode> finish() override {
    std::vector<MdNode> out;
    const qsizetype at = collected_.indexOf(QStringLiteral("<") + tag_, 0, Qt::CaseInsensitive);
    std::optional<MediaTagMatch> m;
    for (qsizetype i = at; i >= 0 && !m; i = collected_.indexOf(QStringLiteral("<") + tag_, i + 1, Qt::CaseInsensitive))
      m = matchMediaTag(collected_, i, tag_);
    // Without a complete tag, for example "<audio src=" with no ">" before the blank line, the
    // text is kept as a plain paragraph instead of being lost.
    if (!m) {
      out.push_back(textElement(QStringLiteral("p"), ecmaTrimmed(collected_).toString()));
      return out;
    }
    const QString body = m->body.value_or(QString());
    out.push_back(tag_ == u"audio" ? buildChatAudioElement(body, m->attributes)
                                   : buildChatVideoElement(body, m->attributes));
    return out;
  }

 private:
  void add(QStringView line) {
    collected_ += line;
    collected_ += u'\n';
    if (indexOfTagClose(line, tag_, 0) >= 0) done_ = true;
    // "<tag\b[^>]*/>"
    const qsizetype open = line.indexOf(QStringLiteral("<") + tag_, 0, Qt::CaseInsensitive);
    // A self-closing tag ends the block at once. In "<audio/>" the ">" follows a "/" and the
    // character after the name is no word character, so done_ is set. This needs the whole tag on
    // one line.
    if (open >= 0) {
      const qsizetype gt = line.indexOf(u'>', open);
      if (gt > 0 && line[gt - 1] == u'/' &&
          !isWordChar(line.mid(open + 1 + tag_.size(), 1).isEmpty() ? QChar(u' ') : line[open + 1 + tag_.size()]))
        done_ = true;
    }
  }
  QString tag_;
  QString collected_;
  bool done_ = false;
};

class MediaTagBlockSyntax final : public markdown::BlockSyntax {
 public:
  explicit MediaTagBlockSyntax(QString tag) : tag_(std::move(tag)) {}
  QStringView openers() const override { return u"<"; }
  std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const override {
    const QStringView t = trimStart(start.line());
    if (!t.startsWith(u'<') || t.mid(1, tag_.size()).compare(tag_, Qt::CaseInsensitive) != 0) return nullptr;
    // The name must end here, so "<audiobook>" is not taken for audio. A line that stops right
    // after "<audio" is accepted, as its attributes may follow on the next lines.
    if (t.size() > tag_.size() + 1 && isWordChar(t[tag_.size() + 1])) return nullptr;
    return std::make_unique<OpenMediaBlock>(tag_, start.line().toString());
  }

 private:
  QString tag_;
};

// ---- Inline syntaxes ------------------------------------------------------

bool isLineTerminator(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }

class InlineLatexSyntax final : public markdown::InlineSyntax {
 public:
  QString triggers() const override { return QStringLiteral("\\$"); }
  std::optional<InlineMatch> match(const InlineSubject& subject, qsizetype pos) const override {
    const QStringView s = subject.text();
    // Handles "\(" and "\[", which take two characters. With at least one character of content the
    // closer cannot start before pos + 3: for "\(x\)" at 0 it is found at 3, the content is "x"
    // and the length 5.
    if (s[pos] == u'\\') {
      if (pos + 1 >= s.size()) return std::nullopt;
      const QChar kind = s[pos + 1];
      if (kind != u'[' && kind != u'(') return std::nullopt;
      const QString close = kind == u'[' ? QStringLiteral("\\]") : QStringLiteral("\\)");
      // ".+?": at least one character, none a line terminator.
      const qsizetype end = subject.nextIndexOf(close, pos + 3);
      if (end < 0) return std::nullopt;
      const qsizetype nl = subject.nextIndexOf(QStringLiteral("\n"), pos + 2);
      if (nl >= 0 && nl < end) return std::nullopt;
      const QStringView inner = s.mid(pos + 2, end - pos - 2);
      for (QChar c : inner)
        if (isLineTerminator(c)) return std::nullopt;
      return make(kind == u'[' ? QStringLiteral("latex-block") : QStringLiteral("latex-inline"), inner, end + 2 - pos);
    }
    // "$$([^$]+?)$$"
    if (pos + 1 < s.size() && s[pos + 1] == u'$') {
      // The first "$" after the opener must begin the closer, so "$$a$b$$" is refused. The
      // comparison with pos + 2 rejects both empty content and a missing "$" (-1). For "$$x$$" at
      // 0 next is 3 and the length 5.
      const qsizetype next = subject.nextIndexOf(QStringLiteral("$"), pos + 2);
      if (next > pos + 2 && next + 1 < s.size() && s[next + 1] == u'$')
        return make(QStringLiteral("latex-block"), s.mid(pos + 2, next - pos - 2), next + 2 - pos);
      return std::nullopt;
    }
    // "$x$" forms: content without "$", not starting or ending with white
    // space, closing "$" not followed by a digit or "$".
    const qsizetype next = subject.nextIndexOf(QStringLiteral("$"), pos + 1);
    // Covers -1 as well, and guarantees that inner is not empty before front() and back() are
    // read.
    if (next <= pos + 1) return std::nullopt;
    const QStringView inner = s.mid(pos + 1, next - pos - 1);
    // This check and the next keep prices out of math: in "$5 and $6" the content "5 and " ends
    // with a blank, and in "$5,$6" the closing "$" is followed by a digit.
    if (isEcmaSpace(inner.front()) || isEcmaSpace(inner.back())) return std::nullopt;
    if (next + 1 < s.size() && (s[next + 1] == u'$' || (s[next + 1] >= u'0' && s[next + 1] <= u'9')))
      return std::nullopt;
    return make(QStringLiteral("latex-inline"), inner, next + 1 - pos);
  }

 private:
  static InlineMatch make(const QString& tag, QStringView inner, qsizetype length) {
    InlineMatch m;
    m.length = length;
    m.nodes.push_back(mathElement(tag, ecmaTrimmed(inner).toString()));
    return m;
  }
};

class MediaTagInlineSyntax final : public markdown::InlineSyntax {
 public:
  explicit MediaTagInlineSyntax(QString tag) : tag_(std::move(tag)) {}
  QString triggers() const override { return QStringLiteral("<"); }
  std::optional<InlineMatch> match(const InlineSubject& subject, qsizetype pos) const override {
    auto m = matchMediaTag(subject.text(), pos, tag_);
    if (!m) return std::nullopt;
    InlineMatch out;
    out.length = m->length;
    const QString body = m->body.value_or(QString());
    out.nodes.push_back(tag_ == u"audio" ? buildChatAudioElement(body, m->attributes)
                                         : buildChatVideoElement(body, m->attributes));
    return out;
  }

 private:
  QString tag_;
};

// Standard Markdown does not let "**" close when it follows punctuation and a letter comes right
// after it, so **"hi"**there would show its asterisks. This syntax handles that case for straight
// and curly quotes.
class QuotedStrongSyntax final : public markdown::InlineSyntax {
 public:
  QString triggers() const override { return QStringLiteral("*"); }
  std::optional<InlineMatch> match(const InlineSubject& subject, qsizetype pos) const override {
    const QStringView s = subject.text();
    if (pos + 2 >= s.size() || s[pos + 1] != u'*') return std::nullopt;
    const QChar open = s[pos + 2];
    QChar close;
    if (open == u'"' || open == u'\'')
      close = open;
    else if (open == QChar(0x201C))
      close = QChar(0x201D);
    else if (open == QChar(0x2018))
      close = QChar(0x2019);
    else
      return std::nullopt;
    const qsizetype end = subject.nextIndexOf(QString(close), pos + 3);
    if (end <= pos + 3) return std::nullopt;
    const qsizetype nl = subject.nextIndexOf(QStringLiteral("\n"), pos + 3);
    if (nl >= 0 && nl < end) return std::nullopt;
    // Both asterisks must follow the closing quote, and a character other than white space must
    // follow them. At the end of the text or before a blank there is no match, and the standard
    // rule for "**" can apply.
    if (end + 3 >= s.size() || s[end + 1] != u'*' || s[end + 2] != u'*' || isEcmaSpace(s[end + 3])) return std::nullopt;
    InlineMatch m;
    m.length = end + 3 - pos;
    // The quotes stay in the bold text. In **"hi"**x the opening quote is at 2 and end is 5, so
    // four characters from index 2 are kept and the length is 8. The content goes in as plain
    // text, with no markup inside it parsed.
    m.nodes.push_back(textElement(QStringLiteral("strong"), s.mid(pos + 2, end + 1 - pos - 2).toString()));
    return m;
  }
};

}  // namespace

// Names are compared exactly, case included: "bmatrix" and "Bmatrix" are separate entries, as are
// the starred forms.
const QStringList& mathEnvironmentNames() {
  static const QStringList names = {
      QStringLiteral("equation"),  QStringLiteral("equation*"),  QStringLiteral("align"),    QStringLiteral("align*"),
      QStringLiteral("aligned"),   QStringLiteral("gather"),     QStringLiteral("gather*"),  QStringLiteral("multline"),
      QStringLiteral("multline*"), QStringLiteral("flalign"),    QStringLiteral("flalign*"), QStringLiteral("alignat"),
      QStringLiteral("alignat*"),  QStringLiteral("split"),      QStringLiteral("cases"),    QStringLiteral("matrix"),
      QStringLiteral("pmatrix"),   QStringLiteral("bmatrix"),    QStringLiteral("Bmatrix"),  QStringLiteral("vmatrix"),
      QStringLiteral("Vmatrix"),   QStringLiteral("smallmatrix")};
  return names;
}

const markdown::MarkdownExtensions& chatMarkdownExtensionSet() {
  // Built once on first use and then shared. The syntax objects keep no state between matches;
  // what a block gathers lives in the object that open() returns.
  static const markdown::MarkdownExtensions set = [] {
    markdown::MarkdownExtensions e;
    e.blockSyntaxes.push_back(std::make_shared<MediaTagBlockSyntax>(QStringLiteral("audio")));
    e.blockSyntaxes.push_back(std::make_shared<MediaTagBlockSyntax>(QStringLiteral("video")));
    e.blockSyntaxes.push_back(std::make_shared<DisplayMathBlockSyntax>());
    e.blockSyntaxes.push_back(std::make_shared<LatexEnvironmentBlockSyntax>());
    e.blockSyntaxes.push_back(std::make_shared<IndentedTableSyntax>());
    e.inlineSyntaxes.push_back(std::make_shared<InlineLatexSyntax>());
    e.inlineSyntaxes.push_back(std::make_shared<MediaTagInlineSyntax>(QStringLiteral("audio")));
    e.inlineSyntaxes.push_back(std::make_shared<MediaTagInlineSyntax>(QStringLiteral("video")));
    e.inlineSyntaxes.push_back(std::make_shared<QuotedStrongSyntax>());
    return e;
  }();
  return set;
}

QHash<QString, QString> parseTagAttributes(QStringView attributeText) {
  // Reads quoted values and skips bare names and unquoted ones, so width=300 yields nothing. Names
  // become lower case, and of two attributes with the same name the later one wins. U+FEFF is
  // listed because \s does not cover it.
  static const QRegularExpression attr(
      QStringLiteral("([a-zA-Z][a-zA-Z0-9-]*)[\\s\\x{FEFF}]*=[\\s\\x{FEFF}]*(?:\"([^\"]*)\"|'([^']*)')"));
  QHash<QString, QString> out;
  auto it = attr.globalMatch(attributeText);
  while (it.hasNext()) {
    const auto m = it.next();
    QString value = m.captured(2);
    // A start below 0 means the double-quoted group took no part in the match. Testing for an
    // empty value would not tell that apart from an attribute written as "".
    if (m.capturedStart(2) < 0) value = m.captured(3);
    out.insert(m.captured(1).toLower(), value);
  }
  return out;
}

std::optional<QString> firstSourceSrc(QStringView body) {
  const qsizetype at = body.indexOf(u"<source", 0, Qt::CaseInsensitive);
  if (at < 0) return std::nullopt;
  // Index 7 is the character after "<source". If the name runs on, as in "<sources>", the search
  // ends here without trying later tags.
  if (at + 7 < body.size() && isWordChar(body[at + 7])) return std::nullopt;
  const qsizetype gt = body.indexOf(u'>', at);
  if (gt < 0) return std::nullopt;
  const auto attrs = parseTagAttributes(body.mid(at + 7, gt - at - 7));
  auto it = attrs.find(QStringLiteral("src"));
  if (it == attrs.end()) return std::nullopt;
  return it.value();
}

static MdNode buildMedia(const QString& tag, QStringView body, QStringView attributeText, const QStringList& extra) {
  const auto attrs = parseTagAttributes(attributeText);
  QString src;
  // A src on the tag itself wins even when it is empty; the first <source> in the body is
  // consulted when the attribute is absent. An empty result leaves the element without a src.
  if (attrs.contains(QStringLiteral("src")))
    src = attrs.value(QStringLiteral("src"));
  else
    src = firstSourceSrc(body).value_or(QString());
  MdNode n = MdNode::element(tag);
  if (!src.isEmpty()) n.setAttr(QStringLiteral("src"), src);
  for (const QString& key : extra)
    if (!attrs.value(key).isEmpty()) n.setAttr(key, attrs.value(key));
  return n;
}

MdNode buildChatAudioElement(QStringView body, QStringView attributeText) {
  return buildMedia(QStringLiteral("chat-audio"), body, attributeText, {QStringLiteral("title")});
}

MdNode buildChatVideoElement(QStringView body, QStringView attributeText) {
  return buildMedia(QStringLiteral("chat-video"), body, attributeText,
                    {QStringLiteral("width"), QStringLiteral("poster")});
}

MdNode buildLatexBlockElement(const QString& tex) { return mathElement(QStringLiteral("latex-block"), tex); }

std::optional<MediaTagMatch> matchMediaTag(QStringView s, qsizetype pos, QStringView tag) {
  // "<tag\b([^>]*?)\s*/?>(?:([\s\S]*?)</tag\s*>)?"
  if (pos >= s.size() || s[pos] != u'<' || s.mid(pos + 1, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
    return std::nullopt;
  const qsizetype nameEnd = pos + 1 + tag.size();
  if (nameEnd > s.size() || (nameEnd < s.size() && isWordChar(s[nameEnd]))) return std::nullopt;
  // The tag ends at the first ">", even one inside a quoted attribute value.
  const qsizetype gt = s.indexOf(u'>', nameEnd);
  if (gt < 0) return std::nullopt;
  QStringView attrs = s.mid(nameEnd, gt - nameEnd);
  // The slash goes before the white space, so ' src="a" /' ends up as ' src="a"'. In the other
  // order the blank in front of the slash would stay.
  if (attrs.endsWith(u'/')) attrs.chop(1);
  attrs = trimEnd(attrs);
  MediaTagMatch m;
  m.attributes = attrs.toString();
  m.length = gt + 1 - pos;
  // The closing tag is optional: without it the match ends at the ">" and body stays unset, which
  // differs from the empty body of a pair with nothing between. For '<audio src="a"></audio>'
  // close is 15 and the length grows from 15 to 23.
  const qsizetype close = indexOfTagClose(s, tag, gt + 1);
  if (close >= 0) {
    m.body = s.mid(gt + 1, close - gt - 1).toString();
    const qsizetype closeEnd = s.indexOf(u'>', close);
    m.length = closeEnd + 1 - pos;
  }
  return m;
}

}  // namespace nolu
