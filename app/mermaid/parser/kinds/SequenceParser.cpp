/*
 * Reads a Mermaid sequence diagram into participants and one flat, ordered list of items:
 * messages, notes, and the starts, dividers and ends of groups. Each line is offered to the
 * recognisers in a fixed order, and the first that accepts it decides its meaning. A builder
 * collects the results and registers participants on first mention, which also sets their order. A
 * stack of open blocks pairs each end line with its opener. The parse is strict: a line that
 * nothing accepts, a misplaced divider or end, an unclosed group or a lack of participants makes
 * it fail.
 */
#include <QHash>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/models/ChatMermaidSequenceDiagram.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// Messages and notes refer to the id, while the label is the descriptive text. Without an alias
// both hold the same string.
struct ParticipantDeclaration {
  QString id;
  QString label;
  bool isActor = false;
};

// Collects participants and items. The index maps an id to its position in the participant vector,
// which only grows until build, so the stored positions stay valid. The two must change together.
class ChatMermaidSequenceBuilder {
 public:
  // A repeated id updates the first entry instead of adding one. After "A->>B: hi", the line
  // "actor A as Ann" leaves A at position 0 but gives it the label "Ann" and the actor flag. That
  // flag, once set, is not taken back by a later plain declaration.
  void addParticipant(const ParticipantDeclaration& d) {
    if (const auto it = index_.constFind(d.id); it != index_.cend()) {
      ChatMermaidSequenceParticipant& p = participants_[size_t(*it)];
      if (!d.label.isEmpty()) p.label = d.label;
      p.isActor = p.isActor || d.isActor;
      return;
    }
    index_.insert(d.id, qsizetype(participants_.size()));
    participants_.push_back({d.id, d.label, int(participants_.size()), d.isActor});
  }
  // Leaves a known participant alone, so a bare mention in a message does not replace a label from
  // an earlier alias with the id.
  void ensure(const QString& id) {
    if (!index_.contains(id)) addParticipant({id, id, false});
  }
  void append(ChatMermaidSequenceItem item) { items_.push_back(std::move(item)); }
  bool hasParticipants() const { return !participants_.empty(); }

  // Moves the collected vectors out but leaves the index behind, so it must be the last call,
  // after hasParticipants has been asked.
  std::shared_ptr<const ChatMermaidSequenceDiagram> build() {
    auto d = std::make_shared<ChatMermaidSequenceDiagram>();
    d->participants = std::move(participants_);  // appended in order
    d->items = std::move(items_);
    return d;
  }

 private:
  std::vector<ChatMermaidSequenceParticipant> participants_;
  QHash<QString, qsizetype> index_;
  std::vector<ChatMermaidSequenceItem> items_;
};

// The alias plays opposite parts in the two forms. In participant "Web App" as W it is the id, in
// participant W as Web App it is the label, and both give id "W" with label "Web App". The quoted
// form goes first, because the plain one would accept a quoted single word and keep the quotes in
// the id.
std::optional<ParticipantDeclaration> parseParticipantDeclaration(QStringView line) {
  static const MermaidRegex quoted("^(participant|actor)\\s+\"([^\"]+)\"(?:\\s+as\\s+(.+))?$");
  static const MermaidRegex plain("^(participant|actor)\\s+([^\\s]+)(?:\\s+as\\s+(.+))?$");
  if (const auto m = quoted.search(line)) {
    ParticipantDeclaration d{m.text(2), m.text(2), m.group(1) == u"actor"};
    const QStringView alias = stripMermaidQuotes(m.group(3));
    if (!alias.isEmpty()) d.id = alias.toString();
    return d;
  }
  if (const auto m = plain.search(line)) {
    ParticipantDeclaration d{m.text(2), m.text(2), m.group(1) == u"actor"};
    const QStringView alias = stripMermaidQuotes(m.group(3));
    if (!alias.isEmpty()) d.label = alias.toString();
    return d;
  }
  return std::nullopt;
}

// The first colon ends the list of names, so "Note over A,B: see x:y" names A and B and keeps "see
// x:y" as text. A note without a name or text is not accepted, and the caller goes on to its later
// checks.
std::optional<ChatMermaidSequenceNote> parseSequenceNote(QStringView line) {
  static const MermaidRegex note("^Note\\s+(over|left of|right of)\\s+([^:]+)\\s*:\\s*(.+)$");
  const auto m = note.search(line);
  if (!m) return std::nullopt;
  ChatMermaidSequenceNote n;
  n.position = m.group(1) == u"left of"    ? ChatMermaidSequenceNotePosition::leftOf
               : m.group(1) == u"right of" ? ChatMermaidSequenceNotePosition::rightOf
                                           : ChatMermaidSequenceNotePosition::over;
  for (QStringView part : splitAt(m.group(2), QChar(u','))) {
    const QStringView id = trimmed(part);
    if (!id.isEmpty()) n.participants.push_back(id.toString());
  }
  n.text = trimmed(m.group(3)).toString();
  if (n.participants.empty() || n.text.isEmpty()) return std::nullopt;
  return n;
}

// Group keywords include the space after them, and a group without a label is not accepted.
std::optional<ChatMermaidSequenceGroupStart> parseSequenceGroupStart(QStringView line) {
  using K = ChatMermaidSequenceGroupKind;
  static const std::pair<const char*, K> keywords[] = {{"loop ", K::loop},         {"alt ", K::alt},
                                                       {"opt ", K::opt},           {"par ", K::par},
                                                       {"critical ", K::critical}, {"break ", K::breakBlock}};
  for (const auto& [keyword, kind] : keywords) {
    const auto rest = afterKeyword(line, keyword);
    if (!rest) continue;
    const QStringView label = trimmed(*rest);
    if (label.isEmpty()) return std::nullopt;
    return ChatMermaidSequenceGroupStart{kind, label.toString()};
  }
  return std::nullopt;
}

// A bare word serves as its own label: "else" gives "else", while "else timeout" gives "timeout".
// The caller checks that a group is open.
std::optional<ChatMermaidSequenceDivider> parseSequenceDivider(QStringView line) {
  for (const char* word : {"else", "and", "option"})
    if (equals(line, word)) return ChatMermaidSequenceDivider{QString::fromLatin1(word)};
  for (const char* keyword : {"else ", "and ", "option "}) {
    const auto rest = afterKeyword(line, keyword);
    if (!rest) continue;
    const QStringView label = trimmed(*rest);
    return ChatMermaidSequenceDivider{label.isEmpty() ? QString::fromLatin1(keyword).trimmed() : label.toString()};
  }
  return std::nullopt;
}

std::optional<ChatMermaidSequenceMessage> parseSequenceMessage(QStringView line) {
  // The sender is matched lazily so that it leaves the whole arrow: a greedy match would read
  // "A-->>B: hi" as sender "A-" with a solid arrow. The longer arrows stand before their own
  // beginnings, or "->" would match first and leave ">B" as the receiver.
  static const MermaidRegex message("^([^\\s]+?)\\s*(-->>|->>|-->|->)\\s*([^\\s]+)\\s*:\\s*(.+)$");
  const auto m = message.search(line);
  if (!m) return std::nullopt;
  QStringView to = m.group(3);
  // A sign before the receiver is an activation mark. It is dropped so that "A->>+B: hi" refers to
  // B and does not create a participant "+B".
  if (to.startsWith(u'+') || to.startsWith(u'-')) to = to.mid(1);
  if (to.isEmpty()) return std::nullopt;
  const QStringView arrow = m.group(2);
  using S = ChatMermaidSequenceMessageStyle;
  const S style = arrow == u"-->>"  ? S::dashedArrow
                  : arrow == u"->>" ? S::solidArrow
                  : arrow == u"-->" ? S::dashedLine
                                    : S::solidLine;
  return ChatMermaidSequenceMessage{m.text(1), to.toString(), trimmed(m.group(4)).toString(), style};
}

}  // namespace

ChatMermaidParseResult parseMermaidSequence(const MermaidLines& lines) {
  ChatMermaidSequenceBuilder builder;
  // Open blocks: a group kind, or none for a decorative block. The number of
  // open groups answers "is any group open" without a walk of the stack.
  std::vector<std::optional<ChatMermaidSequenceGroupKind>> blocks;
  qsizetype openGroups = 0;
  static const MermaidRegex activation("^(?:activate|deactivate)\\s+(.+)$");
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || line.startsWith(QLatin1StringView("%%"))) continue;
    // These blocks add no item but still need a stack entry. Without it their end line would close
    // the group around them, or fail when there is none.
    if (equals(line, "box") || equals(line, "rect") || startsWith(line, "box ") || startsWith(line, "rect ")) {
      blocks.emplace_back(std::nullopt);
      continue;
    }
    // The rest may be a full declaration or a bare name. For a bare name only the first word is
    // used.
    if (const auto rest = afterKeyword(line, "create ")) {
      const QStringView r = trimmed(*rest);
      if (const auto d = parseParticipantDeclaration(r)) {
        builder.addParticipant(*d);
      } else if (!r.isEmpty()) {
        builder.ensure(splitAtSpaces(r).front().toString());
      }
      continue;
    }
    if (const auto rest = afterKeyword(line, "destroy ")) {
      const QStringView r = trimmed(*rest);
      if (!r.isEmpty()) builder.ensure(r.toString());
      continue;
    }
    // Activation adds no item; the line only makes sure that the participant exists.
    if (const auto m = activation.search(line)) {
      builder.ensure(trimmed(m.group(1)).toString());
      continue;
    }
    if (const auto d = parseParticipantDeclaration(line)) {
      builder.addParticipant(*d);
      continue;
    }
    if (auto note = parseSequenceNote(line)) {
      // The names must be read before the note is moved into the builder on the next line.
      for (const QString& id : note->participants) builder.ensure(id);
      builder.append(std::move(*note));
      continue;
    }
    if (auto group = parseSequenceGroupStart(line)) {
      blocks.emplace_back(group->kind);
      ++openGroups;
      builder.append(std::move(*group));
      continue;
    }
    // The count covers real groups at any depth, so a divider directly inside a rect is accepted
    // when a loop surrounds it, but not when only a box or rect is open.
    if (auto divider = parseSequenceDivider(line)) {
      if (openGroups == 0)
        return ChatMermaidParseResult::failure(QStringLiteral("sequence divider without active group: ") +
                                               line.toString());
      builder.append(std::move(*divider));
      continue;
    }
    if (equals(line, "end")) {
      if (blocks.empty()) return ChatMermaidParseResult::failure(QStringLiteral("sequence end without active block"));
      // Only a group leaves an end item. For loop, rect, end, end the first end pops the rect
      // silently; the second pops the loop, appends its end and brings the count from 1 to 0.
      if (blocks.back()) {
        --openGroups;
        builder.append(ChatMermaidSequenceGroupEnd{});
      }
      blocks.pop_back();
      continue;
    }
    if (equals(line, "autonumber")) continue;
    if (auto message = parseSequenceMessage(line)) {
      // The sender is registered first, so "A->>B: hi" at the top places A before B.
      builder.ensure(message->from);
      builder.ensure(message->to);
      builder.append(std::move(*message));
      continue;
    }
    return ChatMermaidParseResult::failure(QStringLiteral("unsupported sequence statement: ") + line.toString());
  }
  // Only groups have to be closed; a box or rect still open at the end of the input is accepted.
  if (openGroups > 0) return ChatMermaidParseResult::failure(QStringLiteral("sequence group not closed"));
  if (!builder.hasParticipants())
    return ChatMermaidParseResult::failure(QStringLiteral("sequence diagram has no participants"));
  return ChatMermaidParseResult::success(builder.build());
}

}  // namespace nolu::mermaid
