// Class and ER diagrams without a window: the grid of boxes, the relation
// lines between box borders, dashes, and the marks on the class the arrow
// points at (also for arrows written pointing left), the ER cardinality
// marks and label boxes.
#include "DiagramTestKit.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidClassErViews.h"

#include <cmath>

namespace nolu {
namespace {

using test::fixedText;
using test::hasText;
using test::near;
using test::parsedAs;
using test::texts;

std::shared_ptr<const ChatMermaidClassDiagram> classes(const QString& body) {
  return parsedAs<ChatMermaidClassDiagram>(QStringLiteral("classDiagram\n") + body);
}

TEST(ClassView, BoxesFillAGridOfAtMostFourColumns) {
  MermaidBlockLook look;
  // One class without members: 140 wide, estimated 36 high.
  const MermaidClassDiagramView one(classes("class A"), look, fixedText());
  ASSERT_EQ(one.boxes().size(), 1u);
  EXPECT_EQ(one.boxes()[0].topLeft(), QPointF(0, 0));
  EXPECT_EQ(one.boxes()[0].width(), 140);
  EXPECT_EQ(one.contentSize(), QSizeF(140 + 24, 36 + 24));
  RecordingDiagramCanvas canvas;
  one.paint(canvas);
  // The box and no separator line.
  EXPECT_EQ(canvas.fills.size(), 1u);

  // Five classes: four columns, the fifth starts row two; three members are
  // estimated 36 + 3 x 22 + 12 = 114 high, which sets the first row's pitch.
  const MermaidClassDiagramView five(
      classes("class A {\n+a\n+b\n+c\n}\nclass B\nclass C\nclass D_with_a_rather_long_name_here_ok\nclass E"), look,
      fixedText());
  ASSERT_EQ(five.boxes().size(), 5u);
  EXPECT_EQ(five.boxes()[1].left(), 140 + 56);
  EXPECT_EQ(five.boxes()[4].topLeft(), QPointF(0, 114 + 48));
  // A wide title widens its box: 33 characters x 5 + 28.
  EXPECT_EQ(five.boxes()[3].width(), 33 * 5 + 28);
  EXPECT_EQ(five.contentSize().width(), five.boxes()[3].right() + 24);
  EXPECT_EQ(five.contentSize().height(), 114 + 48 + 36 + 24);

  // A tall diagram shows 420 of its height.
  QString many;
  for (int i = 0; i < 24; ++i) many += QStringLiteral("class C%1\n").arg(i);
  const MermaidClassDiagramView tall(classes(many), look, fixedText());
  EXPECT_GT(tall.contentSize().height(), 420);
  EXPECT_EQ(tall.viewHeight(), 420);
}

TEST(ClassRelationPainter, MarksSitWhereTheArrowPoints) {
  using T = ChatMermaidClassRelationType;
  // Two boxes side by side: A at 0..140, B at 196..336, both 36 high.
  struct Case {
    const char* line;
    T type;
    bool atA;     // the mark belongs to A
    bool filled;  // filled with the line colour (else white, then stroked)
    bool dashed;
  } cases[] = {
      {"A <|-- B", T::inheritance, true, false, false}, {"A *-- B", T::composition, true, true, false},
      {"A o-- B", T::aggregation, true, false, false},  {"A --> B", T::association, false, true, false},
      {"A ..> B", T::dependency, false, true, true},    {"A ..|> B", T::realization, false, false, true},
      {"A <|.. B", T::realization, true, false, true},
  };
  MermaidBlockLook look;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto d = classes(QString::fromLatin1(c.line));
    ASSERT_EQ(d->relations.size(), 1u);
    EXPECT_EQ(d->relations[0].type, c.type);
    const MermaidClassDiagramView view(d, look, fixedText());
    RecordingDiagramCanvas canvas;
    view.paint(canvas);
    // The line: border to border at mid-height, dashed 6 on 4 off.
    ASSERT_FALSE(canvas.strokes.empty());
    const auto& line = canvas.strokes[0];
    EXPECT_EQ(line.width, 1.6);
    EXPECT_EQ(line.dash, c.dashed ? std::vector<qreal>({6, 4}) : std::vector<qreal>());
    const qreal midY = view.boxes()[0].center().y();
    EXPECT_TRUE(near(line.path.elementAt(0), QPointF(140, midY)));
    EXPECT_TRUE(near(line.path.elementAt(1), QPointF(196, midY)));
    // The mark's tip is on the border of the class the arrow points at.
    ASSERT_GE(canvas.fills.size(), 1u);
    const auto& mark = canvas.fills[0];
    const QRectF r = mark.path.boundingRect();
    const qreal tip = c.atA ? 140 : 196;
    EXPECT_NEAR(c.atA ? r.left() : r.right(), tip, 0.01);
    EXPECT_NEAR(r.width(), 12, 0.01);
    EXPECT_NEAR(r.height(), 12, 0.01);
    EXPECT_EQ(mark.color, c.filled ? diagramInkColor(look.baseColor, 0.88) : QColor(Qt::white));
  }
}

TEST(ClassRelationPainter, MissingBoxesAndCoincidingCentresDrawNoMark) {
  const auto d = classes("A --> B\nA --> Ghost");
  MermaidClassRelationPainter painter{
      d, {{"A", {0, 0}}, {"B", {0, 0}}}, {{"A", {100, 40}}, {"B", {100, 40}}}, Qt::black, {}};
  RecordingDiagramCanvas canvas;
  painter.paint(canvas);
  // A and B share a centre: one zero-length line; Ghost has no box.
  ASSERT_EQ(canvas.strokes.size(), 1u);
  EXPECT_EQ(canvas.strokes[0].path.length(), 0);
  EXPECT_TRUE(canvas.fills.empty());
}

std::shared_ptr<const ChatMermaidErDiagram> er(const QString& body) {
  return parsedAs<ChatMermaidErDiagram>(QStringLiteral("erDiagram\n") + body);
}

TEST(ErView, EntitiesSitOnAFixedPitchAndTheViewStopsAt380) {
  MermaidBlockLook look;
  QString eight;
  for (int i = 0; i < 8; ++i) eight += QStringLiteral("E%1 ||--|| E%2 : r\n").arg(i).arg((i + 1) % 8);
  const MermaidErView view(er(eight), look, fixedText());
  ASSERT_EQ(view.boxes().size(), 8u);
  EXPECT_EQ(view.boxes()[5], QRectF(190, 98, 110, 42));
  EXPECT_EQ(view.contentSize(), QSizeF(3 * 190 + 110 + 24, 98 + 42 + 24));
  EXPECT_EQ(view.viewHeight(), 164);
  QString many;
  for (int i = 0; i < 24; ++i) many += QStringLiteral("E%1 ||--|| E%2 : r\n").arg(i).arg(i + 1);
  EXPECT_EQ(MermaidErView(er(many), look, fixedText()).viewHeight(), 380);
}

TEST(ErRelationPainter, CardinalityMarksShowOutsideTheBoxesAndLabelsSitAbove) {
  // A at (0, 0) 110 wide (no width entry), B at (190, 0) 110 wide: the line
  // runs from (55, 21) to (245, 21) and leaves the boxes at x = 110 and 190.
  const auto d = er("A ||--|{ B : owns\nA |o--o{ B : \"\"\nA }o--o| A : self\nA ||--|| Ghost : x");
  MermaidErRelationPainter painter{
      d, {{"A", {0, 0}}, {"B", {190, 0}}}, {{"B", 110}}, Qt::black, {QFont(), Qt::black}, Qt::white, &fixedText(), {},
      {}};
  RecordingDiagramCanvas canvas;
  painter.paint(canvas);
  const auto& s = canvas.strokes;
  ASSERT_GE(s.size(), 1u + 2 + 3);
  EXPECT_TRUE(near(s[0].path.elementAt(0), QPointF(55, 21)));
  EXPECT_TRUE(near(s[0].path.elementAt(1), QPointF(245, 21)));
  // exactlyOne at A: bars 17 and 23 past the border, 12 long.
  EXPECT_TRUE(near(s[1].path.elementAt(0), QPointF(127, 21 - 6)) || near(s[1].path.elementAt(0), QPointF(127, 27)));
  EXPECT_NEAR(s[2].path.boundingRect().center().x(), 133, 0.01);
  EXPECT_NEAR(s[1].path.length(), 12, 0.01);
  // oneOrMore at B, looking left: a bar at 16, the crow's foot from 26 to
  // the toes 14 apart at 20 from the border (x = 190 - 20).
  EXPECT_NEAR(s[3].path.boundingRect().center().x(), 190 - 16, 0.01);
  EXPECT_TRUE(near(s[4].path.elementAt(0), QPointF(190 - 26, 21)));
  EXPECT_NEAR(s[4].path.elementAt(1).x, 190 - 20, 0.01);
  EXPECT_NEAR(std::abs(s[4].path.elementAt(1).y - s[5].path.elementAt(1).y), 14, 0.01);
  // Label boxes: "owns" (20 x 20) in a 30 x 26 box 12 above the middle.
  ASSERT_FALSE(canvas.fills.empty());
  EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(150 - 15, 21 - 12 - 13, 30, 26));
  EXPECT_EQ(canvas.texts[0].rect.topLeft(), QPointF(150 - 15 + 5, 21 - 12 - 13 + 3));
  // The self relation: a zero-length line, no marks, its label 12 above the
  // anchor; the Ghost relation is not drawn. The quoted empty label shows.
  std::vector<QString> labels;
  for (const auto& t : canvas.texts) labels.push_back(t.text);
  EXPECT_EQ(labels, (std::vector<QString>{"owns", "\"\"", "self"}));
  EXPECT_EQ(canvas.texts[2].rect.center().y(), 21 - 12);
  EXPECT_EQ(canvas.texts[2].rect.center().x(), 55);
  EXPECT_EQ(s.back().path.length(), 0);
}

}  // namespace
}  // namespace nolu
