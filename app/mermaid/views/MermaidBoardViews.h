#pragma once

#include "mermaid/parser/models/ChatMermaidRequirementDiagram.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/views/MermaidChartKit.h"

namespace nolu {

// A kanban board: a row of fixed-width columns, each a coloured header with
// its card count over a body of cards with their chips.
class MermaidKanbanView final : public MermaidCardScene {
 public:
  MermaidKanbanView(std::shared_ptr<const ChatMermaidKanbanBoard> board, const MermaidBlockLook& look,
                    const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  static QColor columnColor(int index);
  static QColor priorityColor(const QString& priority);

  struct Chip {
    QRectF rect;
    QString text;
    QColor ink;
    QColor fill;
  };
  struct Card {
    QRectF rect;
    QRectF text;
    std::vector<Chip> chips;
    const ChatMermaidKanbanCard* card = nullptr;
  };
  struct Column {
    QRectF header;
    QRectF title;
    QString titleText;
    QRectF count;
    QRectF body;
    QRectF empty;  // the "—" of a column without cards
    std::vector<Card> cards;
  };
  const std::vector<Column>& columns() const { return columns_; }

 private:
  DiagramCardLook look_;
  std::shared_ptr<const ChatMermaidKanbanBoard> board_;
  std::vector<Column> columns_;
  QColor cardFill_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle countStyle_;
  DiagramTextStyle cardStyle_;
  QFont chipFont_;
};

// A requirement diagram as a list of cards: each requirement, each element,
// then one card listing the relations.
class MermaidRequirementView final : public MermaidCardScene {
 public:
  MermaidRequirementView(std::shared_ptr<const ChatMermaidRequirementDiagram> diagram, const MermaidBlockLook& look,
                         const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  static QString badgeText(ChatMermaidRequirementKind kind);

  struct Run {
    QRectF rect;
    QString text;
    DiagramTextStyle style;
  };
  struct InnerCard {
    QRectF rect;
    QColor fill;
    QColor border;
    QRectF badge;  // empty: none
    QColor badgeFill;
    std::vector<Run> runs;
  };
  const std::vector<InnerCard>& cards() const { return cards_; }

 private:
  DiagramCardLook look_;
  std::vector<InnerCard> cards_;
};

}  // namespace nolu
