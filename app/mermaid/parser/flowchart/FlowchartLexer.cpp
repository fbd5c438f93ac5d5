/*
 * Turns flowchart text into statements, then each statement into node and edge tokens. A lexer
 * walks one statement with a single cursor that the read methods move forward, so its user
 * alternates readNode and readEdge until the end. Labels are cut out as views into the statement
 * and copied by decodeLabel, so the text must outlive the lexer. Edges go through an ordered table
 * of arrow patterns first, then through the forms with the label written inside. A failed read can
 * leave the cursor part of the way along, so a null result ends the work on that statement.
 */
#include "mermaid/parser/flowchart/FlowchartLexer.h"

#include <array>

#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// Every UTF-16 unit above 0x7F counts, surrogate halves included, so ids in other scripts stay
// whole without decoding code points.
bool isIdentifierChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u > 0x7F;
}

struct ArrowRule {
  MermaidRegex pattern;
  ChatMermaidEdgeStyle style;
};

// The first matching rule wins, so a longer form must stand before one that matches its beginning:
// with "^-{3,}" ahead of "^-{2,}>", "--->" would be read as the plain line "---" and leave ">"
// behind. The patterns are anchored because readEdge runs them on the text from the cursor on.
const std::vector<ArrowRule>& arrowRules() {
  using S = ChatMermaidEdgeStyle;
  static const std::vector<ArrowRule> rules = [] {
    std::vector<ArrowRule> r;
    const std::pair<const char*, S> table[] = {
        {"^<-\\.+->", S::dashedArrow}, {"^<={2,}>", S::thickArrow},  {"^<-{2,}>", S::solidArrow},
        {"^o-{2,}o", S::circle},       {"^x-{2,}x", S::cross},       {"^o-{2,}>", S::circle},
        {"^x-{2,}>", S::cross},        {"^-\\.+->", S::dashedArrow}, {"^-\\.+-", S::solidLine},
        {"^={2,}>", S::thickArrow},    {"^={3,}", S::solidLine},     {"^-{2,}>", S::solidArrow},
        {"^-{2,}o", S::circle},        {"^-{2,}x", S::cross},        {"^-{3,}", S::solidLine},
    };
    for (const auto& [pattern, style] : table) r.push_back({MermaidRegex(pattern), style});
    return r;
  }();
  return rules;
}

const MermaidRegex& lineBreakPattern() {
  static const MermaidRegex pattern("<br\\s*/?\\s*>", MermaidRegex::ignoreCase);
  return pattern;
}

// Expects the name in lower case. A name outside the table becomes a rectangle, so an unknown
// shape does not fail the diagram.
ChatMermaidNodeShape shapeFromAttributeName(const QString& name) {
  using S = ChatMermaidNodeShape;
  static const std::pair<const char*, S> names[] = {
      {"rounded", S::rounded},      {"event", S::rounded},         {"stadium", S::stadium},
      {"pill", S::stadium},         {"terminal", S::stadium},      {"circle", S::circle},
      {"circ", S::circle},          {"sm-circ", S::circle},        {"dbl-circ", S::circle},
      {"fr-circ", S::circle},       {"diam", S::diamond},          {"diamond", S::diamond},
      {"decision", S::diamond},     {"question", S::diamond},      {"hex", S::hexagon},
      {"hexagon", S::hexagon},      {"prepare", S::hexagon},       {"cyl", S::cylindrical},
      {"cylinder", S::cylindrical}, {"db", S::cylindrical},        {"database", S::cylindrical},
      {"subproc", S::subroutine},   {"subprocess", S::subroutine}, {"subroutine", S::subroutine},
      {"fr-rect", S::subroutine},
  };
  for (const auto& [n, shape] : names)
    if (name == QLatin1StringView(n)) return shape;
  return S::rectangle;
}

// Tries the quoted form first, because the plain one stops at a comma and would cut `label: "a,
// b"` down to `"a`. Null means no label was written; readNodeToken then uses the id.
std::optional<QString> attributeLabel(QStringView attributes) {
  static const MermaidRegex quoted("label\\s*:\\s*(?:\"([^\"]*)\"|'([^']*)')");
  static const MermaidRegex plain("label\\s*:\\s*([^,}]+)");
  if (const auto m = quoted.search(attributes)) return (m.has(1) ? m.group(1) : m.group(2)).toString();
  if (const auto m = plain.search(attributes)) return trimmed(m.group(1)).toString();
  return std::nullopt;
}

ChatMermaidNodeShape attributeShape(QStringView attributes) {
  static const MermaidRegex shape("shape\\s*:\\s*([A-Za-z0-9_-]+)");
  const auto m = shape.search(attributes);
  return m ? shapeFromAttributeName(asciiLower(m.group(1))) : ChatMermaidNodeShape::rectangle;
}

}  // namespace

QStringList splitFlowchartStatements(QStringView raw) {
  // The views below point into this copy, so it must not change once `text` is taken.
  QString normalised = raw.toString();
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringView text = trimmed(normalised);
  QStringList out;
  // A separator cuts only when no quote, bar label or bracket is open, so an unclosed one joins
  // the rest of the text into a single statement.
  QChar quote;
  bool inBarLabel = false;
  int square = 0;
  int curly = 0;
  int paren = 0;
  qsizetype start = 0;
  auto flush = [&](qsizetype end) {
    const QStringView statement = trimmed(text.mid(start, end - start));
    if (!statement.isEmpty()) out.push_back(statement.toString());
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      if (c == quote && (i == 0 || text[i - 1] != u'\\')) quote = QChar();
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
      continue;
    }
    if (c == u'|' && square == 0 && curly == 0 && paren == 0) {
      inBarLabel = !inBarLabel;
      continue;
    }
    // Brackets within a bar label are plain text: "|a [b|" leaves the depths at zero.
    if (!inBarLabel) {
      switch (c.unicode()) {
        case u'[':
          ++square;
          break;
        case u']':
          // "a>note]" has a "]" whose opener is not counted. Without the floor at zero the depth
          // would be -1 and the next line break would not cut.
          square = std::max(0, square - 1);
          break;
        case u'{':
          ++curly;
          break;
        case u'}':
          curly = std::max(0, curly - 1);
          break;
        case u'(':
          ++paren;
          break;
        case u')':
          paren = std::max(0, paren - 1);
          break;
        default:
          break;
      }
    }
    if ((c == u'\n' || c == u';') && square == 0 && curly == 0 && paren == 0 && !inBarLabel) {
      flush(i);
      start = i + 1;
    }
  }
  flush(text.size());
  return out;
}

QString decodeLabel(QStringView raw) {
  QStringView t = trimmed(raw);
  // The size test keeps a lone quote character from being taken as an enclosing pair.
  if (t.size() >= 2 && (t.front() == u'"' || t.front() == u'\'') && t.back() == t.front()) t = t.mid(1, t.size() - 2);
  QString out = t.toString();
  if (out.contains(u'<')) out = lineBreakPattern().replaceAll(out, [](const auto&) { return QStringLiteral("\n"); });
  if (out.contains(QLatin1StringView("\\n"))) out.replace(QLatin1StringView("\\n"), QLatin1StringView("\n"));
  if (out.contains(u'\n')) {
    QStringList lines;
    for (QStringView line : splitAt(out, QChar(u'\n'))) lines.push_back(trimmed(line).toString());
    out = lines.join(u'\n');
  }
  return out;
}

void ChatMermaidFlowchartLexer::skipBlanks() {
  while (position_ < text_.size() && (text_[position_] == u' ' || text_[position_] == u'\t')) ++position_;
}

bool ChatMermaidFlowchartLexer::take(QChar c) {
  if (position_ < text_.size() && text_[position_] == c) {
    ++position_;
    return true;
  }
  return false;
}

// A "-" or "." belongs to the id only when an identifier character follows. In "a-b-->c" the first
// dash is taken together with "b"; the next is followed by another dash, so the id ends as "a-b"
// and the arrow is left for readEdge.
std::optional<QString> ChatMermaidFlowchartLexer::readIdentifier() {
  const qsizetype start = position_;
  if (atEnd() || !isIdentifierChar(text_[position_])) return std::nullopt;
  ++position_;
  while (position_ < text_.size()) {
    const QChar c = text_[position_];
    if (isIdentifierChar(c)) {
      ++position_;
    } else if ((c == u'-' || c == u'.') && position_ + 1 < text_.size() && isIdentifierChar(text_[position_ + 1])) {
      position_ += 2;
    } else {
      break;
    }
  }
  return text_.mid(start, position_ - start).toString();
}

std::optional<ChatMermaidNodeToken> ChatMermaidFlowchartLexer::readNode() {
  auto token = readNodeToken();
  if (!token) return std::nullopt;
  // A ":::" with no name after it is passed over and leaves className absent.
  if (rest().startsWith(QLatin1StringView(":::"))) {
    position_ += 3;
    if (auto name = readIdentifier(); name && !name->isEmpty()) token->className = *name;
  }
  return token;
}

// Counts only its own pair, so "[a[b]c]" gives "a[b]c". The cursor moves past the closer on
// success and stays on the opener when nothing balances it.
std::optional<QStringView> ChatMermaidFlowchartLexer::readBalanced(QChar open, QChar close) {
  if (atEnd() || text_[position_] != open) return std::nullopt;
  int depth = 1;
  for (qsizetype i = position_ + 1; i < text_.size(); ++i) {
    const QChar c = text_[i];
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) {
        const QStringView inner = text_.mid(position_ + 1, i - position_ - 1);
        position_ = i + 1;
        return inner;
      }
      --depth;
    }
  }
  return std::nullopt;
}

// Stops at the first closer, without nesting. The caller must already have matched an opener of
// `openerLength` characters at the cursor, which stays put when there is no closer.
std::optional<QStringView> ChatMermaidFlowchartLexer::readUpTo(QStringView closer, qsizetype openerLength) {
  const qsizetype from = position_ + openerLength;
  const qsizetype at = text_.indexOf(closer, from);
  if (at < 0) return std::nullopt;
  position_ = at + closer.size();
  return text_.mid(from, at - from);
}

// Reads an id, then picks the shape by the opening characters. Longer openers are tested before
// their own prefixes, "(((" before "((" before "(", or a circle would be read as a rounded node
// with brackets in its label. An opener without its closer makes the node malformed.
std::optional<ChatMermaidNodeToken> ChatMermaidFlowchartLexer::readNodeToken() {
  using S = ChatMermaidNodeShape;
  skipBlanks();
  auto id = readIdentifier();
  if (!id) return std::nullopt;
  ChatMermaidNodeToken token;
  token.id = *id;
  skipBlanks();
  const QStringView r = rest();
  auto starts = [&](const char* opener) { return r.startsWith(QLatin1StringView(opener)); };
  std::optional<QStringView> label;
  S shape = S::rectangle;
  if (starts("@{")) {
    ++position_;
    const auto attributes = readBalanced(u'{', u'}');
    if (!attributes) return std::nullopt;
    const auto written = attributeLabel(*attributes);
    token.label = decodeLabel(written ? QStringView(*written) : QStringView(token.id));
    token.shape = attributeShape(*attributes);
    return token;
  }
  if (starts("[[")) {
    label = readUpTo(u"]]", 2), shape = S::subroutine;
  } else if (starts("[(")) {
    // Steps onto the "(": for "[(Users)]" the round pair gives "Users", and the outer "]" is then
    // taken if it stands next.
    ++position_;
    label = readBalanced(u'(', u')'), shape = S::cylindrical;
    if (label) take(u']');
  } else if (starts("[")) {
    label = readBalanced(u'[', u']'), shape = S::rectangle;
  } else if (starts("{{")) {
    label = readUpTo(u"}}", 2), shape = S::hexagon;
  } else if (starts("{")) {
    label = readBalanced(u'{', u'}'), shape = S::diamond;
  } else if (starts("([")) {
    ++position_;
    label = readBalanced(u'[', u']'), shape = S::stadium;
    if (label) take(u')');
  } else if (starts("(((")) {
    label = readUpTo(u")))", 3), shape = S::circle;
  } else if (starts("((")) {
    label = readUpTo(u"))", 2), shape = S::circle;
  } else if (starts("(")) {
    label = readBalanced(u'(', u')'), shape = S::rounded;
  } else if (starts(">")) {
    const qsizetype close = text_.indexOf(u']', position_ + 1);
    if (close < 0) return std::nullopt;
    label = trimmed(text_.mid(position_ + 1, close - position_ - 1));
    position_ = close + 1;
    shape = S::rectangle;
  } else {
    // Label and shape stay absent, which lets upsertNode keep what an earlier mention declared.
    token.bareReference = true;
    return token;
  }
  if (!label) return std::nullopt;
  token.label = decodeLabel(*label);
  token.shape = shape;
  return token;
}

std::optional<QString> ChatMermaidFlowchartLexer::readPipeLabel() {
  if (!take(u'|')) return std::nullopt;
  const qsizetype close = text_.indexOf(u'|', position_);
  if (close < 0) return std::nullopt;
  const QStringView inner = trimmed(text_.mid(position_, close - position_));
  // An empty bar label is an error, not a missing label: readEdge passes the null on and the
  // statement fails.
  if (inner.isEmpty()) return std::nullopt;
  position_ = close + 1;
  return decodeLabel(inner);
}

// Tries the fixed arrows, then the arrows with an inner label, and a bare "--" last, since "--
// text -->" starts with the same two dashes.
std::optional<ChatMermaidEdgeToken> ChatMermaidFlowchartLexer::readEdge() {
  skipBlanks();
  // An edge id such as "e1@" is skipped and not kept. The lookahead leaves the arrow itself
  // unread.
  static const MermaidRegex edgeId("^[A-Za-z0-9_]+@(?=[-=<])");
  if (const auto m = edgeId.search(rest())) {
    position_ += m.end();
    skipBlanks();
  }
  for (const ArrowRule& rule : arrowRules()) {
    const auto m = rule.pattern.search(rest());
    if (!m) continue;
    position_ += m.end();
    skipBlanks();
    ChatMermaidEdgeToken token{std::nullopt, rule.style};
    if (!atEnd() && text_[position_] == u'|') {
      auto label = readPipeLabel();
      if (!label) return std::nullopt;
      token.label = std::move(label);
      skipBlanks();
    }
    return token;
  }
  if (auto token = readLabelledArrow()) return token;
  if (rest().startsWith(QLatin1StringView("--"))) {
    position_ += 2;
    skipBlanks();
    return ChatMermaidEdgeToken{std::nullopt, ChatMermaidEdgeStyle::solidLine};
  }
  return std::nullopt;
}

// The arrows with the label written inside ("-- text -->", "-. text .->",
// "== text ==>"). Their label part runs lazily up to the closing arrow, so a
// try at every link of a long chain would scan the rest of the statement
// each time; a closing arrow before the next bar (or a bar label) is needed
// for a match, and only then is the pattern run.
std::optional<ChatMermaidEdgeToken> ChatMermaidFlowchartLexer::readLabelledArrow() {
  // In each pattern group 1 is a label between bars and group 2 a plain one. Only the first has a
  // group 3, the closing arrow.
  static const MermaidRegex patterns[3] = {
      MermaidRegex("^--\\s*(?:\\|([^|]+)\\||([^|]+?))\\s*(-{2,}>|-{2,}o|-{2,}x|-{3,})"),
      MermaidRegex("^-\\.\\s*(?:\\|([^|]+)\\||([^|]+?))\\s*\\.-*->"),
      MermaidRegex("^==\\s*(?:\\|([^|]+)\\||([^|]+?))\\s*=+>"),
  };
  static const char* const openers[3] = {"--", "-.", "=="};
  const qsizetype n = text_.size();
  int which = -1;
  for (int k = 0; k < 3; ++k)
    if (rest().startsWith(QLatin1StringView(openers[k]))) which = k;
  if (which < 0) return std::nullopt;

  // Once built the table has at least one entry, so empty means not built yet. The value n stands
  // for "none".
  if (nextBar_.empty()) {
    nextBar_.assign(size_t(n + 1), n);
    for (qsizetype i = n - 1; i >= 0; --i) nextBar_[size_t(i)] = text_[i] == u'|' ? i : nextBar_[size_t(i + 1)];
    // Where a closing arrow of each form starts, at or after each position.
    for (auto& v : nextCloser_) v.assign(size_t(n + 2), n);
    // Run lengths of "-" and "=" from each position, filled from the end so that each entry needs
    // only its right neighbour. The three tests below mirror the endings of the patterns above, so
    // both must change together.
    std::vector<qsizetype> dashes(size_t(n + 1), 0), equals(size_t(n + 1), 0);
    for (qsizetype i = n - 1; i >= 0; --i) {
      dashes[size_t(i)] = text_[i] == u'-' ? dashes[size_t(i + 1)] + 1 : 0;
      equals[size_t(i)] = text_[i] == u'=' ? equals[size_t(i + 1)] + 1 : 0;
      auto after = [&](qsizetype at) { return at < n ? text_[at].unicode() : char16_t(0); };
      const qsizetype d = dashes[size_t(i)];
      const char16_t afterDashes = after(i + d);
      const bool closesSolid =
          d >= 3 || (d >= 2 && (afterDashes == u'>' || afterDashes == u'o' || afterDashes == u'x'));
      const bool closesDotted =
          text_[i] == u'.' && dashes[size_t(i + 1)] >= 1 && after(i + 1 + dashes[size_t(i + 1)]) == u'>';
      const bool closesThick = equals[size_t(i)] >= 1 && after(i + equals[size_t(i)]) == u'>';
      const bool closes[3] = {closesSolid, closesDotted, closesThick};
      for (int k = 0; k < 3; ++k) nextCloser_[k][size_t(i)] = closes[k] ? i : nextCloser_[k][size_t(i + 1)];
    }
  }
  const qsizetype open = position_ + 2;
  qsizetype t = open;
  while (t < n && isMermaidSpace(text_[t])) ++t;
  const bool barLabel = t < n && text_[t] == u'|' && nextBar_[size_t(t + 1)] < n;
  // The label needs at least one character, hence open + 1, and cannot cross a bar. In "a -- yes
  // --> b" the cursor is at 2 and open is 4; the next closer from 5 is at 9 and the missing bar
  // counts as 14, so the pattern runs. Without closer and bar both values are n and the test
  // fails.
  const bool plainLabel = open + 1 <= n && nextCloser_[which][size_t(open + 1)] < nextBar_[size_t(open)];
  if (!barLabel && !plainLabel) return std::nullopt;

  const auto m = patterns[which].search(rest());
  if (!m) return std::nullopt;
  ChatMermaidEdgeToken token;
  if (which == 0) {
    const QChar last = m.group(3).back();
    token.style = last == u'>'   ? ChatMermaidEdgeStyle::solidArrow
                  : last == u'o' ? ChatMermaidEdgeStyle::circle
                  : last == u'x' ? ChatMermaidEdgeStyle::cross
                                 : ChatMermaidEdgeStyle::solidLine;
  } else {
    token.style = which == 1 ? ChatMermaidEdgeStyle::dashedArrow : ChatMermaidEdgeStyle::thickArrow;
  }
  const QString label = decodeLabel(m.has(1) ? m.group(1) : m.group(2));
  // A label that decodes to nothing, such as an empty pair of quotes, leaves the field absent.
  if (!label.isEmpty()) token.label = label;
  position_ += m.end();
  skipBlanks();
  return token;
}

}  // namespace nolu::mermaid
