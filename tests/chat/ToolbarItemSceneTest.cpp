// The agent toolbar's controls as a keyboard and a screen reader meet them.
#include "core/CommonViewsTestScene.h"
#include "core/paint/ProgressPainters.h"
#include "core/theme/AppTheme.h"
#include "support/AccessibleTree.h"
#include "support/QuickScene.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTest>
#include <cstdlib>

namespace nolu {
namespace {

// An item that cannot act (Stop while nothing runs) is read as disabled and
// is no Tab stop; one holding the keyboard as it becomes inactive keeps it,
// and acts again once active.
TEST(ToolbarItemScene, AnInactiveItemIsReadAsDisabledAndIsNoTabStop) {
  // Accessibility is switched on before the scene is built, so the items already exist under it
  // when their states are asked for.
  test::enableAccessibility();
  // The parentheses in metrics: ({}) make QML read an empty object rather than an empty block of
  // code. Model stands before Stop in the row, so Stop would be the next Tab target if it took
  // part in the chain.
  test::ViewScene scene(R"(
import Nolu.Chat
Row {
    AgentToolbarItemView { itemId: "model"; label: "Model"; accessibleName: "Model"; metrics: ({}) }
    AgentToolbarItemView { itemId: "stop"; label: "Stop"; accessibleName: "Stop"; inactive: true; metrics: ({}) }
})",
                        QSize(400, 80));
  QQuickItem* model = scene.find(QStringLiteral("chat_agent_toolbar_item_model"));
  QQuickItem* stop = scene.find(QStringLiteral("chat_agent_toolbar_item_stop"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(stop, nullptr);
  // Asks for the interface anew on each call, so the answer follows the item's present state. The
  // interface is dereferenced directly, so the item passed in must have one.
  const auto disabled = [](QQuickItem* item) { return QAccessible::queryAccessibleInterface(item)->state().disabled; };
  EXPECT_TRUE(disabled(stop));
  EXPECT_FALSE(disabled(model));
  // The focus is put on Model first so that a single Tab press has a known start. Only Stop is
  // checked afterwards; where the focus went instead is left open.
  model->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), Qt::Key_Tab);
  EXPECT_FALSE(stop->hasActiveFocus()) << "Tab reached the inactive item";

  // The order matters here: Stop has to be active to take the focus, and only then turns inactive
  // while holding it.
  stop->setProperty("inactive", false);
  EXPECT_FALSE(disabled(stop));
  stop->forceActiveFocus(Qt::TabFocusReason);
  stop->setProperty("inactive", true);
  EXPECT_TRUE(stop->hasActiveFocus()) << "the keyboard was dropped";
  // Moving the focus away ends the exception for the item that holds it, so from here Stop must
  // read as disabled again.
  model->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(disabled(stop));

  // Its tip still shows on hover.
  stop->setProperty("tooltipText", QStringLiteral("Nothing is running"));
  // The attached tip is found by class name among Stop's children, as its C++ type is private to
  // Qt. With no such child the answer is false, so the same check serves before the hover and as
  // the condition polled during it.
  const auto tipShown = [&] {
    for (QObject* child : stop->children())
      if (child->inherits("QQuickToolTipAttached")) return child->property("visible").toBool();
    return false;
  };
  EXPECT_FALSE(tipShown());
  const QPoint over = stop->mapToScene({stop->width() / 2, stop->height() / 2}).toPoint();
  // Two moves, the first 2 px to the left of the centre, make sure that the pointer really travels
  // over the item and does not merely appear at its final place.
  QTest::mouseMove(&scene.window(), over - QPoint(2, 0));
  QTest::mouseMove(&scene.window(), over);
  EXPECT_TRUE(QTest::qWaitFor(tipShown, 3000)) << "no tip over the inactive item";
}

// A gauge of the toolbar is drawn by the shared percentage ring: its pixels
// are the ring's own for the gauge's values (clamped to 100, the track and
// the inner measure's track at 12 % of their colours).
TEST(ToolbarItemScene, AGaugeIsDrawnByThePercentageRingWithItsClampedValues) {
  // The same colour as the #E53935 given to the gauge below; the two must be changed together.
  const QColor red(0xE5, 0x39, 0x35);
  test::ViewScene scene(R"(
import Nolu.Chat
Rectangle {
    color: "white"
    ProgressRing { objectName: "gauge"; size: 40; percent: 140; colour: "#E53935"; secondPercent: 50 }
})",
                        QSize(40, 40));
  ASSERT_NE(scene.find(QStringLiteral("gauge")), nullptr);
  ASSERT_TRUE(test::waitForFrame(&scene.window()));
  // Both images use RGB32, so the comparison deals with opaque colours alone.
  const QImage shown = scene.window().grabWindow().convertToFormat(QImage::Format_RGB32);
  // Works on its own copy and scales the alpha it finds: an opaque colour ends at 0.12, a half
  // transparent one at 0.06.
  const auto faint = [](QColor c) {
    c.setAlphaF(c.alphaF() * 0.12);
    return c;
  };
  // The gauge is given no colour for its second measure, so the expected one comes from the
  // current theme.
  const QColor success = currentAppTheme().colours.success;
  QImage expected(shown.size(), QImage::Format_RGB32);
  // Lets the painter work in logical units: at a ratio of 2 the image has 80 x 80 pixels, and a 40
  // x 40 ring still fills it. It has to be set before the painter starts.
  expected.setDevicePixelRatio(shown.devicePixelRatio());
  expected.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read. The 100 passed here is the
    // gauge's 140 after clamping.
    QPainter painter(&expected);
    paintPercentageRing(painter, QSizeF(40, 40), {100, red, faint(red), 50.0, success, faint(success)});
  }
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
      // The three channel differences are summed, so a pixel off by 8 in each channel (24) still
      // counts as equal and one more step does not.
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24)
        ++differing;
    }
  // One pixel in a hundred may differ: 16 of the 1600 at a ratio of 1.
  EXPECT_LE(differing, shown.width() * shown.height() / 100);
}

// The detail sheet of a gauge (the rate limits' used, remaining and reset
// lines) shows every line inside the window, wide or short: a dialog in the
// middle from 700 px, a sheet on the bottom edge below.
TEST(ToolbarItemScene, TheProgressDetailSheetShowsItsLinesInsideTheWindow) {
  // The widths 700 and 699 stand on either side of the switch between dialog and sheet, so an
  // off-by-one in that comparison shows.
  for (const QSize size : {QSize(1280, 720), QSize(700, 420), QSize(699, 420)}) {
    SCOPED_TRACE(size.width());
    test::ViewScene scene(R"(
import Nolu.Chat
Item { ToolbarProgressDetailSheet { objectName: "sheet" } })",
                          size);
    QObject* sheet = scene.root()->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    // A QML function with untyped parameters takes QVariants, hence the wrapping of each argument:
    // title, share, lines, colour. The result of the call is not read; a call that failed would
    // show as the wait for "opened" running out.
    QMetaObject::invokeMethod(
        sheet, "openWith", Q_ARG(QVariant, QStringLiteral("5-hour limit")), Q_ARG(QVariant, 37.5),
        Q_ARG(QVariant, QStringLiteral("Used: 37.5%\nRemaining: 62.5%\nResets in 1 hour 30 minutes")),
        Q_ARG(QVariant, QColor(Qt::darkGreen)));
    // The position and height are read only once the sheet reports itself opened, as they may
    // still be changing before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }));
    QQuickItem* detail = scene.find(QStringLiteral("chat_toolbar_progress_detail_text"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->height() > 0; }));
    const QRectF box = detail->mapRectToScene(QRectF(0, 0, detail->width(), detail->height()));
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), size.height()) << "the lines lie below the window";
    // Three lines of at least 14 px each make 42 px, so a text cut to a single line falls short.
    EXPECT_GE(detail->height(), 3 * 14) << "three lines";
    // The gaps above and below tell the two forms apart. In a window 420 high, a sheet of 200 at y
    // 110 leaves 110 on both sides and is centred; at y 220 it leaves 0 and sits on the bottom
    // edge.
    const double top = sheet->property("y").toDouble();
    const double bottom = size.height() - top - sheet->property("height").toDouble();
    if (size.width() >= 700)
      EXPECT_NEAR(top, bottom, 1) << "a dialog in the middle";
    else
      EXPECT_NEAR(bottom, 0, 1) << "a sheet on the bottom edge";
    test::saveSceneShot(&scene.window(), QStringLiteral("progress_detail_%1").arg(size.width()), 3);
  }
}

// The share reads clamped and rounded, its bar is filled to it in the
// gauge's colour over a faint track, and without a detail the bar is last.
TEST(ToolbarItemScene, TheProgressDetailSheetWritesTheShareAndFillsItsBar) {
  const QColor colour(0, 128, 0);
  // 130 and -5 lie outside the range and are clamped to whole numbers. 99.95 is not clamped but
  // rounds up, and keeps its one decimal as "100.0"; 42 is written without decimals.
  const struct {
    double percent;
    const char* text;
    bool pastHalf;
  } cases[] = {{130, "100", true}, {-5, "0", false}, {99.95, "100.0", true}, {42, "42", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    test::ViewScene scene(R"(
import Nolu.Chat
Item { ToolbarProgressDetailSheet { objectName: "sheet" } })",
                          QSize(699, 420));
    QObject* sheet = scene.root()->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    // The empty third argument is the missing detail: its text item still exists and is found
    // below, but must be hidden.
    QMetaObject::invokeMethod(sheet, "openWith", Q_ARG(QVariant, QStringLiteral("Weekly limit")),
                              Q_ARG(QVariant, c.percent), Q_ARG(QVariant, QString()), Q_ARG(QVariant, colour));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }));
    QQuickItem* number = scene.find(QStringLiteral("chat_toolbar_progress_detail_percent"));
    QQuickItem* bar = scene.find(QStringLiteral("chat_toolbar_progress_detail_bar"));
    QQuickItem* detail = scene.find(QStringLiteral("chat_toolbar_progress_detail_text"));
    ASSERT_TRUE(number && bar && detail);
    EXPECT_EQ(number->property("text").toString(), QString::fromLatin1(c.text));
    EXPECT_FALSE(detail->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() > 0; }));
    const QRectF box = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    const double sheetBottom = sheet->property("y").toDouble() + sheet->property("height").toDouble();
    EXPECT_NEAR(sheetBottom - box.bottom(), 24, 1) << "the bar ends the sheet, above its bottom padding";
    const QImage shot = scene.window().grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    // Maps a share from 0 to 1 to a pixel at mid height of the bar, staying 4 px clear of both
    // ends. On a bar 300 wide, 0.5 gives 4 + 292 * 0.5 = 150 from its left. The image counts
    // device pixels, hence the factor dpr.
    const auto at = [&](double share) {
      return shot.pixelColor(int((box.left() + 4 + (box.width() - 8) * share) * dpr), int(box.center().y() * dpr));
    };
    const auto filled = [&](const QColor& p) {
      return std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                 std::abs(p.blue() - colour.blue()) <=
             6;
    };
    EXPECT_EQ(filled(at(0.0)), c.percent > 0) << "filled from the left";
    test::saveSceneShot(&scene.window(), QStringLiteral("progress_share_%1").arg(c.text));
    // The gauge's colour has red 0 and green 128, a sum of 128. At 12 % over white it comes to
    // about 224 and 240, far above 300, so the limit separates bar from track.
    if (c.pastHalf)
      EXPECT_TRUE(filled(at(0.5))) << "filled past the middle";
    else
      EXPECT_GT(at(0.5).green() + at(0.5).red(), 300) << "the track shows: the gauge's colour at 12 %";
    // The last sample lies 4 px before the end. At 99.95 a bar 300 wide lacks only 0.15 px, so
    // that point is covered just as at 100.
    EXPECT_EQ(filled(at(1.0)), c.percent > 99) << "full at (nearly) 100 only";
  }
}

// The activity line under the messages: a white pill in the middle, at most
// 80 % of the list wide, a long text wrapping inside it.
TEST(ChatActivityPillScene, ThePillIsCentredWhiteAndWrapsWithinFourFifthsOfTheWidth) {
  // The footer takes its text from the list's ctrl object. With a model of 0 rows, the footer is
  // all the list shows.
  test::ViewScene scene(R"(
import Nolu.Chat
ListView {
    objectName: "list"
    width: 700; height: 300
    property var ctrl: ({ activityText: "Helper" })
    model: 0
    footer: ChatActivityFooter {}
})",
                        QSize(700, 300));
  QQuickItem* pill = nullptr;
  // The condition also assigns, so pill is set as soon as the lookup succeeds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (pill = scene.find(QStringLiteral("session_activity_indicator"))); }));
  ASSERT_TRUE(pill->isVisible());
  // Measured anew on each call, since the pill changes size once the long text is in.
  const auto box = [&] { return pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height())); };
  const double shortHeight = pill->height();
  EXPECT_NEAR(box().center().x(), 350, 1);
  EXPECT_LT(pill->width(), 200) << "a short text takes only the room it needs";
  const QImage shot = scene.window().grabWindow();
  // The sample lies 4 px inside the left edge, ahead of the row's content, so it meets the pill's
  // plain background.
  EXPECT_EQ(shot.pixelColor((box().topLeft() + QPointF(4, pill->height() / 2)).toPoint()), QColor(Qt::white));

  QObject* list = scene.root();
  // The whole ctrl object is replaced, which signals the change to whatever is bound to it. The
  // new text has 280 characters, too many for one line.
  list->setProperty(
      "ctrl", QVariantMap{{QStringLiteral("activityText"), QString(QStringLiteral("Reading files ")).repeated(20)}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill->height() > shortHeight; })) << "the long text wraps";
  // Once it wraps, the pill takes the full width allowed, 560 of 700.
  EXPECT_NEAR(pill->width(), 700 * 0.8, 1);
  EXPECT_NEAR(box().center().x(), 350, 1);
}

// The pill's typing dots pulse in green in both themes, before the text;
// in the light theme a faint shadow lies just under the pill.
TEST(ChatActivityPillScene, GreenDotsLeadTheTextAndAShadowLiesUnderThePill) {
  for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
    SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
    // The brightness is set before the scene is built, so the items start out in the theme under
    // test.
    AppThemeState::instance().setBrightness(brightness);
    test::ViewScene scene(R"(
import Nolu.Chat
ListView {
    width: 700; height: 300
    property var ctrl: ({ activityText: "Helper is reading files" })
    model: 0
    footer: ChatActivityFooter {}
})",
                          QSize(700, 300));
    QQuickItem* pill = nullptr;
    QQuickItem* dots = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return (pill = scene.find(QStringLiteral("session_activity_indicator"))) &&
             (dots = scene.find(QStringLiteral("session_activity_dots")));
    }));
    // Taken in the pill's own coordinates, so the 12 below is the space between the pill's edge
    // and the dots, wherever the pill stands.
    const QRectF dotsBox = dots->mapRectToItem(pill, QRectF(0, 0, dots->width(), dots->height()));
    EXPECT_NEAR(dotsBox.left(), 12, 0.5) << "the dots open the row";
    EXPECT_LT(dotsBox.bottom(), pill->height() / 2 + 8) << "level with the first line";
    // One dot at a time is lit in full green; wait for a frame that shows one.
    const QColor green(0x4C, 0xAF, 0x50);
    const auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
             std::abs(a.blue() - b.blue()) <= 3;
    };
    // Each poll grabs a new frame, as the pulse moves on between them. The dots are sampled at x
    // 3, 13 and 23, and one match is enough.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      const QImage shot = scene.window().grabWindow();
      for (int i = 0; i < 3; ++i)
        if (near(shot.pixelColor(dots->mapToScene(QPointF(3 + 10 * i, 3)).toPoint()), green)) return true;
      return false;
    })) << "no dot lit in #4CAF50";
    test::saveSceneShot(&scene.window(), brightness == ThemeBrightness::Dark ? QStringLiteral("activity-pill-700-dark")
                                                                             : QStringLiteral("activity-pill-700"));
    // The shadow is measured while the short text is still in place. One pixel below the pill red
    // must lie from 236 to 253, darker than the page but only slightly; four pixels below, the
    // page must be pure white again.
    if (brightness == ThemeBrightness::Light) {
      const QImage shot = scene.window().grabWindow();
      const QPointF foot = pill->mapToScene(QPointF(pill->width() / 2, pill->height()));
      const QColor under = shot.pixelColor(foot.toPoint() + QPoint(0, 1));
      const QColor clear = shot.pixelColor(foot.toPoint() + QPoint(0, 4));
      EXPECT_EQ(clear, QColor(Qt::white));
      EXPECT_LT(under.red(), 254) << "no shadow under the pill";
      EXPECT_GT(under.red(), 235) << "the shadow is faint";
    }
    // A long text without spaces, for which line breaks must fall between characters. This last
    // part, in a wide window, only saves a picture.
    scene.root()->setProperty("ctrl", QVariantMap{{QStringLiteral("activityText"),
                                                   QString(QStringLiteral("正在读取文件并整理结果，")).repeated(12)}});
    scene.resize(QSize(1920, 300));
    test::saveSceneShot(&scene.window(), brightness == ThemeBrightness::Dark
                                             ? QStringLiteral("activity-pill-1920-zh-dark")
                                             : QStringLiteral("activity-pill-1920-zh"));
  }
  // The brightness is shared by the whole process, so light is put back for the tests that run
  // next.
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

}  // namespace
}  // namespace nolu
