// The token chart's geometry and gestures, its painter and the timeline
// rail on a recording canvas, and the span sheet's JSON: which contents a
// span waits for and where they land.
#include "audit_skills/audit/AuditSpanJson.h"
#include "audit_skills/audit/AuditTokenChart.h"
#include "audit_skills/paint/AuditChartPainters.h"
#include "core/paint/DiagramCanvas.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu {
namespace {

// Makes one model request span for each pair of input and output totals, in the given order, so
// index i of the list is slot i of the chart.
std::vector<Json> spansWithUsage(const std::vector<std::pair<qint64, qint64>>& usage) {
  std::vector<Json> out;
  for (const auto& [in, outTokens] : usage)
    out.push_back(
        Json{{"kind", "llm_request"}, {"usage", {{"input", {{"total", in}}}, {"output", {{"total", outTokens}}}}}});
  return out;
}

// These spans carry no usage: slot width, content width and scrolling depend on the number of
// spans alone.
std::vector<Json> spans(int n) { return std::vector<Json>(std::size_t(n), Json{{"kind", "tool_call"}}); }

// Slots, content width and zoom limits, from the page's chart width.
struct ChartCase {
  const char* name;
  int count;
  qreal width;
  int zooms;  // > 0 in, < 0 out
  qreal slot;
  qreal content;
  bool scrollable;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.name; }

class AuditChartGeometry : public ::testing::TestWithParam<ChartCase> {};

TEST_P(AuditChartGeometry, SlotsFollowTheWidthAndTheZoomStaysInItsRange) {
  const ChartCase& c = GetParam();
  AuditTokenChartState chart;
  chart.setSpans(spans(c.count));
  chart.setWidth(c.width);
  // At most one of the two loops runs, depending on the sign of zooms; with 0 the chart stays
  // fitted.
  for (int i = 0; i < c.zooms; ++i) chart.zoomIn(0);
  for (int i = 0; i > c.zooms; --i) chart.zoomOut(0);
  EXPECT_NEAR(chart.slot(), c.slot, 1e-9);
  EXPECT_NEAR(chart.contentWidth(), c.content, 1e-9);
  EXPECT_EQ(chart.scrollable(), c.scrollable);
}

// The view is 400 - 24 = 376 wide, and 12 on each side is margin. Five spans get (376 - 24) / 5 =
// 70.4 each; a thousand would get 0.352 and are held at 1, giving 1000 + 24 = 1024. One zoom step
// is a factor of 1.35: 70.4 would become 95.04 and stops at 92, so the content is 5 * 92 + 24 =
// 484.
INSTANTIATE_TEST_SUITE_P(Cases, AuditChartGeometry,
                         ::testing::Values(ChartCase{"FiveFillTheView", 5, 400, 0, 70.4, 376, false},
                                           ChartCase{"AThousandScrollWhileFitted", 1000, 400, 0, 1, 1024, false},
                                           ChartCase{"ZoomInStopsAtItsUpperLimit", 5, 400, 1, 92, 484, true},
                                           ChartCase{"ZoomOutStopsAtTheFittedOne", 1000, 400, -1, 1, 1024, true},
                                           ChartCase{"ZoomInFromOneSlot", 1000, 400, 1, 1.35, 1374, true}),
                         [](const ::testing::TestParamInfo<ChartCase>& info) { return std::string(info.param.name); });

TEST(AuditChart, AZoomKeepsTheMiddleSlotInTheMiddle) {
  AuditTokenChartState chart;
  chart.setSpans(spans(1000));
  chart.setWidth(400);
  chart.zoomIn(0);  // 1.35
  // zoomIn() takes the current scroll offset and returns the new one. The slot grows from 1.35 to
  // 1.8225, and the middle is at (500 + 188 - 12) / 1.35 = 500.74 slots; to keep it there the
  // offset becomes 500.74 * 1.8225 + 12 - 188 = 736.6.
  const qreal offset = chart.zoomIn(500);
  const qreal viewport = chart.viewport();
  // The slot under the middle before (at 1.35) is under the middle after.
  const qreal before = (500 + viewport / 2 - 12) / 1.35;
  const qreal after = (offset + viewport / 2 - 12) / chart.slot();
  EXPECT_NEAR(after, before, 1e-6);
}

TEST(AuditChart, TogglesKeepOneSeriesAndTapsInTheMarginsOpenNothing) {
  AuditTokenChartState chart;
  chart.setSpans(spansWithUsage({{10, 0}, {20, 5}}));
  chart.setWidth(400);
  // One series may be hidden, but the toggle that would hide the last visible one has no effect.
  chart.toggleInput();
  EXPECT_FALSE(chart.showInput());
  chart.toggleOutput();  // would hide both
  EXPECT_TRUE(chart.showOutput());

  QSignalSpy opened(&chart, &AuditTokenChartState::openSpan);
  const qreal slot = chart.slot();  // (376 - 24) / 2 = 176
  // Slots cover 12 up to, but not including, 12 + 2 * 176 = 364. So 11 and 364 are both just
  // outside, while 12 is in slot 0 and 189 in slot 1.
  chart.tapAt(11);
  chart.tapAt(12 + 2 * slot);
  EXPECT_EQ(opened.count(), 0);
  chart.tapAt(12);
  chart.tapAt(12 + slot + 1);
  ASSERT_EQ(opened.count(), 2);
  EXPECT_EQ(opened[0][0].toInt(), 0);
  EXPECT_EQ(opened[1][0].toInt(), 1);
}

// Text sizes the tests can count on.
class FixedMeasurer : public DiagramTextMeasurer {
 public:
  // The font and the width limit are ignored, so a label's size depends only on its number of
  // characters: "#2" is 14 wide on every platform.
  QSizeF measure(const QString& text, const QFont&, qreal) const override { return {7.0 * text.size(), 13}; }
};

class AuditChartPaint : public ::testing::Test {
 protected:
  // Builds a painter with both series scaled to one maximum, taken over input and output together.
  // It points to the fixture's measurer, so it must not be used after the test.
  AuditTokenChartPainter painterOf(const std::vector<std::pair<qint64, qint64>>& usage, qreal slot) {
    AuditTokenChartPainter p;
    p.points = std::make_shared<const std::vector<AuditTokenPoint>>(auditTokenPointsOf(spansWithUsage(usage)));
    p.inputColor = QColor(0, 0, 255);
    p.gridColor = QColor(128, 128, 128);
    p.labelColor = QColor(50, 50, 50);
    p.slotWidth = slot;
    p.maxValue = 0;
    for (const AuditTokenPoint& point : *p.points) p.maxValue = std::max({p.maxValue, point.input, point.output});
    p.viewportWidth = 376;
    p.measurer = &measurer;
    return p;
  }
  FixedMeasurer measurer;
};

TEST_F(AuditChartPaint, BarsGridAndLabelsLieWhereTheSlotsAre) {
  // Slot 40 in a 184-high box: plot 140 high, baseline at 154.
  AuditTokenChartPainter p = painterOf({{1500, 750}, {300, 0}}, 40);
  RecordingDiagramCanvas canvas;
  p.paint(canvas, {376, 184});

  // Four grid lines divide the plot into thirds, at 14, 60.67, 107.33 and 154; the fifth stroke is
  // the thicker baseline, which lies on the last of them.
  ASSERT_EQ(canvas.strokes.size(), 5u);
  for (int k = 0; k < 4; ++k)
    EXPECT_DOUBLE_EQ(canvas.strokes[std::size_t(k)].path.boundingRect().top(), 14 + k * 140.0 / 3);
  EXPECT_DOUBLE_EQ(canvas.strokes[4].path.boundingRect().top(), 154);
  EXPECT_DOUBLE_EQ(canvas.strokes[4].width, 1.2);

  // The texts are the maximum at the top left and the numbers of the first and last spans.
  ASSERT_EQ(canvas.texts.size(), 3u);
  EXPECT_EQ(canvas.texts[0].text, QStringLiteral("1.5K"));
  EXPECT_EQ(canvas.texts[0].rect.topLeft(), QPointF(6, 14));
  EXPECT_EQ(canvas.texts[1].text, QStringLiteral("#1"));
  EXPECT_EQ(canvas.texts[1].rect.topLeft(), QPointF(12, 162));
  EXPECT_EQ(canvas.texts[2].text, QStringLiteral("#2"));
  // The last label is aligned to the right margin, at 364, and not to its slot, which covers only
  // 52 to 92.
  EXPECT_DOUBLE_EQ(canvas.texts[2].rect.right(), 376 - 12);

  // v = 31.2, gap 1, bar (31.2 - 1) / 2 = 15.1 -> 14; the pair is 29 wide,
  // centred in its slot.
  ASSERT_EQ(canvas.fills.size(), 4u);
  const QRectF in0 = canvas.fills[0].path.boundingRect();
  EXPECT_NEAR(in0.left(), 12 + 20 - 14.5, 1e-9);
  EXPECT_NEAR(in0.width(), 14, 1e-9);
  // The largest value fills the plot: 1500 of 1500 is 140 high, and the output of 750 gets half of
  // that.
  EXPECT_NEAR(in0.height(), 140, 1e-9);
  EXPECT_NEAR(in0.bottom(), 154, 1e-9);
  const QRectF out0 = canvas.fills[1].path.boundingRect();
  // The output bar starts one bar and one gap further right, 14 + 1 = 15.
  EXPECT_NEAR(out0.left(), in0.left() + 15, 1e-9);
  EXPECT_NEAR(out0.height(), 70, 1e-9);
  // painterOf() sets no output colour, so this is the painter's own.
  EXPECT_EQ(canvas.fills[1].color.rgb(), QColor::fromRgba(0xFF22A06B).rgb());
  // A zero bar is a translucent stub on the baseline.
  const QRectF stub = canvas.fills[3].path.boundingRect();
  EXPECT_NEAR(stub.height(), 2, 1e-9);
  EXPECT_NEAR(stub.bottom(), 154, 1e-9);
  EXPECT_NEAR(canvas.fills[3].color.alphaF(), 0.35, 0.01);
}

TEST_F(AuditChartPaint, OnlyTheVisibleSlotsArePaintedAndNoSeriesMeansNoBars) {
  std::vector<std::pair<qint64, qint64>> usage(1000, {100, 50});
  AuditTokenChartPainter p = painterOf(usage, 10);
  // With one series hidden there is one fill for each painted slot, so the fills count the slots.
  p.showOutput = false;
  p.scrollOffset = 5000;
  p.viewportWidth = 100;
  RecordingDiagramCanvas canvas;
  p.paint(canvas, {10024, 184});
  // Slots floor(4988 / 10) = 498 to ceil(5088 / 10) = 509.
  ASSERT_EQ(canvas.fills.size(), 12u);
  EXPECT_GE(canvas.fills.front().path.boundingRect().left(), 12 + 498 * 10);
  EXPECT_LE(canvas.fills.back().path.boundingRect().right(), 12 + 510 * 10);

  // The painter accepts both series off, which the chart's toggles do not allow. Only the bars go;
  // the five lines and three labels stay.
  p.showInput = false;
  RecordingDiagramCanvas none;
  p.paint(none, {10024, 184});
  EXPECT_TRUE(none.fills.empty());
  EXPECT_EQ(none.strokes.size(), 5u);
  EXPECT_EQ(none.texts.size(), 3u);
}

TEST(AuditAxis, TokenCountsAbbreviate) {
  // The unit is chosen from the value before rounding, so 999,999 stays in thousands and reads
  // 1000.0K instead of 1.0M. Below 1000 there is no decimal.
  const std::pair<qint64, const char*> cases[] = {{999, "999"},         {1000, "1.0K"},      {1500, "1.5K"},
                                                  {999'999, "1000.0K"}, {2'500'000, "2.5M"}, {3'000'000'000, "3.0B"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(formatTokenAxisValue(v), QString::fromLatin1(text)) << v;
}

TEST(AuditRail, FirstLastAndSingleRowsDrawTheirConnectors) {
  struct Case {
    bool first, last;
    std::size_t lines;
  };
  // A row has a line up unless it is the first and a line down unless it is the last, so a single
  // row has none.
  for (const Case& c : {Case{true, true, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{false, false, 2}}) {
    AuditTimelineRailPainter rail{QColor(10, 20, 200), c.first, c.last};
    RecordingDiagramCanvas canvas;
    rail.paint(canvas, {28, 60});
    ASSERT_EQ(canvas.strokes.size(), c.lines) << c.first << c.last;
    if (c.lines == 1) {
      const QRectF line = canvas.strokes[0].path.boundingRect();
      EXPECT_DOUBLE_EQ(c.first ? line.top() : line.bottom(), 30);  // from or to the centre
    }
    ASSERT_EQ(canvas.fills.size(), 2u);
    // The centre of the 28 by 60 rail is (14, 30). The dot reaches 5 to each side of it, from (9,
    // 25), and the faint disc 8, from (6, 22).
    EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(9, 25, 10, 10));
    EXPECT_EQ(canvas.fills[1].path.boundingRect(), QRectF(6, 22, 16, 16));
    EXPECT_NEAR(canvas.fills[1].color.alphaF(), 0.16, 0.01);
  }
}

TEST(AuditSpanJson, PendingContentsAreReadOnceAndStandAfterTheirIds) {
  // A content is pending when it is null, as in input, or missing, as in the second output. The
  // first output has its text inline, so c2 is not asked for, and c1 is listed once although two
  // places need it.
  const Json span = Json::parse(R"({
    "name": "read",
    "input": {"content": null, "content_id": "c1"},
    "output": [{"content_id": "c2", "content": "inline"}, {"content_id": "c1"}]
  })");
  EXPECT_EQ(collectPendingContentIds(span), QStringList{QStringLiteral("c1")});

  const Json resolved = resolveAuditContent(span, {{QStringLiteral("c1"), QStringLiteral("line 1\nline 2")}});
  const Json& input = resolved["input"];
  ASSERT_EQ(input.size(), 2u);
  // In the source, content stood before content_id; once filled in, it comes after the id.
  EXPECT_EQ(input.begin().key(), "content_id");
  EXPECT_EQ(std::next(input.begin()).key(), "content");
  EXPECT_EQ(input["content"], "line 1\nline 2");
  EXPECT_EQ(resolved["output"][0]["content"], "inline");
  EXPECT_EQ(resolved["output"][1]["content"], "line 1\nline 2");

  const std::vector<AuditJsonLine> lines = renderAuditJson(resolved);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, QStringLiteral("{"));
  EXPECT_EQ(lines[1].text, QStringLiteral("  \"name\": \"read\","));
  // The first content line is the one in input, since the output comes later in the span.
  const auto content = std::find_if(lines.begin(), lines.end(), [](const AuditJsonLine& l) { return l.isContent; });
  ASSERT_NE(content, lines.end());
  EXPECT_EQ(content->path, QStringLiteral("$.input.content"));
  // The line break in the content stays escaped, so the value takes one line of the rendered JSON.
  EXPECT_TRUE(content->text.contains(QStringLiteral("line 1\\nline 2")));
  // Content is now the last key of input, so no comma follows it.
  EXPECT_FALSE(content->comma);
  EXPECT_EQ(lines.back().text, QStringLiteral("}"));
}

}  // namespace
}  // namespace nolu
