// The card-shaped chart views and their painters without a window: pie
// wedges and legend shares, quadrant tints and points, the radar's rings,
// spokes and curves (its rings capped however many ticks a model asks for),
// packet rows and their bit numbers (stopping at the rows drawn, however far
// a field reaches).
#include "DiagramTestKit.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidChartViews.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace nolu {
namespace {

using test::fixedText;
using test::hasText;
using test::near;
using test::parsedAs;
using test::texts;

// ---- pie ----

TEST(PiePainter, WedgesRunClockwiseFromTwelveInTheSmallerSquare) {
  std::vector<ChatMermaidPieSlice> one{{QStringLiteral("a"), 3, 0}};
  RecordingDiagramCanvas canvas;
  MermaidPiePainter{&one, 3}.paint(canvas, QSizeF(300, 200));
  ASSERT_EQ(canvas.fills.size(), 1u);
  // One slice: the whole disc of diameter 200 (the height), centred across.
  EXPECT_EQ(canvas.fills[0].path.boundingRect().toRect(), QRect(50, 0, 200, 200));
  ASSERT_EQ(canvas.strokes.size(), 1u);
  EXPECT_EQ(canvas.strokes[0].width, 1.5);
  EXPECT_EQ(canvas.strokes[0].color, withDiagramAlpha(Qt::white, 0.5));
  // Its outline leaves the centre straight up to twelve o'clock.
  const QPainterPath& p = canvas.strokes[0].path;
  EXPECT_TRUE(near(p.elementAt(0), QPointF(150, 100)));
  EXPECT_TRUE(near(p.elementAt(1), QPointF(150, 0)));

  // Two quarters and a half: the first quarter ends at three o'clock.
  std::vector<ChatMermaidPieSlice> three{
      {QStringLiteral("a"), 1, 0}, {QStringLiteral("b"), 1, 1}, {QStringLiteral("c"), 2, 2}};
  RecordingDiagramCanvas c3;
  MermaidPiePainter{&three, 4}.paint(c3, QSizeF(200, 200));
  ASSERT_EQ(c3.fills.size(), 3u);
  EXPECT_TRUE(c3.fills[0].path.contains(QPointF(150, 50)));   // upper right
  EXPECT_TRUE(c3.fills[1].path.contains(QPointF(150, 150)));  // lower right
  EXPECT_TRUE(c3.fills[2].path.contains(QPointF(50, 100)));   // the left half
  EXPECT_EQ(c3.fills[1].color, mermaidPiePalette[1]);
}

TEST(PieView, TheLegendShowsSharesAndNothingShowsWithoutATotal) {
  MermaidBlockLook look;
  look.availableWidth = 600;
  const MermaidPieView view(parsedAs<ChatMermaidPieChart>(QStringLiteral("pie title Pets\n\"Dogs\" : 1\n"
                                                                         "\"Cats\" : 1\n\"Rats\" : 2")),
                            look, fixedText());
  EXPECT_EQ(view.legendTexts(), (std::vector<QString>{"Dogs (25.0%)", "Cats (25.0%)", "Rats (50.0%)"}));
  // The pie is 200 square, centred, 12 under the title (16 + 20).
  EXPECT_EQ(view.pieRect(), QRectF(200, 48, 200, 200));
  // Card: pie, 14, one legend line of 20, padding 16.
  EXPECT_EQ(view.contentSize(), QSizeF(600, 248 + 14 + 20 + 16));
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  EXPECT_TRUE(hasText(canvas, "Rats (50.0%)"));

  // The eleventh slice takes the first colour again.
  EXPECT_EQ(mermaidPieColor(10), mermaidPieColor(0));

  // A model without a positive total (not from the parser) takes no room.
  auto empty = std::make_shared<ChatMermaidPieChart>();
  empty->slices = {{QStringLiteral("x"), -1, 0}};
  const MermaidPieView none(empty, look, fixedText());
  EXPECT_TRUE(none.contentSize().isEmpty());
  RecordingDiagramCanvas blank;
  none.paint(blank);
  EXPECT_TRUE(blank.fills.empty() && blank.texts.empty());
}

// ---- quadrant ----

TEST(QuadrantView, TintsLabelsAndPointsSitOnThePlot) {
  const auto chart = parsedAs<ChatMermaidQuadrantChart>(
      QStringLiteral("quadrantChart\nquadrant-1 One\nquadrant-2 Two\nquadrant-3 Three\nquadrant-4 Four\ny-axis --> Up\n"
                     "Origin: [0, 0]\nCorner: [1, 1]\nP2: [0.1, 0.1]\nP3: [0.1, 0.1]\nP4: [0.1, 0.1]\nP5: [0.1, 0.1]\n"
                     "P6: [0.1, 0.1]\nP7: [0.1, 0.1]\nNinth: [0.5, 0.5]"));
  for (const QColor surface : {QColor(0xFF, 0xFC, 0xF5), QColor(0x1E, 0x1E, 0x1E)}) {
    MermaidBlockLook look;
    look.surfaceColor = surface;
    const MermaidQuadrantView view(chart, look, fixedText());
    const QRectF plot = view.plotRect();
    EXPECT_EQ(plot, QRectF(16 + 22, 16, 280, 280));
    RecordingDiagramCanvas canvas;
    view.paint(canvas);
    // The tints are fixed by position, in both themes: card, then the four.
    ASSERT_GE(canvas.fills.size(), 5u);
    EXPECT_EQ(canvas.fills[1].color, QColor(0xE3, 0xF2, 0xFD));
    EXPECT_EQ(canvas.fills[1].path.boundingRect(), QRectF(plot.topLeft(), QSizeF(140, 140)));
    EXPECT_EQ(canvas.fills[4].color, QColor(0xF3, 0xE5, 0xF5));
    // Points: (0, 0) at the bottom-left corner, (1, 1) at the top-right;
    // the ninth takes the first colour again.
    std::vector<std::pair<QPointF, QColor>> dots;
    for (const auto& f : canvas.fills) {
      const QRectF r = f.path.boundingRect();
      if (std::abs(r.width() - 9) < 0.01) dots.push_back({r.center(), f.color});
    }
    ASSERT_EQ(dots.size(), 9u);
    EXPECT_TRUE(near(dots[0].first, plot.bottomLeft()));
    EXPECT_TRUE(near(dots[1].first, plot.topRight()));
    EXPECT_EQ(dots[8].second, dots[0].second);
    // Quadrant 2 is top left, 1 top right; the y axis shows its one label
    // alone, turned to read upwards; no x row.
    for (const auto& t : canvas.texts) {
      if (t.text == "Two") {
        EXPECT_EQ(t.rect.topLeft(), plot.topLeft() + QPointF(0, 8));
      }
      if (t.text == "One") {
        EXPECT_EQ(t.rect.topLeft(), plot.topLeft() + QPointF(140, 8));
      }
      if (t.text == "Up") {
        EXPECT_EQ(t.degrees, 270);
      }
      // The corner point's name would run out of the plot: it is not drawn.
      EXPECT_NE(t.text, "Corner");
    }
    EXPECT_TRUE(hasText(canvas, "Up"));
    EXPECT_EQ(view.contentSize().height(), 16 + 280 + 16);
  }
}

TEST(QuadrantView, NoAxisLabelsLeaveAnEmptyGapAndNoRow) {
  MermaidBlockLook look;
  const MermaidQuadrantView view(parsedAs<ChatMermaidQuadrantChart>(QStringLiteral("quadrantChart\nquadrant-1 A")),
                                 look, fixedText());
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  EXPECT_EQ(texts(canvas), std::vector<QString>{"A"});
  EXPECT_EQ(view.plotRect().left(), 16 + 22);
  const MermaidQuadrantView withX(
      parsedAs<ChatMermaidQuadrantChart>(QStringLiteral("quadrantChart\nx-axis Left --> Right\nquadrant-1 A")), look,
      fixedText());
  // The x row: 6 under the plot, one line of 20.
  EXPECT_EQ(withX.contentSize().height(), 16 + 280 + 6 + 20 + 16);
  RecordingDiagramCanvas c2;
  withX.paint(c2);
  for (const auto& t : c2.texts) {
    if (t.text == "Left") {
      EXPECT_EQ(t.rect.left(), withX.plotRect().left());
    }
    if (t.text == "Right") {
      EXPECT_EQ(t.rect.right(), withX.plotRect().right());
    }
  }
}

// ---- radar ----

std::shared_ptr<ChatMermaidRadarChart> radar(int axes, std::vector<double> values) {
  auto m = std::make_shared<ChatMermaidRadarChart>();
  for (int i = 0; i < axes; ++i) m->axes.push_back({QString::number(i), QStringLiteral("Axis %1").arg(i)});
  m->curves.push_back({QStringLiteral("c"), std::move(values), 0});
  return m;
}

// The strokes of the given width and the fills of curves.
std::vector<RecordingDiagramCanvas::Stroke> strokesOf(const RecordingDiagramCanvas& c, qreal width) {
  std::vector<RecordingDiagramCanvas::Stroke> out;
  for (const auto& s : c.strokes)
    if (s.width == width) out.push_back(s);
  return out;
}

TEST(RadarPainter, RingsSpokesAndCurvesFollowTheAxes) {
  auto m = radar(3, {9, -4, std::numeric_limits<double>::quiet_NaN()});
  m->min = 0;
  m->max = 5;
  m->ticks = 4;
  const MermaidRadarPainter painter{m, {QFont(), Qt::black}, Qt::gray, &fixedText()};
  RecordingDiagramCanvas canvas;
  painter.paint(canvas, QSizeF(260, 260));
  const auto grid = strokesOf(canvas, 1.0);
  ASSERT_EQ(grid.size(), 4u + 3u);
  // Rings at k * 96 / 4: the outer one has radius 96.
  EXPECT_EQ(grid[3].path.boundingRect(), QRectF(130 - 96, 130 - 96, 192, 192));
  EXPECT_EQ(grid[0].path.boundingRect(), QRectF(130 - 24, 130 - 24, 48, 48));
  // Spokes: up, lower right, lower left.
  const qreal s = std::sqrt(3.0) / 2;
  EXPECT_TRUE(near(grid[4].path.elementAt(1), QPointF(130, 34)));
  EXPECT_TRUE(near(grid[5].path.elementAt(1), QPointF(130 + 96 * s, 130 + 48)));
  EXPECT_TRUE(near(grid[6].path.elementAt(1), QPointF(130 - 96 * s, 130 + 48)));
  // The curve: above max on the outer ring, below min at the centre, NaN out.
  const auto curve = strokesOf(canvas, 2.0);
  ASSERT_EQ(curve.size(), 1u);
  EXPECT_TRUE(near(curve[0].path.elementAt(0), QPointF(130, 34)));
  EXPECT_TRUE(near(curve[0].path.elementAt(1), QPointF(130, 130)));
  EXPECT_TRUE(near(curve[0].path.elementAt(2), QPointF(130 - 96 * s, 130 + 48)));
  // The first label sits above its anchor, centred on it.
  ASSERT_FALSE(canvas.texts.empty());
  EXPECT_EQ(canvas.texts[0].rect, QRectF(130 - 15, 30 - 20, 30, 20));
}

TEST(RadarPainter, RingsStayWithinTheirCapAndDegenerateChartsDrawNothing) {
  struct Case {
    int ticks;
    std::size_t rings;
  } cases[] = {{0, 0},
               {-7, 0},
               {5, 5},
               {kMermaidRadarMaxRings, kMermaidRadarMaxRings},
               {std::numeric_limits<int>::max(), kMermaidRadarMaxRings}};
  for (const auto& c : cases) {
    auto m = radar(5, {1, 1, 1, 1, 1});
    m->ticks = c.ticks;
    m->graticule = ChatMermaidRadarGraticule::polygon;
    RecordingDiagramCanvas canvas;
    MermaidRadarPainter{m, {}, Qt::gray, &fixedText()}.paint(canvas, QSizeF(260, 260));
    EXPECT_EQ(strokesOf(canvas, 1.0).size(), c.rings + 5) << c.ticks;
  }
  // min equal to max: the range counts as 1, so a value of min + 1 is outer.
  auto flat = radar(3, {3, 3, 3});
  flat->min = flat->max = 2;
  RecordingDiagramCanvas c1;
  MermaidRadarPainter{flat, {}, Qt::gray, &fixedText()}.paint(c1, QSizeF(260, 260));
  EXPECT_TRUE(near(strokesOf(c1, 2.0).at(0).path.elementAt(0), QPointF(130, 34)));
  // Two axes, or a canvas too narrow for a radius: nothing.
  for (const auto& [model, width] : {std::pair{radar(2, {1, 1}), 260.0}, std::pair{radar(3, {1, 1, 1}), 60.0}}) {
    RecordingDiagramCanvas c;
    MermaidRadarPainter{model, {}, Qt::gray, &fixedText()}.paint(c, QSizeF(width, width));
    EXPECT_TRUE(c.strokes.empty() && c.fills.empty() && c.texts.empty());
  }
}

TEST(RadarView, TheLegendFollowsTheChartsFlag) {
  MermaidBlockLook look;
  const QString src = QStringLiteral("radar-beta\naxis a, b, c\ncurve x{1, 2, 3}\ncurve y{3, 2, 1}\n");
  const MermaidRadarView shown(parsedAs<ChatMermaidRadarChart>(src), look, fixedText());
  EXPECT_TRUE(shown.hasLegend());
  EXPECT_EQ(shown.plotRect().size(), QSizeF(260, 260));
  EXPECT_EQ(shown.contentSize().height(), 12 + 260 + 10 + 20 + 12);
  const MermaidRadarView hidden(parsedAs<ChatMermaidRadarChart>(src + "showLegend false"), look, fixedText());
  EXPECT_FALSE(hidden.hasLegend());
  EXPECT_EQ(hidden.contentSize().height(), 12 + 260 + 12);
  RecordingDiagramCanvas canvas;
  shown.paint(canvas);
  EXPECT_TRUE(hasText(canvas, "y"));
}

// ---- packet ----

std::shared_ptr<ChatMermaidPacketDiagram> packet(int bits, std::vector<ChatMermaidPacketField> fields) {
  auto m = std::make_shared<ChatMermaidPacketDiagram>();
  m->bitsPerRow = bits;
  m->fields = std::move(fields);
  return m;
}

TEST(PacketView, RowsFollowTheLargestEndBitWithinTheirLimit) {
  const qint64 huge = std::numeric_limits<qint64>::max();
  struct Case {
    int bits;
    qint64 end;
    qreal area;
  } cases[] = {{32, 31, 44}, {32, 32, 86}, {8, 15, 86}, {32, 99999, 1000 * 42 + 2}, {32, huge, 1000 * 42 + 2}};
  MermaidBlockLook look;
  look.availableWidth = 640;
  for (const auto& c : cases) {
    const MermaidPacketView view(packet(c.bits, {{0, c.end, QStringLiteral("f"), 0}}), look, fixedText());
    EXPECT_EQ(view.painterRect(), QRectF(12, 12, 616, c.area)) << c.end;
  }
}

TEST(PacketPainter, FieldsSplitAcrossRowsWithTheirBitNumbers) {
  const auto m = packet(32, {{0, 15, QStringLiteral("Source"), 0},
                             {30, 33, QStringLiteral("ab"), 1},
                             {40, 40, QStringLiteral("One"), 2},
                             {41, 47, QStringLiteral("A label far too long for its box"), 8}});
  RecordingDiagramCanvas canvas;
  MermaidPacketPainter{m, {QFont(), Qt::black}, 13, &fixedText()}.paint(canvas, QSizeF(320, 86));
  // Cells of 10: boxes per row segment.
  std::vector<QRectF> boxes;
  for (const auto& f : canvas.fills) boxes.push_back(f.path.boundingRect());
  EXPECT_EQ(boxes, (std::vector<QRectF>{QRectF(0, 12, 160, 30), QRectF(300, 12, 20, 30), QRectF(0, 54, 20, 30),
                                        QRectF(80, 54, 10, 30), QRectF(90, 54, 70, 30)}));
  EXPECT_EQ(canvas.fills[0].color, withDiagramAlpha(mermaidPacketPalette[0], 0.18));
  EXPECT_EQ(canvas.fills[4].color, canvas.fills[0].color);  // the ninth colour is the first
  // Bit numbers: 0 at the top-left and 15 at the top-right of its box;
  // 30 only on the first segment of 30-33; 32 and 33 on the second; 40 alone.
  std::vector<std::pair<QString, QRectF>> numbers;
  for (const auto& t : canvas.texts)
    if (!t.text.isEmpty() && t.text[0].isDigit()) numbers.push_back({t.text, t.rect});
  std::vector<QString> shown;
  for (const auto& n : numbers) shown.push_back(n.first);
  EXPECT_EQ(shown, (std::vector<QString>{"0", "15", "30", "32", "33", "40", "41", "47"}));
  EXPECT_EQ(numbers[0].second.topLeft(), QPointF(1, 0));
  EXPECT_EQ(numbers[1].second.right(), 160 - 1);
  EXPECT_EQ(numbers[1].second.top(), 0);
  EXPECT_EQ(numbers[3].second.topLeft(), QPointF(1, 42));
  // Both boxes of the split field carry the label; a long label ends in "…"
  // inside its box.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), QString()), 0);
  const auto all = texts(canvas);
  EXPECT_EQ(std::count(all.begin(), all.end(), QStringLiteral("ab")), 2);
  for (const auto& t : canvas.texts) {
    if (!t.text.endsWith(QStringLiteral("…"))) continue;
    EXPECT_TRUE(QRectF(93, 57, 64, 24).contains(t.rect)) << t.rect.width();
  }
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const QString& s) { return s.endsWith(QStringLiteral("…")); }));
}

TEST(PacketPainter, AFieldToTheLastBitStopsAtTheRowsDrawn) {
  const qint64 huge = std::numeric_limits<qint64>::max();
  for (const auto& [start, end] : {std::pair<qint64, qint64>{0, huge}, {huge - 5, huge}, {-3, 70}}) {
    const auto m = packet(32, {{start, end, QStringLiteral("x"), 0}});
    const MermaidPacketView view(m, MermaidBlockLook{}, fixedText());
    RecordingDiagramCanvas canvas;
    view.paint(canvas);
    // At most one box per drawn row (plus the card), all inside the area.
    EXPECT_LE(canvas.fills.size(), std::size_t(kMermaidPacketMaxRows) + 1);
    for (std::size_t i = 1; i < canvas.fills.size(); ++i) {
      EXPECT_TRUE(view.painterRect().contains(canvas.fills[i].path.boundingRect()));
    }
    if (start == 0) {
      EXPECT_EQ(canvas.fills.size(), std::size_t(kMermaidPacketMaxRows) + 1);
    }
    if (start == huge - 5) {
      EXPECT_EQ(canvas.fills.size(), 1u);  // beyond every drawn row
    }
  }
}

}  // namespace
}  // namespace nolu
