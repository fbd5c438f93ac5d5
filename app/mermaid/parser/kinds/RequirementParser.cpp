/*
 * Turns the lines of a Mermaid requirement diagram into a shared model of requirements, elements
 * and relations. One pass keeps a small state: outside a block a line may be a relation or a block
 * header, inside a block it is a key with a value, and a lone closing brace leads back outside.
 * Field values gather in locals that a flush lambda turns into one model entry when the block
 * closes or the input ends. Lines that fit nothing are skipped, so the parse fails only when it
 * found neither a requirement nor an element.
 */
#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/models/ChatMermaidRequirementDiagram.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// The match is exact and case-sensitive, unlike block keywords and field keys, which are lowered
// before they are compared.
bool isRelationWord(QStringView word) {
  for (const char* w : {"contains", "copies", "derives", "satisfies", "verifies", "refines", "traces"})
    if (word == QLatin1StringView(w)) return true;
  return false;
}

// Both arrow directions give the same order of ends: "a - traces -> b" and "b <- traces - a" each
// yield a, b, "traces". An unknown word between the dashes gives no relation.
std::optional<ChatMermaidRequirementRelation> parseMermaidRequirementRelation(QStringView line) {
  static const MermaidRegex forward("^(.+?)\\s*-\\s*(\\w+)\\s*->\\s*(.+)$");
  static const MermaidRegex backward("^(.+?)\\s*<-\\s*(\\w+)\\s*-\\s*(.+)$");
  auto name = [](QStringView text) { return stripMermaidQuotes(trimmed(text)).toString(); };
  if (const auto m = forward.search(line); m && isRelationWord(m.group(2)))
    return ChatMermaidRequirementRelation{name(m.group(1)), name(m.group(3)), m.text(2)};
  if (const auto m = backward.search(line); m && isRelationWord(m.group(2)))
    return ChatMermaidRequirementRelation{name(m.group(3)), name(m.group(1)), m.text(2)};
  return std::nullopt;
}

// A field that was never set and one set to empty text both count as absent.
std::optional<QString> presentText(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); }

}  // namespace

ChatMermaidParseResult parseMermaidRequirement(const MermaidLines& lines) {
  using K = ChatMermaidRequirementKind;
  static const MermaidRegex header("^(\\w+)\\s+(.+?)\\s*(?::::\\S+)?\\s*\\{?\\s*$");
  static const MermaidRegex classMark("\\s*:::\\S+");
  // The words are in lower case because the keyword is lowered before the lookup.
  static const std::pair<const char*, K> kinds[] = {{"requirement", K::requirement},
                                                    {"functionalrequirement", K::functionalRequirement},
                                                    {"interfacerequirement", K::interfaceRequirement},
                                                    {"performancerequirement", K::performanceRequirement},
                                                    {"physicalrequirement", K::physicalRequirement},
                                                    {"designconstraint", K::designConstraint}};
  auto d = std::make_shared<ChatMermaidRequirementDiagram>();
  enum class Block { none, requirement, element } block = Block::none;
  QString blockName;
  K kind = K::requirement;
  QString id, text, risk, verifyMethod, type, docRef;
  // Does nothing but clear when no block is open, so a stray brace adds no entry. The name and
  // kind need no reset, since the header that opens a block sets what its entry uses.
  auto flush = [&] {
    if (block == Block::requirement)
      d->requirements.push_back({blockName, kind, id, text, presentText(risk), presentText(verifyMethod)});
    else if (block == Block::element)
      d->elements.push_back({blockName, presentText(type), presentText(docRef)});
    block = Block::none;
    // Without this, a risk given in one block would show up in the next block that has none.
    for (QString* field : {&id, &text, &risk, &verifyMethod, &type, &docRef}) field->clear();
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || leftTrimmed(line).startsWith(QLatin1StringView("%%"))) continue;
    if (line == u"}") {
      flush();
      continue;
    }
    if (block == Block::none) {
      const QString lower = asciiLower(line);
      bool skipped = false;
      for (const char* prefix : {"direction ", "style ", "classdef ", "class "})
        skipped = skipped || lower.startsWith(QLatin1StringView(prefix));
      if (skipped) continue;
      // Must come before the header, whose loose pattern also accepts "a - traces -> b" with "a"
      // as the keyword.
      if (auto relation = parseMermaidRequirementRelation(line)) {
        d->relations.push_back(std::move(*relation));
        continue;
      }
      const auto m = header.search(line);
      if (!m) continue;
      const QString keyword = asciiLower(m.group(1));
      // The header pattern takes off one trailing class mark itself. This removes those left in
      // the name: "Login:::a :::b {" arrives as "Login:::a" and becomes "Login".
      const QString name = stripMermaidQuotes(trimmed(classMark.replaceAll(m.group(2), [](const auto&) {
                             return QString();
                           }))).toString();
      if (keyword == u"element") {
        block = Block::element;
        blockName = name;
        continue;
      }
      for (const auto& [word, k] : kinds) {
        if (keyword != QLatin1StringView(word)) continue;
        block = Block::requirement;
        blockName = name;
        kind = k;
      }
      continue;
    }
    // Only the first colon splits, so "text: a: b" keeps "a: b" as its value. A line without a
    // colon, or with nothing before it, is skipped.
    const qsizetype colon = line.indexOf(u':');
    if (colon < 1) continue;
    const QString key = asciiLower(trimmed(line.left(colon)));
    const QString value = stripMermaidQuotes(trimmed(line.mid(colon + 1))).toString();
    if (block == Block::requirement) {
      if (key == u"id") id = value;
      if (key == u"text") text = value;
      if (key == u"risk") risk = value;
      if (key == u"verifymethod") verifyMethod = value;
    } else {
      if (key == u"type") type = value;
      if (key == u"docref") docRef = value;
    }
  }
  // Stores a block that was still open when the input ended.
  flush();
  if (d->requirements.empty() && d->elements.empty())
    return ChatMermaidParseResult::failure(QStringLiteral("requirement diagram has no requirements or elements"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
