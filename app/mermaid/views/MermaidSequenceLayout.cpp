/*
 * Computes the geometry of a sequence diagram without painting it. Participant boxes are placed
 * left to right first, and their centres give the x of the message ends; one walk over the items
 * then moves y down, adding rows, while a stack holds the groups still open until their end gives
 * the frame its bottom. The layout keeps pointers to the diagram's participants, so the diagram
 * must outlive it. A separate walk over the same items builds the accessibility text.
 */
#include "mermaid/views/MermaidSequenceLayout.h"

#include <algorithm>

namespace nolu {

namespace {

constexpr qreal kPadLeft = 24;
constexpr qreal kPadTop = 20;
constexpr qreal kPadRight = 24;
constexpr qreal kPadBottom = 20;
constexpr qreal kBoxGap = 56;

struct OpenGroup {
  ChatMermaidSequenceGroupKind kind;
  QString label;
  qreal top = 0;
  int depth = 0;
  std::vector<SequenceGroupDivider> dividers;
};

}  // namespace

std::vector<SequenceParticipantBox> layoutSequenceParticipants(
    const std::vector<ChatMermaidSequenceParticipant>& participants, const QFont& font,
    const DiagramTextMeasurer& measurer) {
  std::vector<SequenceParticipantBox> boxes;
  qreal x = kPadLeft;
  for (const auto& p : participants) {
    DiagramTextBlock label = fitDiagramText(p.label, font, 160, 2, measurer);
    // A label 40 wide plus 28 stays under the minimum, so the box is 88 wide and the next one
    // starts at 24 + 88 + 56 = 168.
    const QRectF rect(x, kPadTop, std::max<qreal>(88, label.size.width() + 28),
                      std::max<qreal>(40, label.size.height() + 18));
    boxes.push_back({&p, rect, std::move(label)});
    x = rect.right() + kBoxGap;
  }
  return boxes;
}

QRectF layoutSequenceNote(const ChatMermaidSequenceNote& note, const QHash<QString, QRectF>& boxes, const QFont& font,
                          const DiagramTextMeasurer& measurer, qreal left, qreal right, qreal rowTop) {
  const QSizeF text = fitDiagramText(note.text, font, 180, 4, measurer).size;
  const qreal w = std::max<qreal>(104, text.width() + 22);
  const qreal h = std::max<qreal>(34, text.height() + 18);
  std::vector<QRectF> listed;
  for (const auto& id : note.participants) {
    // Names without a box are passed over; if none is left, the note stays at the left edge.
    if (const auto it = boxes.constFind(id); it != boxes.constEnd()) listed.push_back(*it);
  }
  qreal x = left;
  if (!listed.empty()) {
    switch (note.position) {
      case ChatMermaidSequenceNotePosition::over:
        // Centred between the first and last participant in the order the note lists them: centres
        // at 68 and 212 and a width of 104 give x = 88.
        x = (listed.front().center().x() + listed.back().center().x()) / 2 - w / 2;
        break;
      case ChatMermaidSequenceNotePosition::leftOf:
        x = std::max(left, listed.front().left() - w - 16);
        break;
      case ChatMermaidSequenceNotePosition::rightOf:
        x = std::min(right - w, listed.back().right() + 16);
        break;
    }
  }
  return QRectF(x, rowTop + 8, w, h);
}

ChatMermaidSequenceLayout layoutSequenceDiagram(const ChatMermaidSequenceDiagram& diagram, const SequenceFonts& fonts,
                                                const DiagramTextMeasurer& measurer) {
  ChatMermaidSequenceLayout out;
  out.participants = layoutSequenceParticipants(diagram.participants, fonts.participant, measurer);
  QHash<QString, QRectF> boxes;
  qreal header = kPadTop;
  for (const auto& b : out.participants) {
    boxes.insert(b.participant->id, b.rect);
    header = std::max(header, b.rect.bottom());
  }
  qreal y = header + 34;
  out.lifelineTop = y;
  const qreal left = out.participants.empty() ? kPadLeft - 18 : out.participants.front().rect.left() - 18;
  const qreal right = out.participants.empty() ? kPadLeft + 18 : out.participants.back().rect.right() + 18;
  std::vector<OpenGroup> open;
  // Counts self messages since the last message between two different participants; notes,
  // dividers and groups do not reset it.
  int selfRun = 0;
  for (std::size_t i = 0; i < diagram.items.size(); ++i) {
    const auto& item = diagram.items[i];
    SequenceRow row;
    // Needed because a skipped message leaves rows and items out of step.
    row.item = i;
    row.top = y;
    if (const auto* start = std::get_if<ChatMermaidSequenceGroupStart>(&item)) {
      row.kind = SequenceRow::Kind::groupStart;
      row.height = 34;
      // The depth is taken before the push, so an outermost group has 0.
      open.push_back({start->kind, start->label, y, int(open.size()), {}});
      y += 34;
    } else if (const auto* divider = std::get_if<ChatMermaidSequenceDivider>(&item)) {
      row.kind = SequenceRow::Kind::divider;
      row.height = 30;
      // Outside a group the divider still takes its row but has no frame to mark.
      if (!open.empty()) open.back().dividers.push_back({y + 15, divider->label});
      y += 30;
    } else if (std::holds_alternative<ChatMermaidSequenceGroupEnd>(item)) {
      row.kind = SequenceRow::Kind::groupEnd;
      row.height = 10;
      y += 10;
      // An end without an open group just takes its 10; a group that never ends gets no frame.
      if (!open.empty()) {
        OpenGroup g = std::move(open.back());
        open.pop_back();
        const qreal inset = 8.0 * g.depth;
        out.groups.push_back({g.kind, g.label, g.depth, QRectF(QPointF(left + inset, g.top), QPointF(right - inset, y)),
                              std::move(g.dividers)});
      }
    } else if (const auto* note = std::get_if<ChatMermaidSequenceNote>(&item)) {
      row.kind = SequenceRow::Kind::note;
      row.noteRect = layoutSequenceNote(*note, boxes, fonts.note, measurer, left, right, y);
      row.height = row.noteRect.height() + 16;
      // The note sits 8 into its row of height + 16; the extra 4 separate it from the next row.
      y += row.noteRect.height() + 20;
    } else if (const auto* message = std::get_if<ChatMermaidSequenceMessage>(&item)) {
      const auto from = boxes.constFind(message->from);
      const auto to = boxes.constFind(message->to);
      // An end without a participant takes no row and keeps the run of self messages.
      if (from == boxes.constEnd() || to == boxes.constEnd()) continue;
      row.kind = SequenceRow::Kind::message;
      const bool self = message->from == message->to;
      row.height = self ? 58 : 44;
      row.start = QPointF(from->center().x(), y + row.height / 2);
      row.end = QPointF(to->center().x(), y + row.height / 2);
      if (self) {
        // Each further self message in a run moves its label 10 to the right: 48, 58, 68 from the
        // lifeline. Its start and end are the same point.
        row.selfIndex = selfRun++;
        row.labelAnchor = QPointF(from->center().x() + 48 + 10.0 * row.selfIndex, y + 12);
      } else {
        selfRun = 0;
        row.labelAnchor = QPointF((from->center().x() + to->center().x()) / 2, y + 12);
      }
      y += row.height;
    }
    out.rows.push_back(row);
  }
  out.lifelineBottom = y;
  const qreal contentRight = out.participants.empty() ? kPadLeft : out.participants.back().rect.right();
  out.size = QSizeF(contentRight + kPadRight, y + kPadBottom);
  return out;
}

// Reads all participants first, then the items in order; group ends add nothing, and messages the
// layout skips are still read out.
QString sequenceAccessibilityLabel(const ChatMermaidSequenceDiagram& diagram) {
  QString label = QStringLiteral("Mermaid sequence");
  for (const auto& p : diagram.participants) label += QStringLiteral(" participant ") + p.label;
  for (const auto& item : diagram.items) {
    if (const auto* d = std::get_if<ChatMermaidSequenceDivider>(&item)) {
      label += QStringLiteral(" divider ") + d->label;
    } else if (const auto* g = std::get_if<ChatMermaidSequenceGroupStart>(&item)) {
      label += QStringLiteral(" group ") + g->label;
    } else if (const auto* n = std::get_if<ChatMermaidSequenceNote>(&item)) {
      label += QStringLiteral(" note ") + n->text;
    } else if (const auto* m = std::get_if<ChatMermaidSequenceMessage>(&item)) {
      label += QStringLiteral(" message ") + m->text;
    }
  }
  return label;
}

}  // namespace nolu
