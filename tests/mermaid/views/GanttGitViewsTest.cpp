// Gantt charts, git graphs and journeys without a window: the gantt's
// lengths at its scale, the squeeze to fit and the view height, its zoom
// steps through the block's registry; the git
// lanes, rows, merge curves and tag column; the journey's score bars.
#include "DiagramTestKit.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/DiagramViewport.h"
#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidGanttView.h"
#include "mermaid/views/MermaidGitJourneyViews.h"

namespace nolu {
namespace {

using test::fixedText;
using test::hasText;
using test::near;
using test::parsedAs;
using test::texts;

// A chart of `days` days: one task per day in one section.
QString ganttSource(int sections, int tasksPerSection, int days = 1, const char* format = nullptr) {
  QString src = QStringLiteral("gantt\ndateFormat YYYY-MM-DD\n");
  if (format) src += QStringLiteral("axisFormat %1\n").arg(QLatin1StringView(format));
  int t = 0;
  for (int s = 0; s < sections; ++s) {
    src += QStringLiteral("section S%1\n").arg(s);
    for (int k = 0; k < tasksPerSection; ++k, ++t)
      src += QStringLiteral("Task %1 : 2024-01-%2, %3d\n").arg(t).arg(1 + t % days, 2, 10, QLatin1Char('0')).arg(1);
  }
  return src;
}

TEST(GanttView, HeightWidthAndTheSqueezeFollowTheScale) {
  MermaidBlockLook look;
  // 3 sections and 10 tasks at 0.8: 590.4 by content, shown 420 high.
  const MermaidGanttView tall(parsedAs<ChatMermaidGanttChart>(ganttSource(2, 4) + "section S2\nA : 2024-01-01, 1d\n"
                                                                                  "B : 2024-01-01, 1d\n"),
                              look, fixedText());
  EXPECT_EQ(tall.viewHeight(), 420);
  EXPECT_GE(tall.contentSize().height(), 0.8 * (64 + 3 * 38 + 10 * 56));
  // A task row is as high as its label cell when that is taller: two lines
  // of 20 with 10s above, 2s between and 10s below.
  EXPECT_NEAR(tall.contentSize().height(), 0.8 * (64 + 3 * 38) + 10 * (40 + 22 * 0.8), 0.001);

  // Ten days need 744.4: squeezed in 740, left to scroll in 700.
  const auto tenDays = parsedAs<ChatMermaidGanttChart>(ganttSource(1, 10, 10));
  ASSERT_EQ(tenDays->start.daysTo(tenDays->end), 10);
  struct Case {
    qreal available;
    qreal dayWidth;
    qreal width;
  } cases[] = {{0, 57.6, 744.4}, {740, (740 - 2 - 166.4) / 10, 740}, {700, 57.6, 744.4}, {744.4, 57.6, 744.4}};
  for (const auto& c : cases) {
    look.availableWidth = c.available;
    const MermaidGanttView view(tenDays, look, fixedText());
    EXPECT_NEAR(view.dayWidth(), c.dayWidth, 1e-9) << c.available;
    EXPECT_NEAR(view.contentSize().width(), c.width, 1e-9) << c.available;
  }
  // Zoomed to the largest scale, and past it, the lengths stop at 2.2.
  look.availableWidth = 0;
  EXPECT_NEAR(MermaidGanttView(tenDays, look, fixedText(), 9).dayWidth(), 72 * 2.2, 1e-9);
}

TEST(GanttView, BarsSitOnTheirDaysWithTheirTexts) {
  MermaidBlockLook look;
  const auto chart = parsedAs<ChatMermaidGanttChart>(
      QStringLiteral("gantt\ndateFormat YYYY-MM-DD\naxisFormat %Y-%m-%d\nsection A\nFirst : a1, 2024-01-05, 3d\n"
                     "Second : 2024-01-07, 1d\nsection B\nC : 2024-01-05, 1d\nsection C\nD : 2024-01-05, 1d\n"
                     "section D\nE : 2024-01-05, 1d\nsection E\nF : 2024-01-05, 1d\nsection F\nG : 2024-01-05, 1d"));
  const MermaidGanttView view(chart, look, fixedText());
  ASSERT_EQ(view.bars().size(), 7u);
  const qreal s = 0.8;
  // The first bar: day 0, 3 days long less 12s; the second on day 2 with
  // its duration as text; each below its band.
  EXPECT_EQ(view.bars()[0], QRectF(208 * s + 6 * s, 64 * s + 38 * s + 10 * s, 3 * 72 * s - 12 * s, 36 * s));
  EXPECT_NEAR(view.bars()[1].left(), 208 * s + 2 * 72 * s + 6 * s, 1e-9);
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  EXPECT_TRUE(hasText(canvas, "a1"));
  EXPECT_TRUE(hasText(canvas, "1d"));
  EXPECT_TRUE(hasText(canvas, "2024-01-05"));       // the first header day, full format
  EXPECT_TRUE(hasText(canvas, "2024-01-05 · 3d"));  // under the task's label
  // Bar fills: the shadow, then the bar in its section colour: the fourth
  // section is #166534, the sixth the first colour again.
  std::vector<QColor> barColours;
  for (const auto& f : canvas.fills) {
    for (const QRectF& b : view.bars())
      if (f.path.boundingRect() == b) barColours.push_back(f.color);
  }
  ASSERT_EQ(barColours.size(), 7u);
  EXPECT_EQ(barColours[4], QColor(0x16, 0x65, 0x34));
  EXPECT_EQ(barColours[6], barColours[0]);
  EXPECT_EQ(MermaidGanttView::sectionColor(5), MermaidGanttView::sectionColor(0));

  // The default format writes month and day only.
  const MermaidGanttView plain(parsedAs<ChatMermaidGanttChart>(ganttSource(1, 1)), look, fixedText());
  RecordingDiagramCanvas c2;
  plain.paint(c2);
  EXPECT_TRUE(hasText(c2, "01-01"));
}

std::shared_ptr<ChatMermaidGitGraph> graph(std::vector<ChatMermaidGitCommit> commits, std::vector<QString> branches) {
  auto g = std::make_shared<ChatMermaidGitGraph>();
  g->commits = std::move(commits);
  g->branches = std::move(branches);
  return g;
}

// The chart keeps its own scale: 0.8 at first, steps of 0.1 up to 2.2
// through the registry, each laid out again; past a limit nothing moves
// and nobody hears of it. Released, the registration goes.
TEST(GanttView, TheScaleStepsThroughTheRegistryWithinItsLimits) {
  ZoomRegistry registry;
  int notified = 0;
  registry.subscribe([&] { ++notified; });
  const auto tenDays = parsedAs<ChatMermaidGanttChart>(ganttSource(1, 10, 10));
  MermaidBlockLook look;
  look.availableWidth = 700;
  const MermaidGanttView first(tenDays, look, fixedText());
  ASSERT_TRUE(first.scaleLimits());
  EXPECT_FALSE(first.zoomLimits());  // laid out again, not shown in a viewport
  int rebuilt = 0;
  qreal width = first.contentSize().width();
  auto state = std::make_unique<ZoomedChartState>(*first.scaleLimits(), &registry);
  state->onChanged = [&] {
    ++rebuilt;
    look.scale = state->scale();
    const MermaidGanttView again(tenDays, look, fixedText());
    EXPECT_GT(again.contentSize().width(), width);
    width = again.contentSize().width();
  };
  EXPECT_TRUE(registry.registered());
  EXPECT_EQ(notified, 1);
  EXPECT_NEAR(registry.scale(), 0.8, 1e-9);
  EXPECT_NEAR(registry.minScale(), 0.8, 1e-9);
  EXPECT_NEAR(registry.maxScale(), 2.2, 1e-9);
  EXPECT_NEAR(width, 744.4, 1e-9);

  EXPECT_TRUE(registry.zoomIn());
  EXPECT_NEAR(state->scale(), 0.9, 1e-9);
  EXPECT_NEAR(registry.scale(), 0.9, 1e-9);
  EXPECT_NEAR(width, 10 * 72 * 0.9 + 208 * 0.9 + 2, 1e-9);
  for (int i = 0; i < 20; ++i) registry.zoomIn();
  EXPECT_NEAR(state->scale(), 2.2, 1e-9);
  EXPECT_EQ(rebuilt, 14);
  EXPECT_EQ(notified, 15);
  EXPECT_NEAR(width, 10 * 72 * 2.2 + 208 * 2.2 + 2, 1e-9);
  registry.zoomIn();  // at the top: nothing
  EXPECT_EQ(rebuilt, 14);
  EXPECT_EQ(notified, 15);

  state->onChanged = nullptr;
  for (int i = 0; i < 20; ++i) registry.zoomOut();
  EXPECT_NEAR(state->scale(), 0.8, 1e-9);
  EXPECT_EQ(notified, 29);
  registry.zoomOut();
  EXPECT_EQ(notified, 29);

  // Handed another registry, the first is cleared; released, so is that.
  ZoomRegistry other;
  state->update(&other);
  EXPECT_FALSE(registry.registered());
  EXPECT_TRUE(other.registered());
  state.reset();
  EXPECT_FALSE(other.registered());
}

TEST(GitGraphView, LanesRowsAndTheViewHeight) {
  MermaidBlockLook look;
  QString src = QStringLiteral("gitGraph\ncommit\nbranch a\ncommit\nbranch b\ncommit\n");
  for (int i = 0; i < 7; ++i) src += QStringLiteral("commit\n");
  const MermaidGitGraphView ten(parsedAs<ChatMermaidGitGraph>(src), look, fixedText());
  EXPECT_EQ(ten.contentSize(), QSizeF(284, 632));
  EXPECT_EQ(ten.viewHeight(), 400);
  const MermaidGitGraphView two(parsedAs<ChatMermaidGitGraph>("gitGraph\ncommit\ncommit"), look, fixedText());
  EXPECT_EQ(two.contentSize(), QSizeF(212, 184));
  EXPECT_EQ(two.viewHeight(), 184);
  // The largest graph the parser keeps is past the canvas cap: refused.
  QString huge = QStringLiteral("gitGraph\n");
  for (int i = 0; i < kMaxMermaidGitCommits; ++i) huge += QStringLiteral("commit\n");
  const auto refused = mermaidDiagramViewFor(parseMermaid(huge), look, fixedText());
  EXPECT_TRUE(refused.tooLarge);
  EXPECT_EQ(refused.scene, nullptr);
}

TEST(GitGraphPainter, CommitsJoinTheirBranchAndMergesCurveFromTheMergedOne) {
  // main, dev, main, merge dev into main; a commit on a branch with no lane;
  // a merge of a branch without commits.
  const auto g = graph({{"m1", "main", std::nullopt, std::nullopt},
                        {"d1", "dev", QStringLiteral("v1"), std::nullopt},
                        {"m2", "main", std::nullopt, std::nullopt},
                        {"m3", "main", QStringLiteral("v2"), QStringLiteral("dev")},
                        {"x1", "stray", std::nullopt, std::nullopt},
                        {"m4", "main", std::nullopt, QStringLiteral("ghost")}},
                       {"main", "dev", "b2", "b3", "b4", "b5", "b6", "b7", "b8"});
  MermaidGitGraphPainter painter{g, {}, QFont(), 13, Qt::black, true, &fixedText()};
  for (int i = 0; i < int(g->branches.size()); ++i) painter.laneOf.insert(g->branches[std::size_t(i)], i);
  RecordingDiagramCanvas canvas;
  painter.paint(canvas);
  // Lines along main: m1-m2 (passing behind d1's row), m2-m3, m3-x1? no:
  // x1 is on "stray", drawn on lane 0 but joined to nothing of main.
  std::vector<std::pair<QPointF, QPointF>> lines;
  std::vector<QPainterPath> curves;
  for (const auto& st : canvas.strokes) {
    if (st.width == 2.4) lines.push_back({st.path.elementAt(0), st.path.elementAt(st.path.elementCount() - 1)});
    if (st.width == 2.0 && st.path.elementCount() == 4) curves.push_back(st.path);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(near(lines[0].first, QPointF(34, 40)) && near(lines[0].second, QPointF(34, 40 + 2 * 56)));
  EXPECT_TRUE(near(lines[2].second, QPointF(34, 40 + 5 * 56)));
  // One merge curve, from d1 on dev's lane to m3, in dev's colour; none for
  // the branch without commits.
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_TRUE(near(curves[0].elementAt(0), QPointF(70, 96)));
  EXPECT_TRUE(near(curves[0].elementAt(1), QPointF(70, 96 + 28)));
  EXPECT_TRUE(near(curves[0].elementAt(3), QPointF(34, 40 + 3 * 56)));
  // Dots: the stray commit on lane 0 in the first colour; dark rings.
  std::vector<std::pair<QPointF, QColor>> dots;
  for (const auto& f : canvas.fills)
    if (std::abs(f.path.boundingRect().width() - 16) < 0.01) dots.push_back({f.path.boundingRect().center(), f.color});
  ASSERT_EQ(dots.size(), 6u);
  EXPECT_TRUE(near(dots[4].first, QPointF(34, 40 + 4 * 56)));
  EXPECT_EQ(dots[4].second, mermaidGitLanePalette[0]);
  EXPECT_EQ(dots[1].second, mermaidGitLanePalette[1]);
  for (const auto& st : canvas.strokes)
    if (std::abs(st.path.boundingRect().width() - 16) < 0.01) {
      EXPECT_EQ(st.color, withDiagramAlpha(Qt::white, 0.3));
    }
  // The ninth branch's header takes the first colour; tags share a column
  // right of all nine lanes; merge labels name the merged branch.
  for (const auto& t : canvas.texts) {
    if (t.text == "b8") {
      EXPECT_EQ(t.style.color, mermaidGitLanePalette[0]);
    }
    if (t.text == "v1" || t.text == "v2") {
      EXPECT_EQ(t.rect.left(), 36 * 9 + 32 + 3);
    }
  }
  EXPECT_TRUE(hasText(canvas, "merge dev"));
  EXPECT_TRUE(hasText(canvas, "merge ghost"));
  EXPECT_TRUE(hasText(canvas, "d1"));
}

TEST(JourneyView, ScoreBarsAndSections) {
  MermaidBlockLook look;
  look.availableWidth = 600;
  // Tasks without actors come from hand-built models only.
  auto journey = std::make_shared<ChatMermaidJourney>();
  journey->sections = {{QString(), {{QStringLiteral("Loose"), 3, {QStringLiteral("Ann")}}}},
                       {QStringLiteral("Work"),
                        {{QStringLiteral("Great"), 5, {QStringLiteral("Ann"), QStringLiteral("Bo")}},
                         {QStringLiteral("Bad"), 1, {}},
                         {QStringLiteral("Odd"), 4, {QStringLiteral("Cy")}}}}};
  const MermaidJourneyView view(journey, look, fixedText());
  ASSERT_EQ(view.scoreBars().size(), 4u);
  EXPECT_EQ(view.scoreBars()[1].width(), 120);
  EXPECT_EQ(view.scoreBars()[2].width(), 24);
  RecordingDiagramCanvas canvas;
  view.paint(canvas);
  // No title: the first task comes first; one band for the named section.
  const auto all = texts(canvas);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], "Loose");
  EXPECT_TRUE(hasText(canvas, "Work"));
  EXPECT_TRUE(hasText(canvas, "Ann, Bo"));
  std::vector<QColor> bars;
  for (const auto& f : canvas.fills)
    for (const QRectF& b : view.scoreBars())
      if (f.path.boundingRect() == b) bars.push_back(f.color);
  EXPECT_EQ(bars, (std::vector<QColor>{QColor(0xEA, 0xB3, 0x08), QColor(0x16, 0xA3, 0x4A), QColor(0xDC, 0x26, 0x26),
                                       QColor(0x65, 0xA3, 0x0D)}));
  // A task without actors: no actor text after its score.
  int afterBad = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == "Bad") afterBad = int(i);
  EXPECT_EQ(all[std::size_t(afterBad) + 1], "1");
  EXPECT_EQ(all[std::size_t(afterBad) + 2], "Odd");
}

}  // namespace
}  // namespace nolu
