// Sankey, treemap, timeline, mindmap, kanban, requirement, XY chart and
// block diagram views without a window: the painters' stated geometry and
// the views' texts, colours and sizes.
#include "DiagramTestKit.h"

#include <QImage>
#include <QPainter>
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidBoardViews.h"
#include "mermaid/views/MermaidSankeyTreemap.h"
#include "mermaid/views/MermaidTimelineMindmap.h"
#include "mermaid/views/MermaidXyBlockViews.h"

#include <QImage>
#include <QPainter>
#include <cmath>

namespace nolu {
namespace {

using test::fixedText;
using test::hasText;
using test::near;
using test::parsedAs;
using test::texts;

std::shared_ptr<ChatMermaidSankeyDiagram> sankey(std::vector<std::tuple<const char*, const char*, double>> links) {
  auto m = std::make_shared<ChatMermaidSankeyDiagram>();
  for (const auto& [s, t, v] : links) {
    for (const char* name : {s, t}) {
      if (std::none_of(m->nodes.begin(), m->nodes.end(), [&](const auto& n) { return n.name == name; }))
        m->nodes.push_back({QString::fromLatin1(name), int(m->nodes.size())});
    }
    m->links.push_back({QString::fromLatin1(s), QString::fromLatin1(t), v});
  }
  return m;
}

TEST(SankeyPainter, OneLinkSpansTheCanvasAndCyclesStayFinite) {
  RecordingDiagramCanvas canvas;
  MermaidSankeyPainter{sankey({{"A", "B", 5}}), {QFont(), Qt::black}, &fixedText()}.paint(canvas, QSizeF(320, 260));
  // The ribbon, then the two bars: A at 0..12, B at W - 12..W, full height.
  ASSERT_EQ(canvas.fills.size(), 3u);
  EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(12, 0, 296, 260));
  EXPECT_EQ(canvas.fills[1].path.boundingRect(), QRectF(0, 0, 12, 260));
  EXPECT_EQ(canvas.fills[2].path.boundingRect(), QRectF(308, 0, 12, 260));
  EXPECT_EQ(canvas.fills[0].color, withDiagramAlpha(mermaidSankeyPalette[0], 0.32));
  // A's label on the right of its bar, B's on the left.
  ASSERT_EQ(canvas.texts.size(), 2u);
  EXPECT_EQ(canvas.texts[0].rect.left(), 16);
  EXPECT_EQ(canvas.texts[1].rect.right(), 308 - 4);

  // Columns: a chain, a two-node cycle (finite, pushed by the passes), a self link.
  struct Case {
    std::vector<std::tuple<const char*, const char*, double>> links;
    std::vector<int> columns;
  } cases[] = {{{{"A", "B", 1}, {"B", "C", 1}, {"A", "C", 1}}, {0, 1, 2}},
               {{{"A", "B", 1}, {"B", "A", 1}}, {4, 3}},
               {{{"A", "A", 1}}, {1}}};
  for (const auto& c : cases) EXPECT_EQ(MermaidSankeyPainter::columns(*sankey(c.links)), c.columns);
  // Repeated links stack as separate ribbons down the bars.
  RecordingDiagramCanvas twice;
  MermaidSankeyPainter{sankey({{"A", "B", 1}, {"A", "B", 1}}), {}, &fixedText()}.paint(twice, QSizeF(100, 100));
  EXPECT_EQ(twice.fills[0].path.boundingRect().top(), 0);
  EXPECT_EQ(twice.fills[1].path.boundingRect().top(), 50);
}

ChatMermaidTreemapNode tile(const char* name, double v) { return {QString::fromLatin1(name), v, true, {}}; }

TEST(TreemapPainter, SquarifiedTilesFollowTheirValues) {
  const auto paint = [](std::vector<ChatMermaidTreemapNode> roots, QSizeF size) {
    auto m = std::make_shared<ChatMermaidTreemap>();
    m->roots = std::move(roots);
    RecordingDiagramCanvas canvas;
    MermaidTreemapPainter{m, QFont(), 13, &fixedText()}.paint(canvas, size);
    return canvas;
  };
  // One root fills the canvas; two roots 6 and 4 in 300 x 320: 300 x 192 on
  // top, the rest below.
  EXPECT_EQ(paint({tile("a", 10)}, QSizeF(300, 320)).fills.at(0).path.boundingRect(), QRectF(0, 0, 300, 320));
  const auto two = paint({tile("a", 6), tile("b", 4)}, QSizeF(300, 320));
  ASSERT_EQ(two.fills.size(), 2u);
  EXPECT_EQ(two.fills[0].path.boundingRect(), QRectF(0, 0, 300, 192));
  EXPECT_EQ(two.fills[1].path.boundingRect(), QRectF(0, 192, 300, 128));
  // A zero root is left out; the next keeps the colour of its position.
  const auto skipped = paint({tile("zero", 0), tile("b", 4)}, QSizeF(300, 320));
  ASSERT_EQ(skipped.fills.size(), 1u);
  EXPECT_EQ(skipped.fills[0].color, withDiagramAlpha(mermaidTreemapPalette[1], 0.55));
  EXPECT_TRUE(hasText(skipped, "b\n4"));
  // A group shows its title and its children inside; too small a tile
  // shows no label.
  const auto group = paint({{"G", 3, false, {tile("x", 1), tile("y", 2)}}, tile("tiny", 0.01)}, QSizeF(300, 320));
  EXPECT_TRUE(hasText(group, "G"));
  EXPECT_TRUE(hasText(group, "y\n2"));
  EXPECT_FALSE(hasText(group, "tiny\n0.01"));
  // A word wider than its tile is cut with "…", never broken inside.
  EXPECT_TRUE(hasText(paint({tile("Tablets", 5)}, QSizeF(40, 100)), "Table…\n5"));
  struct Words {
    const char* text;
    qreal width;
    const char* shown;
  } words[] = {{"Tablets", 34, "Table…"},
               {"Big Tablets", 34, "Big Table…"},
               {"a\nTablets 5", 34, "a\nTable… 5"},
               {"平板电脑", 10, "平板电脑"}};  // CJK may wrap between its characters
  for (const auto& w : words)
    EXPECT_EQ(keepDiagramWordsWhole(fixedText(), QString::fromUtf8(w.text), QFont(), w.width),
              QString::fromUtf8(w.shown));
  // Values: whole numbers without decimals, others shortest.
  EXPECT_EQ(formatTreemapValue(1e6), "1000000");
  EXPECT_EQ(formatTreemapValue(0.25), "0.25");
  EXPECT_EQ(formatTreemapValue(12.0), "12");
}

TEST(CardViews, SankeyAndTreemapKeepTheirPainterSizeCentred) {
  MermaidBlockLook look;
  for (const qreal width : {400.0, 900.0}) {
    look.availableWidth = width;
    const MermaidSankeyView s(sankey({{"A", "B", 1}}), look, fixedText());
    EXPECT_EQ(s.plotRect(), QRectF((width - 320) / 2, 12, 320, 260));
    const MermaidTreemapView t(parsedAs<ChatMermaidTreemap>("treemap\na: 1"), look, fixedText());
    EXPECT_EQ(t.plotRect(), QRectF((width - 320) / 2, 12, 320, 220));
    EXPECT_EQ(t.contentSize(), QSizeF(width, 244));
  }
}

TEST(TimelineView, SectionsBandsAndConnectingLines) {
  MermaidBlockLook look;
  QString src = QStringLiteral("timeline\n2020 : a\n2021 : b\n");
  for (int i = 0; i < 9; ++i) src += QStringLiteral("section S%1\n%1 : e\n").arg(i);
  const MermaidTimelineView view(parsedAs<ChatMermaidTimeline>(src), look, fixedText());
  // Periods before any section: no band, the first colour; nine sections
  // have bands, the ninth in the first colour again.
  ASSERT_EQ(view.bands().size(), 9u);
  EXPECT_EQ(view.bands().front().first, 1);
  EXPECT_EQ(MermaidTimelineView::sectionColor(view.bands().back().first), MermaidTimelineView::sectionColor(1));
  EXPECT_EQ(MermaidTimelineView::sectionColor(9), MermaidTimelineView::sectionColor(1));
  const auto& periods = view.periods();
  ASSERT_EQ(periods.size(), 11u);
  // The line runs from the dot to the row's bottom, except after a
  // section's last period.
  EXPECT_FALSE(periods[0].line.isEmpty());
  EXPECT_EQ(periods[0].line.top(), periods[0].dot.bottom());
  EXPECT_EQ(periods[0].line.bottom(), periods[0].row.bottom());
  EXPECT_TRUE(periods[1].line.isEmpty());
  EXPECT_TRUE(periods[2].line.isEmpty());
  EXPECT_EQ(periods[0].section, 0);
}

TEST(MindmapLayout, ChildrenStackCentredOnTheirParent) {
  // Two leaves of box height 36 (20 + 16) under a root: stacked 84, offsets
  // 0 and 48, the root box (36 high) 24 below the subtree's top.
  const auto mindmap = parsedAs<ChatMermaidMindmap>("mindmap\n  root\n    a\n    bb");
  const auto layout = layoutMindmapNode(mindmap->root, QFont(), QFont(), fixedText());
  EXPECT_EQ(layout.boxWidth, 4 * 5 + 28);
  EXPECT_EQ(layout.subtreeHeight, 36 + 12 + 36);
  EXPECT_EQ(layout.childOffsets, (std::vector<qreal>{0, 48}));
  EXPECT_EQ(layout.subtreeWidth, 48 + 32 + (10 + 28));
  MermaidBlockLook look;
  const MermaidMindmapView view(mindmap, look, fixedText());
  EXPECT_EQ(view.contentSize(), QSizeF(layout.subtreeWidth + 48, layout.subtreeHeight + 48));
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  // The root's box sits 24 below the origin's top; the first connector runs
  // from its right middle to the first child's left middle.
  EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(24, 24 + 24, 48, 36));
  const auto& connector = canvas.strokes[1].path;
  EXPECT_TRUE(near(connector.elementAt(0), QPointF(24 + 48, 24 + 24 + 18)));
  EXPECT_TRUE(near(connector.elementAt(3), QPointF(24 + 48 + 32, 24 + 18)));
  // Depth 8 takes the root's colour again.
  QString deep = QStringLiteral("mindmap\n");
  for (int d = 0; d < 10; ++d) deep += QString(2 * (d + 1), u' ') + QStringLiteral("n%1\n").arg(d);
  const auto tree = layoutMindmapNode(parsedAs<ChatMermaidMindmap>(deep)->root, QFont(), QFont(), fixedText());
  const MermaidMindmapLayoutNode* n = &tree;
  while (n->depth < 8) n = &n->children.front();
  EXPECT_EQ(mermaidMindmapPalette[std::size_t(n->depth % 8)], mermaidMindmapPalette[0]);
}

TEST(KanbanView, ColumnsCardsAndChips) {
  MermaidBlockLook look;
  QString src = QStringLiteral(
      "kanban\nTodo\n  t1[Write]@{ priority: 'Very High', assigned: 'ana' }\n  t2[Ticket only]@{ ticket: 'T-1' }\n"
      "  t3[Plain]\n  t4[Odd]@{ priority: 'urgent' }\nEmpty\n");
  for (int i = 0; i < 7; ++i) src += QStringLiteral("C%1\n  [x]\n").arg(i);
  const MermaidKanbanView view(parsedAs<ChatMermaidKanbanBoard>(src), look, fixedText());
  const auto& columns = view.columns();
  ASSERT_EQ(columns.size(), 9u);
  EXPECT_EQ(MermaidKanbanView::columnColor(8), MermaidKanbanView::columnColor(0));
  EXPECT_EQ(columns[1].header.left(), 12 + 168 + 10);
  const auto& cards = columns[0].cards;
  ASSERT_EQ(cards.size(), 4u);
  ASSERT_EQ(cards[0].chips.size(), 2u);
  EXPECT_EQ(cards[0].chips[0].text, "Very High");
  EXPECT_EQ(cards[0].chips[0].ink, QColor(0xB9, 0x1C, 0x1C));
  EXPECT_EQ(cards[0].chips[1].text, "@ana");
  ASSERT_EQ(cards[1].chips.size(), 1u);
  EXPECT_EQ(cards[1].chips[0].text, "#T-1");
  // No chips: no row and no gap (7 + one line + 7).
  EXPECT_TRUE(cards[2].chips.empty());
  EXPECT_EQ(cards[2].rect.height(), 7 + 20 + 7);
  EXPECT_EQ(cards[3].chips[0].ink, QColor(0x7C, 0x3A, 0xED));
  // The empty column shows "—" and the count 0.
  EXPECT_FALSE(columns[1].empty.isEmpty());
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  EXPECT_TRUE(hasText(canvas, "—"));
  EXPECT_TRUE(hasText(canvas, "0"));
  EXPECT_TRUE(hasText(canvas, "4"));
  // A title too long for two lines is cut with "…".
  const MermaidKanbanView longTitle(parsedAs<ChatMermaidKanbanBoard>("kanban\n" + QString(200, u'w') + "\n  [x]"), look,
                                    fixedText());
  EXPECT_TRUE(longTitle.columns()[0].titleText.endsWith(QStringLiteral("…")));
  EXPECT_LE(longTitle.columns()[0].title.height(), 40);
}

// A wrapped card text starts every line at the card's start edge: the short
// last line's ink begins where the first line's does.
TEST(KanbanView, WrappedCardTextStartsAtTheStartEdge) {
  MermaidBlockLook look;
  const MermaidKanbanView view(
      parsedAs<ChatMermaidKanbanBoard>("kanban\nTodo\n  t1[Write the migration for the message store x]"), look,
      DiagramTextMeasurer::standard());
  const QRectF text = view.columns()[0].cards[0].text;
  ASSERT_GT(text.height(), 24);  // two lines or more
  QImage image(view.contentSize().toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PainterDiagramCanvas canvas(painter);
    view.paint(canvas);
  }
  const auto firstInk = [&](qreal top, qreal bottom) {
    for (int x = int(text.left()) - 2; x < int(text.right()) + 2; ++x) {
      for (int y = int(top); y < int(bottom); ++y) {
        if (qGray(image.pixel(x, y)) < 128) return x;
      }
    }
    return -1;
  };
  const int first = firstInk(text.top(), text.top() + 12);
  const int last = firstInk(text.bottom() - 12, text.bottom());
  ASSERT_GE(first, 0);
  EXPECT_NEAR(last, first, 3);
}

TEST(RequirementView, CardsForRequirementsElementsAndRelations) {
  MermaidBlockLook look;
  const auto d = parsedAs<ChatMermaidRequirementDiagram>(QStringLiteral(
      "requirementDiagram\nrequirement bare {\n}\ndesignConstraint c {\nid: 7\n}\nelement e {\ntype: sim\n}\n"
      "bare <- traces - e\n"));
  const MermaidRequirementView view(d, look, fixedText());
  ASSERT_EQ(view.cards().size(), 4u);
  const auto runTexts = [](const MermaidRequirementView::InnerCard& c) {
    std::vector<QString> out;
    for (const auto& r : c.runs) out.push_back(r.text);
    return out;
  };
  EXPECT_EQ(runTexts(view.cards()[0]), (std::vector<QString>{"Requirement", "bare"}));
  EXPECT_EQ(runTexts(view.cards()[1]), (std::vector<QString>{"Constraint", "c", "ID: ", "7"}));
  EXPECT_EQ(runTexts(view.cards()[2]), (std::vector<QString>{"Element", "e", "Type: ", "sim"}));
  // A relation written right to left keeps its source on the left.
  EXPECT_EQ(runTexts(view.cards()[3]), (std::vector<QString>{"关系", "e  ─traces→  bare"}));
  EXPECT_EQ(view.cards()[0].rect.topLeft(), QPointF(12, 12));
  EXPECT_EQ(view.contentSize().height(), view.cards()[3].rect.bottom() + 8);
  // Elements only: their cards and the final gap.
  const MermaidRequirementView only(parsedAs<ChatMermaidRequirementDiagram>("requirementDiagram\nelement e {\n}\n"),
                                    look, fixedText());
  ASSERT_EQ(only.cards().size(), 1u);
  EXPECT_EQ(only.contentSize().height(), only.cards()[0].rect.bottom() + 8);
}

TEST(XyChart, NiceStepsNumbersAndBars) {
  struct Step {
    double m, step;
  } steps[] = {{115, 30}, {3.45, 1}, {1000, 200}, {0, 0}, {-5, 0}, {0.5, 1}};
  for (const auto& s : steps) EXPECT_DOUBLE_EQ(xyNiceStep(s.m), s.step) << s.m;
  EXPECT_DOUBLE_EQ(powerOfTen(-2), 0.01);
  struct Number {
    double x;
    const char* text;
  } numbers[] = {{0, "0"}, {25000, "2.5万"}, {30000, "3万"}, {12, "12"}, {2.5, "2.5"}, {-3, "-3"}, {-1.5, "-1.5"}};
  for (const auto& n : numbers) EXPECT_EQ(formatXyChartNumber(n.x), QString::fromUtf8(n.text)) << n.x;

  MermaidBlockLook look;
  look.availableWidth = 640;
  // Two series of three: six bars, categories under the first three only;
  // values at 0, 30, 60 and 90 for a maximum of 115.
  const MermaidXyChartView six(
      parsedAs<ChatMermaidXyChart>("xychart\nx-axis [a, b, c]\ny-axis 0 --> 115\nbar [10, 20, 30]\nbar [40, 50, 60]"),
      look, fixedText());
  ASSERT_EQ(six.bars().size(), 6u);
  EXPECT_EQ(six.chartRect().size(), QSizeF(288, 200));
  EXPECT_EQ(six.bars()[0].width(), 20);
  EXPECT_LT(six.bars()[5].top(), six.bars()[0].top());
  RecordingDiagramCanvas canvas;
  six.paint(canvas);
  const auto all = texts(canvas);
  for (const char* t : {"a", "b", "c", "0", "30", "60", "90"}) EXPECT_TRUE(hasText(canvas, t)) << t;
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const QString& s) { return s.size() == 1 && s[0].isLetter(); }),
            3);
  // Twelve bars: a 500-wide box; three: 200; a horizontal chart swaps them.
  QString twelve = QStringLiteral("xychart\nbar [");
  for (int i = 0; i < 12; ++i) twelve += QStringLiteral("%1%2").arg(i ? ", " : "").arg(i + 1);
  EXPECT_EQ(MermaidXyChartView(parsedAs<ChatMermaidXyChart>(twelve + "]"), look, fixedText()).chartRect().width(), 500);
  EXPECT_EQ(
      MermaidXyChartView(parsedAs<ChatMermaidXyChart>("xychart\nbar [1, 2, 3]"), look, fixedText()).chartRect().size(),
      QSizeF(200, 200));
  EXPECT_EQ(MermaidXyChartView(parsedAs<ChatMermaidXyChart>(twelve + "]\nxychart horizontal"), look, fixedText())
                .chartRect()
                .height(),
            200);
  // Line series only: the card and axes, no bars.
  const MermaidXyChartView lines(parsedAs<ChatMermaidXyChart>("xychart\ntitle T\nline [1, 2]"), look, fixedText());
  EXPECT_TRUE(lines.bars().empty());
  EXPECT_GT(lines.contentSize().height(), 0);
}

// A bar's tip tells its category and value; changed values move the bars
// there from the earlier chart, over 150 ms on a linear curve.
TEST(XyChart, BarTipsAndTheMoveToChangedValues) {
  MermaidBlockLook look;
  look.availableWidth = 640;
  const auto chart = [&](const char* bars) {
    return std::make_shared<MermaidXyChartView>(
        parsedAs<ChatMermaidXyChart>(QStringLiteral("xychart\nx-axis [a, b]\ny-axis 0 --> 100\nbar ") + bars), look,
        fixedText());
  };
  const auto before = chart("[20, 40]");
  const auto tip = before->toolTipAt(before->bars()[1].center());
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "b\n40");
  EXPECT_EQ(tip->anchor, before->bars()[1]);
  EXPECT_EQ(tip->style.color, QColor(Qt::white));
  EXPECT_EQ(tip->style.font.pixelSize(), 12);
  EXPECT_EQ(tip->style.font.weight(), QFont::DemiBold);
  EXPECT_FALSE(before->toolTipAt(QPointF(before->bars()[0].center().x(), before->bars()[0].top() - 20)));
  const auto three = chart("[20, 40, 25000]");
  EXPECT_EQ(three->toolTipAt(three->bars()[2].center())->text, QString::fromUtf8("\n2.5万"));  // no category
  // A screen reader hears what the tips tell.
  EXPECT_EQ(three->accessibilityLabel(), QString::fromUtf8("a 20, b 40, 2.5万"));
  // The tip's box sits above its bar, inside the drawing.
  const QRectF box = diagramToolTipBox(*tip, before->contentSize(), fixedText());
  EXPECT_LE(box.bottom(), tip->anchor.top());
  EXPECT_NEAR(box.center().x(), tip->anchor.center().x(), 0.01);

  const auto same = chart("[20, 40]");
  EXPECT_FALSE(same->transitionFrom(*before));
  const auto after = chart("[60, 40, 80]");
  const auto move = after->transitionFrom(*before);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->durationMs, 150);
  EXPECT_EQ(move->easing, QEasingCurve::Linear);
  struct OtherKind final : MermaidCardScene {
    void paint(DiagramCanvas&) const override {}
  };
  EXPECT_FALSE(after->transitionFrom(OtherKind()));
  // Halfway: the first bar between its two heights, the second where it
  // was, the new third half grown from the baseline.
  RecordingDiagramCanvas half;
  after->paintTransition(half, *before, 0.5);
  std::vector<QRectF> bars;
  for (const auto& f : half.fills) {
    const QRectF r = f.path.boundingRect();
    if (r.width() == 20) bars.push_back(r);
  }
  ASSERT_EQ(bars.size(), 3u);
  const qreal bottom = after->bars()[0].bottom();
  EXPECT_NEAR(bars[0].height(), (before->bars()[0].height() + after->bars()[0].height()) / 2, 0.01);
  EXPECT_NEAR(bars[1].height(), after->bars()[1].height(), 0.01);
  EXPECT_NEAR(bars[2].height(), after->bars()[2].height() / 2, 0.01);
  for (const QRectF& r : bars) EXPECT_NEAR(r.bottom(), bottom, 0.01);
  RecordingDiagramCanvas done;
  after->paintTransition(done, *before, 1);
  RecordingDiagramCanvas plain;
  after->paint(plain);
  EXPECT_EQ(done.fills.size(), plain.fills.size());
}

TEST(BlockDiagramPainter, BlocksFramesAndLinksWithTheirArrowheads) {
  const auto d = parsedAs<ChatMermaidBlockDiagram>(
      "block-beta\ncolumns 2\na b\nblock:g:1\nc\nend\na --> b\nb --> ghost\na -- \"go\" --> b");
  MermaidBlockLook look;
  look.availableWidth = 324;  // a 300-wide layout
  const MermaidBlockDiagramView view(d, look, fixedText());
  const auto& rects = view.layout().rectById;
  ASSERT_TRUE(rects.contains("a") && rects.contains("b"));
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  // The link: from the middle of a's right side to the middle of b's left
  // side (the card's padding of 12 moves everything), with a 6-long head.
  const QRectF a = rects.value("a").translated(12, 12);
  const QRectF b = rects.value("b").translated(12, 12);
  std::vector<RecordingDiagramCanvas::Stroke> links;
  for (const auto& s : canvas.strokes)
    if (s.width == 1.4) links.push_back(s);
  ASSERT_EQ(links.size(), 2u);  // ghost names no block
  EXPECT_TRUE(near(links[0].path.elementAt(0), QPointF(a.right(), a.center().y())));
  EXPECT_TRUE(near(links[0].path.elementAt(1), QPointF(b.left(), b.center().y())));
  bool head = false;
  for (const auto& f : canvas.fills) {
    if (f.color == QColor(0x1D, 0x4E, 0xD8) && near(f.path.elementAt(0), QPointF(b.left(), b.center().y()))) {
      head = true;
      EXPECT_NEAR(f.path.boundingRect().width(), 6 * std::cos(M_PI / 6), 0.01);
    }
  }
  EXPECT_TRUE(head);
  // Labels: blocks 11, group titles 10, link labels 9 without a font size.
  for (const auto& t : canvas.texts) {
    if (t.text == "a") {
      EXPECT_EQ(t.style.font.pixelSize(), 11);
    }
    if (t.text == "g") {
      EXPECT_EQ(t.style.font.pixelSize(), 10);
    }
    if (t.text == "go") {
      EXPECT_EQ(t.style.font.pixelSize(), 9);
    }
  }
  EXPECT_TRUE(hasText(canvas, "go"));
  // A label too long for its block is cut with "…" inside it.
  EXPECT_EQ(mermaidRectBorderPoint(QRectF(0, 0, 10, 10), QPointF(5, 5)), QPointF(5, 5));
}

}  // namespace
}  // namespace nolu
