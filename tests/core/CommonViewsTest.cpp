/*
 * Tests the building blocks that views share, first as plain functions and objects, then as QML
 * scenes whose items are looked up by object name and whose pixels are read from a grabbed window.
 * The tests without a scene drive time and frames by hand: a ManualClock moves when it is
 * advanced, a manual FrameScheduler when a frame is pumped. Gate supplies an action that stays
 * suspended until its clock advances, and capture stores a task's result in an optional that stays
 * empty until then. CachedFlags puts a flag service into a Container, which the gate tests add and
 * remove to open and close the gate. Pixel checks work out the blend they expect and mostly allow
 * a small difference for rounding.
 */
#include "AccessibleTree.h"
#include "CommonViewsTestScene.h"
#include "QmlWarningCapture.h"
#include "QtPrinters.h"
#include "QuickItems.h"
#include "QuickScene.h"
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/views/AvatarRules.h"
#include "core/views/FeatureGateState.h"
#include "core/views/InitialAvatarPainter.h"
#include "core/views/KeptImage.h"
#include "core/views/SingleFlight.h"
#include "core/views/SizeReportGate.h"
#include "core/views/SnapBackRule.h"
#include "core/views/SvgTintItem.h"
#include "platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace nolu;

namespace {

TEST(PaletteColor, FixedKeysMapToFixedColoursOnEveryRun) {
  // Pinned values: a change here means avatars change colour for users.
  const std::pair<QString, QRgb> cases[] = {
      {"", 0xFFFCBF49},     {"u_1001", 0xFF8B0000},  {"agent-42", 0xFFE01E37},
      {"会话", 0xFFE63946}, {"group:7", 0xFFFCBF49}, {"Alice", 0xFFFCBF49},
  };
  for (const auto& [key, argb] : cases) {
    // rgba() takes the alpha byte into the comparison, so a palette entry that is not opaque fails
    // too. The empty key is a valid key with a fixed colour of its own.
    EXPECT_EQ(paletteColorFor(key).rgba(), argb) << key.toStdString();
    EXPECT_EQ(paletteColorFor(key), paletteColorFor(QString(key)));
  }
  // Pinning the hash itself tells the two causes of a colour change apart: if this fails as well,
  // the hash moved; if it holds, the palette or the way the hash picks from it did.
  EXPECT_EQ(stableKeyHash("a"), 0x1A80B1B3u);
  // Keys that differ only in their last character spread over the palette.
  QSet<QRgb> seen;
  for (int i = 0; i < 40; ++i) seen.insert(paletteColorFor(QStringLiteral("u_%1").arg(i)).rgba());
  // The 40 keys u_0 to u_39 must reach exactly eight different colours, so adding or dropping a
  // palette entry can fail here even if the pinned cases above still hold.
  EXPECT_EQ(seen.size(), 8);
}

TEST(AvatarInitial, FirstWholeCodePointInUpperCaseOrQuestionMark) {
  // The script A and the emoji each take two UTF-16 units, so an initial cut by QChar instead of
  // by code point would be half a character. Surrounding blanks go first: "  alice " gives "A",
  // and a name of blanks counts as empty and gives "?".
  const std::pair<QString, QString> cases[] = {
      {"  alice ", "A"}, {"", "?"},      {"   ", "?"},   {"élan", "É"},
      {"😀 smile", "😀"},  {"𝒜lpha", "𝒜"}, {"张三", "张"}, {"7up", "7"},
  };
  for (const auto& [name, initial] : cases) EXPECT_EQ(avatarInitial(name), initial) << name.toStdString();
}

TEST(AvatarCacheKey, JoinsTrimmedInputsAndOnlyTheFirstNineMembers) {
  QVariantList members;
  // Eleven members, two more than the key takes in, and an address for m0 alone, so that the key
  // shows both the cut after nine and what an empty address does to it.
  for (int i = 0; i < 11; ++i)
    members << QVariantMap{{"member_id", QString("m%1").arg(i)},
                           {"member_type", 1},
                           {"display_name", QString("N%1").arg(i)},
                           {"avatar_url", i == 0 ? "http://a/0.png" : ""}};
  const QString key = avatarCacheKey(true, " Team ", QColor(0xE6, 0x39, 0x46), " http://x/a.png ", 40, members);
  // The parts in order: the group flag as 1, the trimmed name, the colour as a decimal ARGB number
  // (0xFFE63946 is 4293278022), the trimmed address, the size, then the members. An empty address
  // adds no part at all: m1 ends at N1 and m2 follows after a single bar.
  EXPECT_TRUE(key.startsWith("1|Team|4293278022|http://x/a.png|40|m0|1|N0|http://a/0.png|m1|1|N1|m2"));
  EXPECT_TRUE(key.endsWith("|m8|1|N8"));
  // Nine members and untrimmed or trimmed text give one key, so a change to the tenth member,
  // which is not drawn, does not cost a new picture.
  EXPECT_EQ(key, avatarCacheKey(true, "Team", QColor(0xE6, 0x39, 0x46), "http://x/a.png", 40, members.mid(0, 9)));
  // With everything else equal the group flag alone must change the key, or a person and a group
  // could share one cached picture.
  EXPECT_NE(key, avatarCacheKey(false, "Team", QColor(0xE6, 0x39, 0x46), "http://x/a.png", 40, members));
}

// The group mosaic: how many cells, in which columns and rows, inside the
// padding, 1 apart, filled left to right and top to bottom.
TEST(AvatarMosaic, TheFirstNineMembersTakeAGridOfOneTwoOrThreeColumns) {
  struct Case {
    int members, cells, columns;
    double side, padding;
  };
  // One member takes one column, two to four take two, five to nine take three. The padding is 10
  // % of the side up to four members (72 gives 7.2) and 8 % from five on (72 gives 5.76, 44 gives
  // 3.52). Twelve members are cut to nine, and a negative count is treated as none.
  const Case cases[] = {{0, 0, 0, 44, 0},    {1, 1, 1, 48, 4.8},   {2, 2, 2, 72, 7.2},
                        {3, 3, 2, 72, 7.2},  {4, 4, 2, 72, 7.2},   {5, 5, 3, 72, 5.76},
                        {9, 9, 3, 44, 3.52}, {12, 9, 3, 44, 3.52}, {-1, 0, 0, 44, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::vector<QRectF> cells = avatarMosaicCells(c.members, c.side);
    ASSERT_EQ(int(cells.size()), c.cells);
    // The cases without cells have zero columns, which must not reach the division below.
    if (cells.empty()) continue;
    // The side of a cell is what remains after both paddings and the gaps of 1 between columns,
    // shared among the columns. Two members on 72: (72 - 14.4 - 1) / 2 = 28.3.
    const double t = (c.side - 2 * c.padding - (c.columns - 1)) / c.columns;
    for (size_t i = 0; i < cells.size(); ++i) {
      // Row by row: of three members in two columns, the third has index 2 and lands in column 0
      // of row 1, at the left and not centred.
      const int column = int(i) % c.columns, row = int(i) / c.columns;
      EXPECT_NEAR(cells[i].x(), c.padding + column * (t + 1), 1e-9) << i;
      EXPECT_NEAR(cells[i].y(), c.padding + row * (t + 1), 1e-9) << i;
      EXPECT_NEAR(cells[i].width(), t, 1e-9);
      EXPECT_DOUBLE_EQ(cells[i].width(), cells[i].height());
    }
  }
  // 44 with nine: t = (44 - 7.04 - 2) / 3, the initial about 5.6 high.
  EXPECT_NEAR(avatarMosaicCells(9, 44).front().width(), 11.653, 1e-3);
  EXPECT_NEAR(avatarMosaicCells(9, 44).front().width() * 0.48, 5.6, 0.05);
  // A side of 0 gives no cells even with members, so an avatar that has no size yet draws nothing.
  EXPECT_EQ(avatarMosaicCells(4, 0).size(), 0u);
}

TEST(ImageCacheDimension, DecodesAtShownPixelsOrNotAtAll) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // An empty result means no decode size is asked for: the size is infinite, not a number, zero,
    // negative or not set. Otherwise size times ratio becomes whole pixels, at least 1: 40 at 1.5
    // gives 60, 33.3 at 2 is 66.6 and gives 67, and 0.2 gives 1, not 0.
    std::optional<double> size;
    double ratio;
    std::optional<int> pixels;
  } cases[] = {{40, 1.5, 60},        {0.2, 1, 1},           {inf, 1, std::nullopt},          {nan, 2, std::nullopt},
               {0, 2, std::nullopt}, {-3, 1, std::nullopt}, {std::nullopt, 1, std::nullopt}, {33.3, 2, 67}};
  // The -99 only labels the case without a size in a failure message; it is not passed to the
  // function.
  for (const Case& c : cases) EXPECT_EQ(imageCacheDimension(c.size, c.ratio), c.pixels) << c.size.value_or(-99);
}

// A slide starts from the offset drawn now plus the new jump: 25 still to go and a jump of -10
// give 15, so the element does not leap when a second change comes mid-slide.
TEST(SnapBack, SlidesFromWhereTheElementIsDrawnAndStopsWhenDisabled) {
  struct Case {
    const char* name;
    bool disabled, triggerChanged;
    double delta, offset;
    bool running;
    SnapBackStep::Kind kind;
    double from;
  } cases[] = {
      {"jump starts a slide", false, true, 40, 0, false, SnapBackStep::slide, 40},
      {"second jump continues from drawn place", false, true, -10, 25, true, SnapBackStep::slide, 15},
      {"sub-pixel jump stays", false, true, 0.3, 0, false, SnapBackStep::none, 0},
      {"same trigger does nothing", false, false, 40, 0, false, SnapBackStep::none, 0},
      {"disabled during a slide jumps to 0", true, true, 40, 12, true, SnapBackStep::stop, 0},
      {"disabled at rest does nothing", true, true, 40, 0.2, false, SnapBackStep::none, 0},
  };
  for (const Case& c : cases) {
    // Being disabled outranks a changed trigger, but it yields a stop only while a slide runs. At
    // rest there is nothing to stop, even with an offset of 0.2 left over.
    const SnapBackStep step = snapBackStep(c.disabled, c.triggerChanged, c.delta, c.offset, c.running);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    EXPECT_EQ(step.from, c.from) << c.name;
  }
}

TEST(SizeReporter, ReportsAfterTheFrameAndNeverTheSameSizeTwiceInARow) {
  // In manual mode the frame comes when pumpFrame is called, so the test can look at the gate both
  // before and after it.
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  SizeReportGate gate(frames);
  QSignalSpy reports(&gate, &SizeReportGate::reported);
  // An offer only records the size. The report goes out when the frame is pumped, so receivers do
  // not change the layout while it is still being worked out.
  gate.offer(100, 20);
  EXPECT_EQ(reports.count(), 0);  // not during layout
  frames.pumpFrame();
  ASSERT_EQ(reports.count(), 1);
  EXPECT_EQ(reports.at(0).at(0).toSizeF(), QSizeF(100, 20));
  // The same size offered again in a later frame must stay silent, or a receiver that lays out
  // again on each report could keep itself going.
  gate.offer(100, 20);
  frames.pumpFrame();
  EXPECT_EQ(reports.count(), 1);
  gate.offer(100, 20.5);
  gate.offer(120, 20);  // within one frame: the last size only
  frames.pumpFrame();
  ASSERT_EQ(reports.count(), 2);
  EXPECT_EQ(reports.at(1).at(0).toSizeF(), QSizeF(120, 20));
  // The size is compared with the last one reported, not the last one offered. 120 x 20 was
  // reported, 100 x 20 is overwritten before the frame, and 120 x 20 is then no change.
  gate.offer(100, 20);
  gate.offer(120, 20);  // back where it was before the frame: nothing to report
  frames.pumpFrame();
  EXPECT_EQ(reports.count(), 2);
}

// An action that stays pending until the test finishes it.
struct Gate {
  // A suspended action still refers to this object, so a Gate has to outlive the tasks it hands
  // out. The tests declare it first, which makes it the last to be destroyed.
  ManualClock clock;
  int runs = 0;
  QCoro::Task<int> action(int value) {
    // Counted before the sleep, so runs tells how many actions have started, not how many have
    // finished.
    ++runs;
    co_await sleepFor(clock, 100);
    co_return value;
  }
};

// The task is taken by value, so it lives in this coroutine's frame for as long as it is awaited.
// The result is a reference, so the caller's optional must outlive the returned task, which each
// test keeps in a variable.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& out) {
  // If the awaited task throws, the assignment is skipped and the optional stays empty.
  out = co_await std::move(task);
}

TEST(RunSingleFlight, SecondCallWithTheSameKeyIsSkippedWhileTheFirstRuns) {
  Gate gate;
  // Two layers of optional: the outer one is empty until the call has finished, the inner one is
  // empty when the call was skipped. Together they tell still running, skipped and done with a
  // value apart.
  std::optional<std::optional<int>> first, second, other, third;
  // The closures are not coroutines themselves: each just returns the gate's task, which refers to
  // the gate and holds its own copy of the value. So it does no harm that the closure is a
  // temporary.
  auto a = capture(runSingleFlight<int>("k", [&] { return gate.action(1); }), first);
  auto b = capture(runSingleFlight<int>("k", [&] { return gate.action(2); }), second);
  auto c = capture(runSingleFlight<int>("other", [&] { return gate.action(3); }), other);
  // Checked before the clock moves: the skipped call has finished while the first is still asleep.
  // The ASSERT protects the dereference on the next line.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, std::nullopt);  // answered at once, not run
  // Two starts, for "k" and "other": the key separates the flights, and the second "k" did not run
  // its action.
  EXPECT_EQ(gate.runs, 2);
  gate.clock.advance(100);
  EXPECT_EQ(first, std::optional<std::optional<int>>(1));
  EXPECT_EQ(other, std::optional<std::optional<int>>(3));
  // Once the first flight has ended its key is free, so the same key runs again and gives 4, not a
  // remembered 1.
  auto d = capture(runSingleFlight<int>("k", [&] { return gate.action(4); }), third);
  gate.clock.advance(100);
  EXPECT_EQ(third, std::optional<std::optional<int>>(4));
}

// The co_return is not reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself, and the test would no longer cover a failure carried by a task.
QCoro::Task<int> failing() {
  throw std::runtime_error("boom");
  co_return 0;
}

// The key is taken by value because a coroutine may outlive its caller's arguments; the error is a
// reference and must live until the task is done.
QCoro::Task<> callAndCatch(QString key, std::string& error) {
  try {
    co_await runSingleFlight<int>(key, [] { return failing(); });
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
}

TEST(RunSingleFlight, FailureReachesTheCallerAndFreesTheKey) {
  std::string error;
  // The failing action does not suspend, so the whole chain, catch included, has run when this
  // call returns, and the error can be read without moving a clock.
  auto t = callAndCatch("failing", error);
  EXPECT_EQ(error, "boom");
  std::optional<std::optional<int>> again;
  // The same key as the failed call: had the failure left it taken, this call would be skipped and
  // the inner optional would be empty. The closure captures nothing, so being both a coroutine and
  // a temporary does not matter.
  auto u = capture(runSingleFlight<int>("failing", []() -> QCoro::Task<int> { co_return 5; }), again);
  EXPECT_EQ(again, std::optional<std::optional<int>>(5));
}

TEST(SharedFlight, CallersOfOneKeyShareOneLoad) {
  Gate gate;
  SharedFlight<int> flights;
  std::optional<int> a, b, c;
  auto ta = capture(flights.run("k", [&] { return gate.action(7); }), a);
  // Unlike runSingleFlight, a second caller is not turned away: its own action is dropped and it
  // waits for the running one. So b gets 7, not 8.
  auto tb = capture(flights.run("k", [&] { return gate.action(8); }), b);
  auto tc = capture(flights.run("j", [&] { return gate.action(9); }), c);
  EXPECT_EQ(gate.runs, 2);
  gate.clock.advance(100);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 9);
  // The entry must go when the load ends, or later callers would keep joining a flight that is
  // over.
  EXPECT_FALSE(flights.isRunning("k"));
}

TEST(TintedSvgIcon, EveryPaintedPixelTakesTheTintAndEveryIconRenders) {
  const QColor tint(0x1F, 0x9D, 0x63);
  QDirIterator it(":/assets/icons", {"*.svg"});
  int icons = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    // The iterator gives paths that begin with ":/", so putting "qrc" in front makes them the qrc
    // URLs the renderer takes.
    const QImage image = SvgTintItem::renderTinted(QUrl("qrc" + path), tint, QSize(48, 48));
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor px = QColor::fromRgba(image.pixel(x, y));
        if (px.alpha() == 0) continue;
        ++painted;
        // Only fully opaque pixels are compared with the tint. Pixels on soft edges are counted as
        // painted, but their colour is not checked.
        if (px.alpha() == 255) {
          ASSERT_EQ(px.rgb(), tint.rgb()) << path.toStdString();
        }
      }
    // Guards against an icon that loads but draws next to nothing: more than 40 of the 48 x 48 =
    // 2304 pixels must be touched.
    EXPECT_GT(painted, 40) << path.toStdString();
    ++icons;
  }
  // Without a minimum the test would pass with no icon checked if the resource folder were empty
  // or not linked in.
  EXPECT_GE(icons, 6);
  EXPECT_TRUE(SvgTintItem::renderTinted(QUrl("qrc:/assets/icons/missing.svg"), tint, QSize(24, 24)).isNull());
}

// Pictures drawn once and kept (icons, initials avatars, frames, marks) are
// kept as copies no painter has used: each shows what was drawn, at the
// pixel ratio it was drawn for, whether made now or found again.
TEST(KeptPictures, ShowWhatWasDrawnAtItsPixelRatio) {
  QImage drawn(30, 20, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  // At a ratio of 2 the painter works in a space of 15 x 10 units, so the ellipse below covers the
  // device pixels from 2 to 26 across and 2 to 18 down.
  drawn.setDevicePixelRatio(2);
  drawn.setOffset(QPoint(3, 4));
  {
    // The braces end the painter before the image is handed on, so the copy is made from a
    // finished picture.
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F, 0x9D, 0x63));
    p.drawEllipse(QRectF(1, 1, 12, 8));
  }
  const QImage kept = keptImage(drawn);
  EXPECT_EQ(kept, drawn);
  // The ratio and the offset are checked on their own because comparing two QImages does not cover
  // them.
  EXPECT_EQ(kept.devicePixelRatio(), 2);
  EXPECT_EQ(kept.offset(), QPoint(3, 4));
  EXPECT_TRUE(keptImage(QImage()).isNull());

  const QColor colour(0x4A, 0x7B, 0xD0);
  // Each scale must get a picture of its own: 32 units become 32, 48 and 64 pixels. A cache that
  // ignored the scale would hand back the first one.
  for (double scale : {1.0, 1.5, 2.0}) {
    QImage direct(int(std::ceil(32 * scale)), int(std::ceil(32 * scale)), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    direct.setDevicePixelRatio(scale);
    {
      QPainter p(&direct);
      p.setRenderHint(QPainter::Antialiasing, true);
      // The images are compared pixel by pixel, so these hints have to match the ones the cached
      // avatar is painted with; a difference in smoothing alone would fail the test.
      p.setRenderHint(QPainter::TextAntialiasing, true);
      paintInitialAvatar(p, 32, colour, QStringLiteral("Q"), Qt::white);
    }
    // Asked twice, so that the second answer can come from the cache; it must carry the same
    // pixels and ratio as the first.
    for (int ask = 0; ask < 2; ++ask) {
      const QImage avatar = cachedInitialAvatar(32, scale, colour, QStringLiteral("Q"), Qt::white);
      EXPECT_EQ(avatar, direct) << scale;
      EXPECT_EQ(avatar.devicePixelRatio(), scale);
    }
  }
  const QImage icon = SvgTintItem::renderTinted(QUrl("qrc:/assets/icons/computer.svg"), Qt::red, QSize(24, 24));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(24, 24));
  EXPECT_FALSE(icon.paintingActive());
}

// Icons in a window: each draws its asset's tinted render in its place,
// whether it shares its picture with another icon or not, mirrored when
// asked, and again after its colour or visibility changes.
TEST(TintedSvgIcon, IconsInAWindowDrawTheirOwnTintedRenderInTheirPlace) {
  // The cells are 30 apart and the icons 24 wide by default, so white gaps of 6 keep neighbours
  // from touching. The first two icons are alike and can share a picture, the third differs in
  // colour and the fourth in direction, and the last starts hidden.
  test::ViewScene scene(R"(
    Rectangle {
      color: "white"
      property color late: "#1F9D63"
      property bool shown: false
      TintedSvgIcon { x: 4; y: 4; asset: "assets/icons/pin.svg"; color: "#E63946" }
      TintedSvgIcon { x: 34; y: 4; asset: "assets/icons/pin.svg"; color: "#E63946" }
      TintedSvgIcon { x: 64; y: 4; asset: "assets/icons/pin.svg"; color: "#3A86FF" }
      TintedSvgIcon { x: 94; y: 4; asset: "assets/icons/pin.svg"; color: "#E63946"; mirror: true }
      TintedSvgIcon { x: 4; y: 34; width: 14; height: 14; asset: "assets/icons/star.svg"; color: parent.late }
      TintedSvgIcon { x: 34; y: 34; asset: "assets/icons/muted.svg"; color: "#E63946"; visible: parent.shown }
    })",
                        QSize(124, 64));
  const QUrl pin("qrc:/assets/icons/pin.svg");
  // Compares a region of the shot with a render laid over white, so pixels that are transparent in
  // the render must be white in the shot. It stops at the first mismatch and names the place and
  // both colours.
  const auto drawnAs = [&](const QImage& shot, QPoint at, const QImage& want) {
    int painted = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        const QColor w = want.pixelColor(x, y);
        const double a = w.alphaF();
        // Each channel is c * a + 255 * (1 - a): a green of 57 at half alpha gives 28.5 + 127.5 =
        // 156.
        const QColor expected(int(std::lround(w.red() * a + 255 * (1 - a))),
                              int(std::lround(w.green() * a + 255 * (1 - a))),
                              int(std::lround(w.blue() * a + 255 * (1 - a))));
        const QColor got = shot.pixelColor(at + QPoint(x, y));
        const int d = std::max({std::abs(got.red() - expected.red()), std::abs(got.green() - expected.green()),
                                std::abs(got.blue() - expected.blue())});
        if (d > 3)
          return ::testing::AssertionFailure() << "at " << x << "," << y << " got " << got.name().toStdString()
                                               << " want " << expected.name().toStdString();
        painted += a > 0;
      }
    // A render with nothing in it would match a blank area, so at least 20 pixels must carry some
    // alpha.
    if (painted < 20) return ::testing::AssertionFailure() << "only " << painted << " pixels in the render";
    return ::testing::AssertionSuccess();
  };
  const QImage red = SvgTintItem::renderTinted(pin, QColor("#E63946"), {24, 24});
  QImage shot = scene.grab().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(drawnAs(shot, {4, 4}, red));
  EXPECT_TRUE(drawnAs(shot, {34, 4}, red));
  EXPECT_TRUE(drawnAs(shot, {64, 4}, SvgTintItem::renderTinted(pin, QColor("#3A86FF"), {24, 24})));
  EXPECT_TRUE(drawnAs(shot, {94, 4}, red.mirrored(true, false)));
  EXPECT_FALSE(drawnAs(shot, {94, 4}, red)) << "the pin is not symmetric, so mirroring shows";
  const QUrl star("qrc:/assets/icons/star.svg");
  EXPECT_TRUE(drawnAs(shot, {4, 34}, SvgTintItem::renderTinted(star, QColor("#1F9D63"), {14, 14})));

  // The star goes from green to blue, which must not leave the old picture in place, and the muted
  // icon, hidden until now, is drawn for the first time in a window that is already running.
  scene.root()->setProperty("late", QColor("#3A86FF"));
  scene.root()->setProperty("shown", true);
  // Property changes reach the drawn scene with a frame, so one has to pass before the new shot is
  // taken.
  ASSERT_TRUE(test::waitForFrame(&scene.window()));
  shot = scene.grab().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(drawnAs(shot, {4, 34}, SvgTintItem::renderTinted(star, QColor("#3A86FF"), {14, 14})));
  EXPECT_TRUE(drawnAs(shot, {34, 34},
                      SvgTintItem::renderTinted(QUrl("qrc:/assets/icons/muted.svg"), QColor("#E63946"), {24, 24})));
  // Decorative: a screen reader meets none of them.
  test::enableAccessibility();
  for (const test::AccessibleNode& node : test::accessibleTree(&scene.window()))
    EXPECT_EQ(qobject_cast<SvgTintItem*>(node.object.data()), nullptr) << test::describe(node).toStdString();
}

// The textures a window's icons share go with the window; a window made
// after it still draws its icons.
TEST(TintedSvgIcon, AWindowsSharedTexturesGoWithIt) {
  // The count covers the whole process, so the test compares with the value at its start instead
  // of expecting fixed numbers.
  const int before = SvgTintItem::windowsWithSharedTextures();
  const QByteArray qml = R"(
    Rectangle {
      color: "white"
      TintedSvgIcon { x: 4; y: 4; asset: "assets/icons/pin.svg"; color: "#3A86FF" }
    })";
  {
    test::ViewScene first(qml, QSize(32, 32));
    // Grabbing forces the window to be drawn, and drawing is what creates the shared textures; the
    // window alone need not have any yet.
    first.grab();
    EXPECT_EQ(SvgTintItem::windowsWithSharedTextures(), before + 1);
  }
  EXPECT_EQ(SvgTintItem::windowsWithSharedTextures(), before);

  test::ViewScene second(qml, QSize(32, 32));
  const QImage shot = second.grab().convertToFormat(QImage::Format_RGB32);
  int blue = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) blue += shot.pixelColor(x, y) == QColor("#3A86FF");
  // Counts pixels of exactly the tint, which only the icon brings into this white scene. More than
  // 20 shows that the second window draws with textures of its own after the first window's are
  // gone.
  EXPECT_GT(blue, 20);
  EXPECT_EQ(SvgTintItem::windowsWithSharedTextures(), before + 1);
}

// A flag service that knows only its cached flags ("region_select" on): its
// fetch goes to a loopback port where nothing listens, so the cache stays.
struct CachedFlags {
  // The service is built on this clock and store. Both tests that use it remove the service from
  // the container before this object goes out of scope.
  ManualClock clock;
  test::FakePreferenceStore store;

  void registerIn(Container& container) {
    // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
    // answers there, so a fetch is refused on the machine itself and needs no outside network.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The port has to be read before close(), after which serverPort() returns 0.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
    probe.close();
    // The cached flags are stored before the service exists, so they are there whenever it reads
    // them.
    store.setString(FeatureFlagService::kCacheKey, R"(["region_select"])");
    FeatureFlagServiceDeps setup{
        .store = store,
        .isLoggedIn = [] { return false; },
        .attachClient = [unreachable](HttpClient& client) { client.setBaseUrl(unreachable); },
        .network = nullptr,
        .scheduleFirstFetch = [](std::function<void()> fetch) { fetch(); },
    };
    // The container takes ownership, so remove() is what ends the service.
    container.put(std::make_unique<FeatureFlagService>(clock, setup));
  }
};

// The gate follows the flag service the engine's CoreViews hands out, as
// FeatureGate binds it.
TEST(FeatureGate, ShowsItsChildOnlyWhileTheFlagServiceIsRegisteredAndTheFlagIsOn) {
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  CoreViews views(&container);
  FeatureGateState gate;
  // Does by hand what the QML binding does: on each change of services the gate is given the
  // current flag service again. The call after it sets the state from before any service is
  // registered.
  QObject::connect(&views, &CoreViews::servicesChanged, &gate, [&] { gate.setFlags(views.featureFlags()); });
  gate.setFlags(views.featureFlags());
  gate.setFlag("region_select");
  EXPECT_FALSE(gate.enabled());

  CachedFlags flags;
  ASSERT_NO_FATAL_FAILURE(flags.registerIn(container));
  // No event loop runs and no frame is pumped after registering, so the gate must have followed
  // within that call.
  EXPECT_TRUE(gate.enabled());
  // A flag missing from the cached list counts as off, even though the service is there.
  gate.setFlag("auth_google_login");
  EXPECT_FALSE(gate.enabled());
  // The flag is turned back to one that is on, so that removing the service is the only thing left
  // that can close the gate.
  gate.setFlag("region_select");
  container.remove<FeatureFlagService>();
  EXPECT_FALSE(gate.enabled());
}

// The gate's content is a file: nothing of it exists while the flag is off;
// the first time the flag is on it is made in the gate's place (sized by it,
// between its neighbours in the Tab order), then kept.
TEST(FeatureGateScene, MakesItsContentOnlyOnceTheFlagIsOnInItsPlaceInTheTabOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile content(dir.filePath("Gated.qml"));
  ASSERT_TRUE(content.open(QIODevice::WriteOnly));
  content.write(
      "import QtQuick\n"
      "Rectangle { objectName: \"gated\"; implicitWidth: 30; implicitHeight: 20; activeFocusOnTab: true }\n");
  content.close();

  FrameScheduler frames(FrameScheduler::Mode::Manual);
  Container container(frames);
  // Declared outside the inner block and read after it, so warnings raised while the scene is torn
  // down count as well.
  test::QmlWarningCapture warnings;
  {
    test::ViewScene scene(QStringLiteral(R"(
      Column {
        TextInput { objectName: "before"; width: 100; text: "a"; activeFocusOnTab: true }
        FeatureGate { objectName: "gate"; flag: "region_select"; source: "%1" }
        TextInput { objectName: "after"; width: 100; text: "b"; activeFocusOnTab: true }
      })")
                              .arg(QUrl::fromLocalFile(content.fileName()).toString())
                              .toUtf8(),
                          QSize(200, 200), {}, &container);
    QQuickItem* gate = scene.find("gate");
    ASSERT_TRUE(gate);
    EXPECT_EQ(scene.find("gated"), nullptr);
    EXPECT_FALSE(gate->isVisible());
    EXPECT_EQ(gate->implicitHeight(), 0);
    QQuickItem* before = scene.find("before");
    QQuickItem* after = scene.find("after");
    // A hidden item takes no place in a Column, so the field after the gate sits directly below
    // the one before it.
    EXPECT_EQ(after->y(), before->height());

    CachedFlags flags;
    ASSERT_NO_FATAL_FAILURE(flags.registerIn(container));

    // Looked up without any waiting: the content must be there as soon as the service is
    // registered.
    QQuickItem* gated = scene.find("gated");
    ASSERT_TRUE(gated);
    EXPECT_TRUE(gated->isVisible());
    EXPECT_EQ(gate->property("item").value<QQuickItem*>(), gated);
    // The gate takes its size from the content's implicit size, 30 x 20, since nothing in the
    // scene sets one.
    EXPECT_EQ(QSizeF(gate->width(), gate->height()), QSizeF(30, 20));
    EXPECT_EQ(gated->mapToScene({0, 0}), gate->mapToScene({0, 0}));
    // The content is made long after its neighbours, so its place in the Tab order has to come
    // from where the gate stands, not from the order of creation.
    EXPECT_EQ(before->nextItemInFocusChain(true), gated);
    EXPECT_EQ(gated->nextItemInFocusChain(true), after);

    // Off again: hidden and out of the column, but kept with its state.
    container.remove<FeatureFlagService>();
    EXPECT_FALSE(gate->isVisible());
    // The same pointer as before: the item was hidden, not destroyed and made again, which is how
    // its state survives.
    EXPECT_EQ(scene.find("gated"), gated);
    EXPECT_EQ(after->y(), before->height());
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST(CommonViewScene, BlankImageUrlShowsThePlaceholderAndAGroupWithoutMembersItsInitial) {
  test::ViewScene scene(R"(
    Column {
      AppNetworkImage {
        objectName: "image"; width: 40; height: 40; url: "   "
        Rectangle { objectName: "placeholderBox"; anchors.fill: parent; color: "grey" }
      }
      AppAvatar { objectName: "avatar"; isGroup: true; name: " design team"; members: []; size: 48
                  colour: CoreViews.paletteColorFor("g1") }
    })",
                        QSize(200, 200));
  auto* image = scene.find("networkImage");
  ASSERT_TRUE(image);
  // A URL of blanks counts as no address: the inner image gets an empty source instead of trying
  // to load spaces.
  EXPECT_TRUE(image->property("source").toUrl().isEmpty());
  ASSERT_NE(scene.find("placeholderBox"), nullptr);
  EXPECT_TRUE(scene.find("placeholderBox")->isVisible());
  auto* initial = scene.find("avatarInitial");
  ASSERT_TRUE(initial);
  // The name begins with a blank, so the "D" shows that it is trimmed and put in upper case before
  // the initial is taken.
  EXPECT_EQ(initial->property("text").toString(), "D");
  EXPECT_NEAR(initial->property("font").value<QFont>().pixelSize(), 17, 1);
}

// An avatar with an address shows its picture once loaded, its initial
// before that and after a failed load, and the initial again when the address
// goes; the initials view's shadow stays inside the avatar's square.
TEST(CommonViewScene, AnAvatarShowsItsPictureOnceLoadedAndItsInitialOtherwise) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage green(16, 16, QImage::Format_RGB32);
  green.fill(QColor(0, 192, 0));
  ASSERT_TRUE(green.save(dir.filePath("face.png")));
  const QString picture = QUrl::fromLocalFile(dir.filePath("face.png")).toString();
  const QString missing = QUrl::fromLocalFile(dir.filePath("gone.png")).toString();
  // A 2 KB picture of 1 x 1,000,000 pixels: refused from its header.
  QImage stripImage(1, 1'000'000, QImage::Format_Grayscale8);
  // The strip compresses to a tiny file but would take a million rows to decode, so a check of the
  // file size alone would let it through.
  stripImage.fill(0);
  ASSERT_TRUE(stripImage.save(dir.filePath("strip.png")));
  const QString strip = QUrl::fromLocalFile(dir.filePath("strip.png")).toString();
  test::ViewScene scene(R"(
    Rectangle {
      color: "white"
      property string url: ""
      AppAvatar { objectName: "avatar"; name: "Ann"; size: 48; colour: "#3A86FF"; imageUrl: parent.url }
    })",
                        QSize(100, 100));
  ASSERT_NE(scene.root(), nullptr);
  QQuickItem* initial = scene.find("avatarInitial");
  ASSERT_NE(initial, nullptr);
  // The avatar is 48 wide at the origin, so (24, 24) is its middle, where a loaded picture covers
  // the initial.
  const auto centre = [&] { return scene.grab().pixelColor(24, 24).rgb(); };
  const QRgb greenPixel = QColor(0, 192, 0).rgb();
  EXPECT_TRUE(initial->isVisible());
  // Row 49 lies just past the avatar's last row, 47, so a shadow running over the edge would tint
  // this pixel.
  EXPECT_EQ(scene.grab().pixelColor(24, 49).rgb(), QColor(Qt::white).rgb()) << "the shadow is cut at the edge";

  // The good picture comes again after the missing one, to show that a failed load does not stick.
  // The empty address at the end must bring the initial back as well.
  const struct {
    QString url;
    bool pictureShows;
  } steps[] = {{picture, true}, {missing, false}, {picture, true}, {strip, false}, {QString(), false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.url.toStdString());
    scene.root()->setProperty("url", step.url);
    EXPECT_TRUE(QTest::qWaitFor([&] { return initial->isVisible() != step.pictureShows; }, 2'000));
    EXPECT_EQ(centre() == greenPixel, step.pictureShows);
    if (step.url == strip) {
      QQuickItem* image = scene.find("networkImage");
      // The initial already shows while the picture loads, so seeing it does not prove a refusal.
      // The status has to be awaited before the decoded size says anything.
      ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 3; }, 2'000));  // Error
      EXPECT_TRUE(image->property("decodedSize").toSize().isEmpty());
    }
  }
}

// A group with members and no picture of its own draws its first nine
// members, each on its own colour with its initial; the group's initial
// gives way.
TEST(CommonViewScene, AGroupOfTwelveDrawsItsFirstNineMembers) {
  // Without addresses each of the nine cells has to show an initial, and the names aname, bname
  // and so on make both the order and the cut after nine readable from the letters.
  QVariantList members;
  for (int i = 0; i < 12; ++i)
    members << QVariantMap{{"member_id", QString("m%1").arg(i)},
                           {"member_type", 1},
                           {"display_name", QString(QChar('a' + i)) + "name"},
                           {"avatar_url", ""}};
  test::ViewScene scene(R"(
    Rectangle {
      color: "white"
      property var people: []
      AppAvatar { objectName: "avatar"; isGroup: true; name: "Climbers"; members: parent.people; size: 72
                  colour: CoreViews.paletteColorFor("g1") }
    })",
                        QSize(100, 100), {{"people", members}});
  const QList<QQuickItem*> cells = scene.findAll("avatarMosaicCell");
  const QList<QQuickItem*> initials = scene.findAll("avatarMosaicInitial");
  ASSERT_EQ(cells.size(), 9);
  ASSERT_EQ(initials.size(), 9);
  QStringList letters;
  for (QQuickItem* t : initials) letters << t->property("text").toString();
  EXPECT_EQ(letters.join(""), "ABCDEFGHI");
  EXPECT_FALSE(scene.find("avatarInitial")->isVisible()) << "the group's own initial gives way";
  const QImage shot = scene.grab().convertToFormat(QImage::Format_RGB32);
  QQuickItem* avatar = scene.find("avatar");
  for (int i = 0; i < 9; ++i) {
    // Two units in from the cell's corner, clear of the letter in its middle.
    const QPointF corner = cells[i]->mapToScene({2, 2});
    // The member's colour by type and id, at 90 % over the group's square
    // (read in the padding beside the cell).
    const QColor own = paletteColorFor(QString("1:m%1").arg(i)), seen = shot.pixelColor(corner.toPoint());
    // Read at the same height as the cell, because the group's tint fades across its square. With
    // nine members the padding on 72 is 5.76, so x = 2 is still outside the first column.
    const QColor below = shot.pixelColor(avatar->mapToScene({2, cells[i]->y() + 2}).toPoint());
    const auto over = [](int c, int under) { return c * 0.9 + under * 0.1; };
    EXPECT_NEAR(seen.red(), over(own.red(), below.red()), 3) << i;
    EXPECT_NEAR(seen.green(), over(own.green(), below.green()), 3) << i;
    EXPECT_NEAR(seen.blue(), over(own.blue(), below.blue()), 3) << i;
  }
  // Without members it is the initial again.
  scene.root()->setProperty("people", QVariantList{});
  EXPECT_TRUE(scene.find("avatarInitial")->isVisible());
  // The cells may go a little later than the initial comes back, so their removal is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return scene.findAll("avatarMosaicCell").isEmpty(); }));
}

// A group's square is its tint, 18 % at the top left fading towards 10 %,
// with a soft shadow of it falling below the square; a member's picture
// with transparency lies on white.
TEST(CommonViewScene, AGroupSquareIsTintedWithAShadowBelowAndPicturesLieOnWhite) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A fully transparent picture shows nothing of its own, so the pixels read later in its cell are
  // those of whatever lies beneath it.
  QImage clear(16, 16, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  ASSERT_TRUE(clear.save(dir.filePath("clear.png")));
  const QVariantList members{
      QVariantMap{{"member_id", "u1"},
                  {"member_type", 1},
                  {"display_name", "Ann"},
                  {"avatar_url", QUrl::fromLocalFile(dir.filePath("clear.png")).toString()}},
      QVariantMap{{"member_id", "a2"}, {"member_type", 2}, {"display_name", "Bot"}, {"avatar_url", ""}}};
  test::ViewScene scene(R"(
    Rectangle {
      color: "white"
      property var people: []
      AppAvatar { objectName: "avatar"; x: 10; y: 10; isGroup: true; name: "G"; members: parent.people
                  size: 72; colour: "#3A86FF" }
    })",
                        QSize(100, 120), {{"people", members}});
  QQuickItem* image = scene.find("networkImage");
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 2; }, 2'000));  // Ready
  test::saveSceneShot(&scene.window(), QStringLiteral("group-avatar-72"));
  const QImage shot = scene.grab().convertToFormat(QImage::Format_RGB32);
  const QColor tint("#3A86FF");
  const auto over = [](int c, double alpha, int under) { return c * alpha + under * (1 - alpha); };
  // The top-left corner: the tint at 18 % over the white page (and the
  // faint edge of the blurred shadow).
  const QColor corner = shot.pixelColor(11, 11);
  // The tint's red is 58: 58 * 0.18 + 255 * 0.82 is about 219.6. Blue is 255 in both tint and page
  // and stays 255. The margin of 8 leaves room for the shadow and for the fade.
  EXPECT_NEAR(corner.red(), over(tint.red(), 0.18, 255), 8);
  EXPECT_NEAR(corner.blue(), over(tint.blue(), 0.18, 255), 8);
  // Below the square: the shadow, tinted; further down the page again.
  const QColor shadow = shot.pixelColor(46, 10 + 72 + 2), page = shot.pixelColor(46, 10 + 72 + 16);
  // The square ends at y = 82, so the shadow is read at 84 and the page at 98, where it must be
  // pure white again. This bounds how far the shadow reaches.
  EXPECT_LT(shadow.red(), 250) << "no shadow below the square";
  EXPECT_GT(shadow.blue(), shadow.red()) << "the shadow takes the tint";
  EXPECT_EQ(page, QColor(Qt::white));
  // The transparent picture shows the white underlay, not the tint.
  const QList<QQuickItem*> cells = scene.findAll("avatarMosaicCell");
  ASSERT_EQ(cells.size(), 2);
  const QColor picture = shot.pixelColor(cells[0]->mapToScene({cells[0]->width() / 2, 2}).toPoint());
  // The group's tint by itself, even at its palest 10 %, would give a red of about 235, so 245 can
  // only be reached with white beneath the picture.
  EXPECT_GE(picture.red(), 245);
  EXPECT_GE(picture.green(), 245);
}

// The avatar's initials view: the colour at the top-left corner fading to
// 80 % of it at the bottom-right one, in the item's place, under its opacity.
TEST(CommonViewScene, TheDiagonalGradientRunsFromTheTopLeftToTheBottomRightCorner) {
  test::ViewScene scene(R"(
    Rectangle {
      color: "white"
      DiagonalGradientItem { x: 10; y: 20; width: 40; height: 40; startColor: "#3A86FF"
                             endColor: Qt.alpha("#3A86FF", 0.8) }
      DiagonalGradientItem { x: 60; y: 20; width: 40; height: 40; startColor: "#3A86FF"
                             endColor: Qt.alpha("#3A86FF", 0.8); opacity: 0.5 }
      DiagonalGradientItem { x: 110; y: 20; width: 30; height: 60; startColor: "black"; endColor: "white" }
    })",
                        QSize(160, 100));
  const QImage shot = scene.grab().convertToFormat(QImage::Format_RGB32);
  // A colour over white: the blue at a given alpha.
  auto over = [](double alpha) {
    // The red channel at 0.9 is 58 * 0.9 + 255 * 0.1 = 77.7, rounded to 78.
    return QColor(int(std::lround(0x3A * alpha + 255 * (1 - alpha))),
                  int(std::lround(0x86 * alpha + 255 * (1 - alpha))),
                  int(std::lround(0xFF * alpha + 255 * (1 - alpha))));
  };
  auto near = [&shot](QPoint p, QColor want) {
    const QColor got = shot.pixelColor(p);
    const int d = std::max(
        {std::abs(got.red() - want.red()), std::abs(got.green() - want.green()), std::abs(got.blue() - want.blue())});
    return ::testing::AssertionResult(d <= 3) << "at " << p.x() << "," << p.y() << " got " << got.name().toStdString()
                                              << " want " << want.name().toStdString();
  };
  // One pixel outside the corner; together with (50, 60) past the opposite corner it shows that
  // the item paints nothing beyond its own square.
  EXPECT_TRUE(near({9, 19}, Qt::white));
  EXPECT_TRUE(near({10, 20}, over(1.0)));
  EXPECT_TRUE(near({49, 59}, over(0.8)));
  // The middle of the square, halfway between the alphas 1.0 and 0.8.
  EXPECT_TRUE(near({29, 40}, over(0.9)));
  EXPECT_TRUE(near({49, 20}, over(0.9)));  // the other corners lie halfway along the diagonal
  EXPECT_TRUE(near({10, 59}, over(0.9)));
  EXPECT_TRUE(near({50, 60}, Qt::white));
  // The item's opacity multiplies the gradient's alpha: 1.0 * 0.5 at the start and 0.8 * 0.5 = 0.4
  // at the end.
  EXPECT_TRUE(near({60, 20}, over(0.5)));
  EXPECT_TRUE(near({99, 59}, over(0.4)));
  // Not square: the ramp follows the diagonal, so the top-right corner is
  // nearer the start than the bottom-left one (30² against 60² of 30² + 60²).
  EXPECT_TRUE(near({110, 20}, Qt::black));
  EXPECT_TRUE(near({139, 79}, Qt::white));
  // 900 / 4500 = 0.2 of the way from black to white is 51; the opposite corner at 3600 / 4500 =
  // 0.8 is 204.
  EXPECT_TRUE(near({139, 20}, QColor(51, 51, 51)));
  EXPECT_TRUE(near({110, 79}, QColor(204, 204, 204)));
}

// Each language's field has its name above it, kept once the field holds
// text (as a hint it went), and a language chosen from the add menu closes
// the menu and brings its field.
TEST(CommonViewScene, ALanguageFieldKeepsItsLabelAndTheAddMenuClosesOnAChoice) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
    LocalizedTextFields {
      property var reported: ({})
      onEdited: value => reported = value
    })",
                        QSize(420, 400));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  QQuickItem* english = scene.find(QStringLiteral("localizedText_en_US"));
  ASSERT_NE(english, nullptr);
  // Key events go to the window's focused item, so the field needs the focus before anything is
  // typed. Without a modifier the keys arrive in lower case, as "hi".
  english->forceActiveFocus();
  QTest::keyClick(&scene.window(), Qt::Key_H);
  QTest::keyClick(&scene.window(), Qt::Key_I);
  QQuickItem* label = scene.find(QStringLiteral("localizedLabel_en_US"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->property("text").toString().contains(QStringLiteral("English")));
  EXPECT_LT(label->mapToScene({0, 0}).y(), english->mapToScene({0, 0}).y()) << "above its field";

  QQuickItem* add = scene.find(QStringLiteral("localizedAddLanguage"));
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(add));
  // A popup is a QObject and not an item in the scene, so it is looked up among the root's
  // children instead of through the scene.
  QObject* menu = root->findChild<QObject*>(QStringLiteral("localizedAddMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
  QQuickItem* japanese = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (japanese = scene.find(QStringLiteral("localizedAdd_ja_JP"))) != nullptr; }));
  // The entry may still be moving while the menu opens. Its centre is worked out before the click,
  // so a click on a moving entry could miss.
  ASSERT_TRUE(test::waitUntilAtRest(japanese, 5000));
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(japanese));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); })) << "the menu stayed open";
  EXPECT_TRUE(QTest::qWaitFor([&] { return scene.find(QStringLiteral("localizedText_ja_JP")) != nullptr; }));
  // Adding Japanese must not lose what was typed before: the last reported map still holds the
  // English text.
  EXPECT_EQ(root->property("reported").toMap().value(QStringLiteral("en_US")).toString(), QStringLiteral("hi"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST(CommonViewScene, SnapBackOffsetDrawsTheRowAtItsOldPlaceThenSlidesHome) {
  test::ViewScene scene(R"(
    Item {
      SnapBackOffset {
        objectName: "row"
        property int reports: 0
        property size lastSize
        width: 100
        height: 30
        delta: 40
        onSizeReported: size => { reports++; lastSize = size }
        Rectangle { objectName: "face"; anchors.fill: parent }
      }
    })",
                        QSize(200, 200));
  QQuickItem* row = scene.find(QStringLiteral("row"));
  QQuickItem* face = scene.find(QStringLiteral("face"));
  ASSERT_NE(row, nullptr);
  ASSERT_NE(face, nullptr);
  // The size was reported when the scene was first laid out, before any trigger.
  EXPECT_GT(row->property("reports").toInt(), 0);
  EXPECT_EQ(row->property("lastSize").toSizeF(), QSizeF(100, 30));
  row->setProperty("trigger", 1);
  // Read before the event loop runs again, so the slide has not moved yet and the offset is still
  // the whole delta of 40.
  EXPECT_EQ(row->property("offset").toDouble(), 40);
  // Laid out at its place, drawn where it was.
  EXPECT_EQ(row->y(), 0);
  // The item's own y stays 0 while its content is drawn 40 lower, so neighbours are not pushed
  // around during a slide.
  EXPECT_NEAR(face->mapToScene({0, 0}).y(), 40, 0.01);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->property("offset").toDouble() == 0; }));
  EXPECT_NEAR(face->mapToScene({0, 0}).y(), 0, 0.01);

  // The delta is still 40, so the new trigger starts another slide, and disabling it then has
  // something to stop.
  row->setProperty("trigger", 2);
  row->setProperty("disabled", true);  // disabled during the slide: straight to 0
  EXPECT_EQ(row->property("offset").toDouble(), 0);

  // A list's change judged once: a new trigger with its offset slides from
  // it; the same trigger again does nothing.
  row->setProperty("disabled", false);
  // Untyped parameters of a QML function are QVariants to the meta-object system, so the arguments
  // must be passed as such or the call does not find the function.
  QMetaObject::invokeMethod(row, "follow", Q_ARG(QVariant, -82.0), Q_ARG(QVariant, 3), Q_ARG(QVariant, false));
  EXPECT_EQ(row->property("offset").toDouble(), -82);
  QMetaObject::invokeMethod(row, "rest", Q_ARG(QVariant, 3));
  EXPECT_EQ(row->property("offset").toDouble(), 0);
  // The offset is 0 again after rest, so judging trigger 3 a second time would show up as another
  // -82.
  QMetaObject::invokeMethod(row, "follow", Q_ARG(QVariant, -82.0), Q_ARG(QVariant, 3), Q_ARG(QVariant, false));
  EXPECT_EQ(row->property("offset").toDouble(), 0);
}

}  // namespace
