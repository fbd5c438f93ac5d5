// The sequence diagram: participant boxes 56 apart, rows per item, self
// message runs, notes beside and over their participants, nested group
// frames with their dividers; the painter's loops, pills, arrowheads and
// colours, with label pills that follow a dark surface.
#include "DiagramTestKit.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidSequenceView.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

using test::fixedText;

ChatMermaidSequenceParticipant person(const QString& id, const QString& label, int order) {
  return {id, label, order, false};
}

ChatMermaidSequenceMessage message(
    const QString& from, const QString& to, const QString& text = QStringLiteral("m"),
    ChatMermaidSequenceMessageStyle style = ChatMermaidSequenceMessageStyle::solidArrow) {
  return {from, to, text, style};
}

ChatMermaidSequenceLayout layOut(const ChatMermaidSequenceDiagram& d) {
  return layoutSequenceDiagram(d, {QFont(), QFont(), QFont(), QFont()}, fixedText());
}

// Ada (88 wide), a long name (30 characters: 178 wide) and Kim (88 wide).
ChatMermaidSequenceDiagram threePeople() {
  ChatMermaidSequenceDiagram d;
  d.participants = {person("Ada", "Ada", 0), person("Lin", "A much longer participant name", 1),
                    person("Kim", "Kim", 2)};
  return d;
}

TEST(SequenceLayout, BoxesRowsAndSelfMessageRuns) {
  ChatMermaidSequenceDiagram d = threePeople();
  d.items = {message("Ada", "Lin"), message("Ada", "Ada"),    message("Ada", "Ada"),
             message("Ada", "Ada"), message("Ada", "Nobody"),  // no participant: no row, the run goes on
             message("Ada", "Ada"), message("Lin", "Kim"),    message("Kim", "Kim")};
  const ChatMermaidSequenceLayout l = layOut(d);
  ASSERT_EQ(l.participants.size(), 3u);
  EXPECT_EQ(l.participants[0].rect, QRectF(24, 20, 88, 40));
  EXPECT_EQ(l.participants[1].rect, QRectF(24 + 88 + 56, 20, 178, 40));
  EXPECT_EQ(l.participants[2].rect.left(), l.participants[1].rect.right() + 56);
  EXPECT_DOUBLE_EQ(l.lifelineTop, 60 + 34);

  ASSERT_EQ(l.rows.size(), 7u);
  const SequenceRow& first = l.rows[0];
  EXPECT_DOUBLE_EQ(first.top, 94);
  EXPECT_DOUBLE_EQ(first.height, 44);
  EXPECT_EQ(first.start, QPointF(68, 94 + 22));
  EXPECT_EQ(first.end, QPointF(l.participants[1].rect.center().x(), 94 + 22));
  EXPECT_EQ(first.labelAnchor, QPointF((68 + l.participants[1].rect.center().x()) / 2, 94 + 12));
  // Self messages: 58 high, labels 48, 58, 68 right of the lifeline; the
  // message to nobody took no row and kept the count.
  const qreal selfTops[] = {138, 196, 254, 312};
  for (int k = 0; k < 4; ++k) {
    const SequenceRow& row = l.rows[std::size_t(1 + k)];
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(row.top, selfTops[k]);
    EXPECT_DOUBLE_EQ(row.height, 58);
    EXPECT_EQ(row.selfIndex, k);
    EXPECT_DOUBLE_EQ(row.labelAnchor.x(), 68 + 48 + 10.0 * k);
  }
  EXPECT_EQ(l.rows[4].item, 5u);
  // A message between two participants ends the run.
  EXPECT_EQ(l.rows[6].selfIndex, 0);
  EXPECT_DOUBLE_EQ(l.lifelineBottom, 312 + 58 + 44 + 58);
  EXPECT_EQ(l.size, QSizeF(l.participants[2].rect.right() + 24, l.lifelineBottom + 20));
}

TEST(SequenceLayout, NotesSitBesideOrOverTheirParticipants) {
  ChatMermaidSequenceDiagram d = threePeople();
  using P = ChatMermaidSequenceNotePosition;
  d.items = {ChatMermaidSequenceNote{P::over, {"Kim", "Lin", "Ada"}, "over all"},
             ChatMermaidSequenceNote{P::rightOf, {"Kim"}, "right of the last one"},
             ChatMermaidSequenceNote{P::leftOf, {"Ada"}, "left"}, ChatMermaidSequenceNote{P::over, {"Nobody"}, "lost"}};
  const ChatMermaidSequenceLayout l = layOut(d);
  ASSERT_EQ(l.rows.size(), 4u);
  const qreal left = l.participants.front().rect.left() - 18;
  const qreal right = l.participants.back().rect.right() + 18;
  // Centred between the first and the last listed, whatever the header order.
  const QRectF over = l.rows[0].noteRect;
  EXPECT_DOUBLE_EQ(over.center().x(), (l.participants[2].rect.center().x() + l.participants[0].rect.center().x()) / 2);
  EXPECT_DOUBLE_EQ(over.width(), 104);
  EXPECT_DOUBLE_EQ(over.top(), 94 + 8);
  EXPECT_DOUBLE_EQ(l.rows[1].top, 94 + 38 + 20);  // one line: 20 + 18 high
  EXPECT_DOUBLE_EQ(l.rows[0].height, 38 + 16);
  // Right of the last participant: never past its right edge + 18.
  EXPECT_LE(l.rows[1].noteRect.right(), right);
  EXPECT_DOUBLE_EQ(l.rows[1].noteRect.width(), 21 * 5 + 22);
  EXPECT_DOUBLE_EQ(l.rows[2].noteRect.left(), left);
  EXPECT_DOUBLE_EQ(l.rows[3].noteRect.left(), left);
}

TEST(SequenceLayout, NestedGroupsInsetTheirFramesAndKeepTheirDividers) {
  ChatMermaidSequenceDiagram d = threePeople();
  using K = ChatMermaidSequenceGroupKind;
  d.items = {ChatMermaidSequenceGroupStart{K::loop, "every hour"},
             message("Ada", "Lin"),
             ChatMermaidSequenceGroupStart{K::alt, "ok"},
             message("Lin", "Kim"),
             ChatMermaidSequenceDivider{"else"},
             message("Kim", "Lin"),
             ChatMermaidSequenceGroupEnd{},
             ChatMermaidSequenceGroupEnd{}};
  const ChatMermaidSequenceLayout l = layOut(d);
  ASSERT_EQ(l.groups.size(), 2u);
  const SequenceGroupFrame& inner = l.groups[0];
  const SequenceGroupFrame& outer = l.groups[1];
  EXPECT_EQ(inner.kind, K::alt);
  EXPECT_EQ(inner.depth, 1);
  EXPECT_DOUBLE_EQ(inner.rect.left(), outer.rect.left() + 8);
  EXPECT_DOUBLE_EQ(inner.rect.right(), outer.rect.right() - 8);
  EXPECT_DOUBLE_EQ(outer.rect.left(), 24 - 18);
  EXPECT_DOUBLE_EQ(outer.rect.top(), 94);
  EXPECT_DOUBLE_EQ(inner.rect.top(), 94 + 34 + 44);
  ASSERT_EQ(inner.dividers.size(), 1u);
  EXPECT_DOUBLE_EQ(inner.dividers[0].y, 94 + 34 + 44 + 34 + 44 + 15);
  EXPECT_TRUE(outer.dividers.empty());
  EXPECT_DOUBLE_EQ(inner.rect.bottom(), 94 + 34 + 44 + 34 + 44 + 30 + 44 + 10);
  EXPECT_DOUBLE_EQ(outer.rect.bottom(), inner.rect.bottom() + 10);
  EXPECT_EQ(sequenceAccessibilityLabel(d),
            QStringLiteral("Mermaid sequence participant Ada participant A much longer participant name participant "
                           "Kim group every hour message m group ok message m divider else message m"));
}

TEST(SequencePainter, LoopsPillsArrowheadsAndGroupColours) {
  ChatMermaidSequenceDiagram d = threePeople();
  using K = ChatMermaidSequenceGroupKind;
  d.items = {ChatMermaidSequenceGroupStart{K::breakBlock, "x"}, message("Ada", "Ada", "a"), message("Ada", "Ada", "b"),
             message("Ada", "Lin", QString(60, QChar('w')), ChatMermaidSequenceMessageStyle::dashedLine),
             ChatMermaidSequenceGroupEnd{}};
  MermaidBlockLook look;
  look.baseColor = QColor(0x2A, 0x22, 0x14);
  const MermaidSequenceView view(std::make_shared<const ChatMermaidSequenceDiagram>(d), look, fixedText());
  EXPECT_DOUBLE_EQ(view.zoomLimits()->minScale, 0.75);
  EXPECT_DOUBLE_EQ(view.zoomLimits()->maxScale, 2.4);
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  EXPECT_TRUE(test::hasText(canvas, QStringLiteral("break x")));
  // Self loops reach 56 and 64 right of the lifeline and come back to 10 right of it.
  std::vector<qreal> reach;
  for (const auto& s : canvas.strokes) {
    const QRectF b = s.path.boundingRect();
    if (s.width == 1.8 && b.height() == 16) {
      reach.push_back(b.right() - 68);
      EXPECT_DOUBLE_EQ(s.path.elementAt(s.path.elementCount() - 1).x, 68 + 10);
    }
  }
  EXPECT_EQ(reach, (std::vector<qreal>{56, 64}));
  // The dashed line carries an arrowhead like the arrows: three heads in all.
  int heads = 0;
  for (const auto& f : canvas.fills) {
    if (f.path.elementCount() == 4 && f.color == view.palette.line) ++heads;
  }
  EXPECT_EQ(heads, 3);
  // Pill widths: a one-letter label 72, a long one at most 220.
  std::vector<qreal> pills;
  for (const auto& f : canvas.fills) {
    if (f.color == view.palette.pillFill && f.path.boundingRect().height() == 22)
      pills.push_back(f.path.boundingRect().width());
  }
  EXPECT_EQ(pills, (std::vector<qreal>{72, 72, 220}));
  // The group frame of depth 0 comes first.
  EXPECT_NEAR(canvas.fills[0].color.alphaF(), 0.18, 0.01);
}

TEST(SequencePainter, LabelPillsTakeTheSurfaceSoTheirInkStaysReadableInDarkMode) {
  ChatMermaidSequenceDiagram d = threePeople();
  d.items = {message("Ada", "Lin", "hello")};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    MermaidBlockLook look;
    look.surfaceColor = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xFF, 0xFC, 0xF5);
    look.baseColor = dark ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x2A, 0x22, 0x14);
    const MermaidSequenceView view(std::make_shared<const ChatMermaidSequenceDiagram>(d), look, fixedText());
    // Participant boxes: nearly clear on dark, nearly white on light.
    EXPECT_NEAR(view.palette.surface.alphaF(), dark ? 0.08 : 0.92, 0.01);
    RecordingDiagramCanvas canvas;
    view.paint(canvas);
    const auto label = std::find_if(canvas.texts.begin(), canvas.texts.end(),
                                    [](const auto& t) { return t.text == QStringLiteral("hello"); });
    ASSERT_NE(label, canvas.texts.end());
    const QColor ink = label->style.color;
    const QColor pill = view.palette.pillFill;
    // The pill's own colour is the surface's: dark under the light ink, light under the dark ink.
    EXPECT_EQ(isDarkDiagramSurface(pill), dark);
    EXPECT_NE(isDarkDiagramSurface(ink), dark);
    EXPECT_GT(std::abs(pill.lightnessF() - ink.lightnessF()), 0.5);
  }
}

TEST(SequenceView, TheViewportIsAsHighAsTheContentUpTo420) {
  MermaidBlockLook look;
  ChatMermaidSequenceDiagram d = threePeople();
  const MermaidSequenceView tiny(std::make_shared<const ChatMermaidSequenceDiagram>(d), look, fixedText());
  EXPECT_DOUBLE_EQ(tiny.viewHeight(), tiny.contentSize().height());
  for (int i = 0; i < 20; ++i) d.items.push_back(message("Ada", "Kim"));
  const MermaidSequenceView tall(std::make_shared<const ChatMermaidSequenceDiagram>(d), look, fixedText());
  EXPECT_GT(tall.contentSize().height(), 420);
  EXPECT_DOUBLE_EQ(tall.viewHeight(), 420);
  const auto parsed = mermaidDiagramViewFor(
      parseMermaid(QStringLiteral("sequenceDiagram\n  Ada->>Lin: Hello\n  Note over Ada,Lin: hi\n")), look,
      fixedText());
  EXPECT_NE(dynamic_cast<const MermaidSequenceView*>(parsed.scene.get()), nullptr);
}

}  // namespace
}  // namespace nolu
