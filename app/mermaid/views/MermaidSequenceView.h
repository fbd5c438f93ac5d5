#pragma once

#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidSequenceLayout.h"

#include <memory>

namespace nolu {

// The colours of a sequence diagram on its surface. Label pills take the
// surface's own colour (a dark pill under light ink on a dark surface).
struct SequencePalette {
  QColor ink;
  QColor line;
  QColor surface;
  QColor pillFill;
  QColor pillBorder;
  static SequencePalette make(const std::optional<QColor>& ink, const QColor& background);
};

// Participant boxes, dashed lifelines, then one row per message, note and
// group marker, with group frames around their rows; zooms 0.75 to 2.4.
class MermaidSequenceView final : public MermaidDiagramScene {
 public:
  MermaidSequenceView(std::shared_ptr<const ChatMermaidSequenceDiagram> diagram, const MermaidBlockLook& look,
                      const DiagramTextMeasurer& measurer);

  QSizeF contentSize() const override { return layout_.size; }
  qreal viewHeight() const override { return std::clamp<qreal>(layout_.size.height(), 1, 420); }
  void paint(DiagramCanvas& canvas) const override;
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.75, 2.4}; }
  const ChatMermaidSequenceLayout& layoutResult() const { return layout_; }
  QString accessibilityLabel() const override { return sequenceAccessibilityLabel(*diagram_); }

  SequencePalette palette;
  DiagramTextStyle participantStyle;
  DiagramTextStyle messageStyle;
  DiagramTextStyle noteStyle;
  DiagramTextStyle groupLabelStyle;

 private:
  void paintPill(DiagramCanvas& canvas, const QRectF& rect, const QString& text, const DiagramTextStyle& style) const;
  void paintMessage(DiagramCanvas& canvas, const SequenceRow& row, const ChatMermaidSequenceMessage& message) const;
  void paintNote(DiagramCanvas& canvas, const QRectF& rect, const QString& text) const;
  std::shared_ptr<const ChatMermaidSequenceDiagram> diagram_;
  const DiagramTextMeasurer& measurer_;
  ChatMermaidSequenceLayout layout_;
};

// "loop ", "alt ", ... "break " and the group's label.
QString sequenceGroupTitle(ChatMermaidSequenceGroupKind kind, const QString& label);

}  // namespace nolu
