/*
 * Turns class and entity relationship text into diagram models. Both parsers walk the lines
 * themselves because a brace block spans several lines and needs state between them: the class
 * parser remembers which class is open and collects its members, while the er parser only notes
 * that it is inside a block and skips the contents. Outside a block the patterns are tried in
 * turn, and a name is registered at its first mention, be it in a declaration or a relation. Lines
 * that match no pattern are ignored.
 */
#include <QHash>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

bool isComment(QStringView line) { return leftTrimmed(line).startsWith(QLatin1StringView("%%")); }

ChatMermaidClassRelationType mermaidClassRelationType(QStringView arrow) {
  using T = ChatMermaidClassRelationType;
  static const std::pair<const char*, T> arrows[] = {
      {"<|--", T::inheritance}, {"<|..", T::realization}, {"*--", T::composition}, {"o--", T::aggregation},
      {"-->", T::association},  {"..>", T::dependency},   {"..|>", T::realization}};
  for (const auto& [text, type] : arrows)
    if (arrow == QLatin1StringView(text)) return type;
  // The plain "--" that the relation pattern accepts is not in the table and ends up here.
  return T::association;
}

// Tildes are paired from the left, so "List~int~" becomes "List<int>" and a leftover single tilde
// stays as text.
QString mermaidGenericToAngle(QStringView text) {
  static const MermaidRegex generic("~([^~]*)~");
  if (!text.contains(u'~')) return text.toString();
  return generic.replaceAll(text, [](const MermaidRegex::Match& m) { return u'<' + m.text(1) + u'>'; });
}

// Markers are mirrored on the two sides of a line, so both forms are listed: "}o" on the left and
// "o{" on the right mean the same. Other combinations that the relation pattern lets through, such
// as a single "|", count as exactly one.
ChatMermaidErCardinality mermaidErCardinality(QStringView marker) {
  using C = ChatMermaidErCardinality;
  if (marker == u"||") return C::exactlyOne;
  if (marker == u"o|" || marker == u"|o") return C::zeroOrOne;
  if (marker == u"}|" || marker == u"|{") return C::oneOrMore;
  if (marker == u"}o" || marker == u"o{") return C::zeroOrMore;
  return C::exactlyOne;
}

}  // namespace

ChatMermaidParseResult parseMermaidClass(const MermaidLines& lines) {
  static const MermaidRegex declaration("^class\\s+([A-Za-z0-9_]+)(?:~([^~]*)~)?\\s*\\{?\\s*$");
  static const MermaidRegex member("^([A-Za-z0-9_]+)(?:~([^~]*)~)?\\s*:\\s*(.+)$");
  static const MermaidRegex relation(
      "^([A-Za-z0-9_]+)\\s+(<\\|--|<\\|\\.\\.|\\*--|o--|-->|\\.\\.>|\\.\\.\\|>|--)\\s+([A-Za-z0-9_]+)(?:\\s*:\\s*(.+))?"
      "$");
  auto d = std::make_shared<ChatMermaidClassDiagram>();
  QHash<QString, qsizetype> index;
  // Position of the class whose block is open, or -1. It is an index because a reference might not
  // survive the list growing.
  qsizetype open = -1;
  // Finds or creates the class. Use the returned reference before the next call, since adding a
  // class may move the others.
  auto classFor = [&](const QString& id) -> ChatMermaidClass& {
    auto it = index.constFind(id);
    if (it == index.cend()) {
      it = index.insert(id, qsizetype(d->classes.size()));
      d->classes.push_back({id, id, {}});
    }
    return d->classes[size_t(*it)];
  };
  // A mention without a generic part leaves the name alone, so a later "class Box" does not undo
  // an earlier "Box<T>".
  auto setGeneric = [](ChatMermaidClass& c, const MermaidRegex::Match& m) {
    if (m.has(2) && !m.group(2).isEmpty()) c.name = c.id + u'<' + m.text(2) + u'>';
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || isComment(line)) continue;
    if (line == u"}") {
      open = -1;
      continue;
    }
    // Inside a block each line is taken as a member before any pattern is tried, even one that
    // looks like a relation.
    if (open >= 0) {
      d->classes[size_t(open)].members.push_back(mermaidGenericToAngle(line));
      continue;
    }
    if (const auto m = declaration.search(line)) {
      ChatMermaidClass& c = classFor(m.text(1));
      setGeneric(c, m);
      // The line is trimmed and the pattern allows a brace only at the end, so the last character
      // tells whether a block opens.
      if (line.back() == u'{') open = index.value(c.id);
      continue;
    }
    if (const auto m = member.search(line)) {
      ChatMermaidClass& c = classFor(m.text(1));
      setGeneric(c, m);
      c.members.push_back(mermaidGenericToAngle(trimmed(m.group(3))));
      continue;
    }
    if (const auto m = relation.search(line)) {
      // Both ends are registered so that classes known only from relations still appear in the
      // diagram.
      classFor(m.text(1));
      classFor(m.text(3));
      const QStringView arrow = m.group(2);
      // Tells which end carries the symbol: true for "Animal <|-- Dog", false for "Dog ..|>
      // Animal" and for a plain "--".
      const bool markAtFrom = arrow.startsWith(u'<') || arrow.startsWith(u'*') || arrow.startsWith(u'o');
      d->relations.push_back({m.text(1), m.text(3), mermaidClassRelationType(arrow), markAtFrom});
    }
  }
  if (d->classes.empty()) return ChatMermaidParseResult::failure(QStringLiteral("class diagram has no classes"));
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidEr(const MermaidLines& lines) {
  static const MermaidRegex relation(
      "^([A-Za-z0-9_-]+)\\s+([|o}]{1,2})(?:--|\\.\\.)([|o{]{1,2})\\s+([A-Za-z0-9_-]+)\\s*:\\s*(.+)$");
  static const MermaidRegex blockStart("^([A-Za-z0-9_-]+)\\s*\\{$");
  static const MermaidRegex bare("^([A-Za-z0-9_-]+)$");
  auto d = std::make_shared<ChatMermaidErDiagram>();
  QHash<QString, int> known;
  // The first mention fixes an entity's index, and repeated names change nothing.
  auto registerName = [&](const QString& name) {
    if (known.contains(name)) return;
    known.insert(name, int(d->entities.size()));
    d->entities.push_back({name, int(d->entities.size())});
  };
  bool inBlock = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || isComment(line)) continue;
    if (line == u"}") {
      inBlock = false;
      continue;
    }
    if (inBlock) continue;
    // "CUSTOMER ||--o{ ORDER : places" gives exactly one on the left and zero or more on the
    // right. The label is required by the pattern.
    if (const auto m = relation.search(line)) {
      registerName(m.text(1));
      registerName(m.text(4));
      d->relations.push_back({m.text(1), m.text(4), mermaidErCardinality(m.group(2)), mermaidErCardinality(m.group(3)),
                              trimmed(m.group(5)).toString()});
    } else if (const auto b = blockStart.search(line)) {
      registerName(b.text(1));
      inBlock = true;
    } else if (const auto e = bare.search(line)) {
      registerName(e.text(1));
    }
  }
  if (d->entities.empty()) return ChatMermaidParseResult::failure(QStringLiteral("er diagram has no entities"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
