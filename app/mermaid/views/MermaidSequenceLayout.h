#pragma once

#include "mermaid/parser/models/ChatMermaidSequenceDiagram.h"
#include "mermaid/views/DiagramText.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace nolu {

struct SequenceParticipantBox {
  const ChatMermaidSequenceParticipant* participant = nullptr;
  QRectF rect;
  DiagramTextBlock label;
};

// One row per item that takes room: the item's index in the diagram, its
// top and height; notes add their rectangle, messages their ends, label
// anchor and place in a run of self messages.
struct SequenceRow {
  enum class Kind { groupStart, groupEnd, divider, note, message };
  Kind kind = Kind::message;
  std::size_t item = 0;
  qreal top = 0;
  qreal height = 0;
  QRectF noteRect;
  QPointF start;
  QPointF end;
  QPointF labelAnchor;
  int selfIndex = 0;
};

struct SequenceGroupDivider {
  qreal y = 0;
  QString label;
};

struct SequenceGroupFrame {
  ChatMermaidSequenceGroupKind kind = ChatMermaidSequenceGroupKind::loop;
  QString label;
  int depth = 0;
  QRectF rect;
  std::vector<SequenceGroupDivider> dividers;
};

struct ChatMermaidSequenceLayout {
  QSizeF size;
  std::vector<SequenceParticipantBox> participants;
  std::vector<SequenceRow> rows;
  std::vector<SequenceGroupFrame> groups;  // as they close: inner ones first
  qreal lifelineTop = 0;
  qreal lifelineBottom = 0;
};

struct SequenceFonts {
  QFont participant;
  QFont message;
  QFont note;
  QFont groupLabel;
};

// Boxes in a row 56 apart from (24, 20), then one row per item down the
// lifelines; groups frame their rows, inset by 8 per level.
ChatMermaidSequenceLayout layoutSequenceDiagram(const ChatMermaidSequenceDiagram& diagram, const SequenceFonts& fonts,
                                                const DiagramTextMeasurer& measurer);
std::vector<SequenceParticipantBox> layoutSequenceParticipants(
    const std::vector<ChatMermaidSequenceParticipant>& participants, const QFont& font,
    const DiagramTextMeasurer& measurer);
QRectF layoutSequenceNote(const ChatMermaidSequenceNote& note, const QHash<QString, QRectF>& boxes, const QFont& font,
                          const DiagramTextMeasurer& measurer, qreal left, qreal right, qreal rowTop);
// What a screen reader says of the diagram.
QString sequenceAccessibilityLabel(const ChatMermaidSequenceDiagram& diagram);

}  // namespace nolu
