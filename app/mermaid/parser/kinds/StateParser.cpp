/*
 * Reads a Mermaid state diagram into a flat list of states and a list of transitions, both held by
 * a small builder. Each line is first checked against the statements to ignore, then tried as a
 * state declaration and then as a transition; anything else ends the parse with an error. A state
 * is created on its first mention, and later mentions reuse its entry. The start and end marks
 * become two reserved states shared by the whole diagram.
 */
#include <QHash>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/models/ChatMermaidStateDiagram.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

struct StateRef {
  QString id;
  QString label;
  ChatMermaidStateNodeKind kind = ChatMermaidStateNodeKind::regular;
};

class ChatMermaidStateBuilder {
 public:
  // Keeps one entry per id, at the position of its first mention. An empty label, as the start and
  // end marks carry, leaves the stored label as it is, and a regular mention does not turn a start
  // or end state back into a regular one.
  void upsertState(const StateRef& ref) {
    if (const auto it = index_.constFind(ref.id); it != index_.cend()) {
      ChatMermaidStateNode& s = states_[size_t(*it)];
      if (!ref.label.isEmpty()) s.label = ref.label;
      if (ref.kind != ChatMermaidStateNodeKind::regular) s.kind = ref.kind;
      return;
    }
    index_.insert(ref.id, qsizetype(states_.size()));
    states_.push_back({ref.id, ref.label, ref.kind, int(states_.size())});
  }
  // Registers both ends before the transition is stored, so its ids have an entry in the state
  // list.
  void addStateTransition(const StateRef& from, const StateRef& to, std::optional<QString> label) {
    upsertState(from);
    upsertState(to);
    transitions_.push_back({from.id, to.id, std::move(label)});
  }
  bool hasStates() const { return !states_.empty(); }
  // Empties the builder's vectors but not its index, so nothing may be added afterwards.
  std::shared_ptr<const ChatMermaidStateDiagram> build() {
    auto d = std::make_shared<ChatMermaidStateDiagram>();
    d->states = std::move(states_);  // appended in order
    d->transitions = std::move(transitions_);
    return d;
  }

 private:
  std::vector<ChatMermaidStateNode> states_;
  QHash<QString, qsizetype> index_;
  std::vector<ChatMermaidStateTransition> transitions_;
};

// Runs before the other checks because the caller rejects what it cannot read. Since lines with a
// brace are dropped, "state Foo {" and its closing line vanish, and the lines between them are
// read as part of the one flat diagram.
bool isIgnoredStateStatement(QStringView line) {
  const QString lower = asciiLower(line);
  for (const char* prefix : {"direction ", "note ", "classdef ", "class ", "style "})
    if (lower.startsWith(QLatin1StringView(prefix))) return true;
  return line == u"--" || line.contains(u'{') || line.contains(u'}');
}

// The same mark means start on the left of an arrow and end on the right, so the caller has to say
// which side it is reading.
StateRef stateRefFor(QStringView text, bool asSource) {
  if (text == u"[*]") {
    return asSource ? StateRef{QString::fromLatin1(kMermaidStateStartId), {}, ChatMermaidStateNodeKind::start}
                    : StateRef{QString::fromLatin1(kMermaidStateEndId), {}, ChatMermaidStateNodeKind::end};
  }
  return {text.toString(), text.toString(), ChatMermaidStateNodeKind::regular};
}

std::optional<StateRef> parseStateDeclaration(QStringView line) {
  // Double and single quotes fill different groups, so the label comes from whichever took part:
  // state "Waiting" as W gives id "W" and label "Waiting".
  static const MermaidRegex described("^state\\s+(?:\"([^\"]+)\"|'([^']+)')\\s+as\\s+([A-Za-z0-9_.-]+)\\s*$");
  static const MermaidRegex special("^state\\s+([A-Za-z0-9_.-]+)\\s+<<(?:fork|join|choice)>>\\s*$");
  static const MermaidRegex plain("^state\\s+([A-Za-z0-9_.-]+)\\s*$");
  if (const auto m = described.search(line)) return StateRef{m.text(3), m.text(m.has(1) ? 1 : 2)};
  if (const auto m = special.search(line)) return StateRef{m.text(1), m.text(1)};
  if (const auto m = plain.search(line)) return StateRef{m.text(1), m.text(1)};
  return std::nullopt;
}

}  // namespace

ChatMermaidParseResult parseMermaidState(const MermaidLines& lines) {
  // In "A --> B: go" the second name first takes "B:", then gives the colon back because the rest
  // would not match, which leaves "B" and the label "go".
  static const MermaidRegex transition("^(\\[\\*\\]|[^\\s]+)\\s*-->\\s*(\\[\\*\\]|[^\\s]+)(?:\\s*:\\s*(.+))?$");
  ChatMermaidStateBuilder builder;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || line.startsWith(QLatin1StringView("%%")) || isIgnoredStateStatement(line)) continue;
    if (const auto state = parseStateDeclaration(line)) {
      builder.upsertState(*state);
      continue;
    }
    if (const auto m = transition.search(line)) {
      const QStringView label = trimmed(m.group(3));
      builder.addStateTransition(stateRefFor(m.group(1), true), stateRefFor(m.group(2), false),
                                 label.isEmpty() ? std::nullopt : std::optional<QString>(label.toString()));
      continue;
    }
    return ChatMermaidParseResult::failure(QStringLiteral("unsupported state statement: ") + line.toString());
  }
  if (!builder.hasStates()) return ChatMermaidParseResult::failure(QStringLiteral("state diagram has no states"));
  return ChatMermaidParseResult::success(builder.build());
}

}  // namespace nolu::mermaid
