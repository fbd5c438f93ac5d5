#pragma once

#include <QString>
#include <variant>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidSequenceParticipant {
  QString id;     // the name messages and notes use
  QString label;  // the alias or quoted name of a declaration, else the id
  int order = 0;  // first appearance, declared or used: 0, 1, 2, ...
  bool isActor = false;
};

// Texts stay as written (trimmed): no line breaks or escapes decoded.
struct ChatMermaidSequenceMessage {
  QString from;
  QString to;
  QString text;  // not empty
  ChatMermaidSequenceMessageStyle style = ChatMermaidSequenceMessageStyle::solidArrow;
};

struct ChatMermaidSequenceNote {
  ChatMermaidSequenceNotePosition position = ChatMermaidSequenceNotePosition::over;
  std::vector<QString> participants;  // at least one
  QString text;                       // not empty
};

struct ChatMermaidSequenceGroupStart {
  ChatMermaidSequenceGroupKind kind = ChatMermaidSequenceGroupKind::loop;
  QString label;  // not empty
};

struct ChatMermaidSequenceDivider {
  QString label;  // the text after "else", "and" or "option", or that word
};

struct ChatMermaidSequenceGroupEnd {};

// One row of the diagram. Group starts, dividers and ends nest like brackets;
// decorative blocks ("box", "rect") leave no item.
using ChatMermaidSequenceItem =
    std::variant<ChatMermaidSequenceMessage, ChatMermaidSequenceNote, ChatMermaidSequenceGroupStart,
                 ChatMermaidSequenceDivider, ChatMermaidSequenceGroupEnd>;

struct ChatMermaidSequenceDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::sequence> {
  std::vector<ChatMermaidSequenceParticipant> participants;  // ascending by order; at least one
  std::vector<ChatMermaidSequenceItem> items;                // source order; every group closed
};

}  // namespace nolu
