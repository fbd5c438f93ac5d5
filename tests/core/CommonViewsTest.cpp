#include "AccessibleTree.h"
#include "CommonViewsTestScene.h"
#include "QmlWarningCapture.h"
#include "QtPrinters.h"
#include "QuickItems.h"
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
    EXPECT_EQ(paletteColorFor(key).rgba(), argb) << key.toStdString();
    EXPECT_EQ(paletteColorFor(key), paletteColorFor(QString(key)));
  }
  EXPECT_EQ(stableKeyHash("a"), 0x1A80B1B3u);
  // Keys that differ only in their last character spread over the palette.
  QSet<QRgb> seen;
  for (int i = 0; i < 40; ++i) seen.insert(paletteColorFor(QStringLiteral("u_%1").arg(i)).rgba());
  EXPECT_EQ(seen.size(), 8);
}

TEST(AvatarInitial, FirstWholeCodePointInUpperCaseOrQuestionMark) {
  const std::pair<QString, QString> cases[] = {
      {"  alice ", "A"}, {"", "?"},      {"   ", "?"},   {"élan", "É"},
      {"😀 smile", "😀"},  {"𝒜lpha", "𝒜"}, {"张三", "张"}, {"7up", "7"},
  };
  for (const auto& [name, initial] : cases) EXPECT_EQ(avatarInitial(name), initial) << name.toStdString();
}

TEST(AvatarCacheKey, JoinsTrimmedInputsAndOnlyTheFirstNineMembers) {
  QVariantList members;
  for (int i = 0; i < 11; ++i)
    members << QVariantMap{{"member_id", QString("m%1").arg(i)},
                           {"member_type", 1},
                           {"display_name", QString("N%1").arg(i)},
                           {"avatar_url", i == 0 ? "http://a/0.png" : ""}};
  const QString key = avatarCacheKey(true, " Team ", QColor(0xE6, 0x39, 0x46), " http://x/a.png ", 40, members);
  EXPECT_TRUE(key.startsWith("1|Team|4293278022|http://x/a.png|40|m0|1|N0|http://a/0.png|m1|1|N1|m2"));
  EXPECT_TRUE(key.endsWith("|m8|1|N8"));
  EXPECT_EQ(key, avatarCacheKey(true, "Team", QColor(0xE6, 0x39, 0x46), "http://x/a.png", 40, members.mid(0, 9)));
  EXPECT_NE(key, avatarCacheKey(false, "Team", QColor(0xE6, 0x39, 0x46), "http://x/a.png", 40, members));
}

// The group mosaic: how many cells, in which columns and rows, inside the
// padding, 1 apart, filled left to right and top to bottom.
TEST(AvatarMosaic, TheFirstNineMembersTakeAGridOfOneTwoOrThreeColumns) {
  struct Case {
    int members, cells, columns;
    double side, padding;
  };
  const Case cases[] = {{0, 0, 0, 44, 0},    {1, 1, 1, 48, 4.8},   {2, 2, 2, 72, 7.2},
                        {3, 3, 2, 72, 7.2},  {4, 4, 2, 72, 7.2},   {5, 5, 3, 72, 5.76},
                        {9, 9, 3, 44, 3.52}, {12, 9, 3, 44, 3.52}, {-1, 0, 0, 44, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::vector<QRectF> cells = avatarMosaicCells(c.members, c.side);
    ASSERT_EQ(int(cells.size()), c.cells);
    if (cells.empty()) continue;
    const double t = (c.side - 2 * c.padding - (c.columns - 1)) / c.columns;
    for (size_t i = 0; i < cells.size(); ++i) {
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
  EXPECT_EQ(avatarMosaicCells(4, 0).size(), 0u);
}

// A group with members and no picture of its own draws its first nine
// members, each on its own colour with its initial; the group's initial
// gives way.
TEST(CommonViewScene, AGroupOfTwelveDrawsItsFirstNineMembers) {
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
  for (int i = 0; i < 9; ++i) {
    const QPointF corner = cells[i]->mapToScene({2, 2});
    // The member's colour by type and id, at 90 % over the white below.
    const QColor own = paletteColorFor(QString("1:m%1").arg(i)), seen = shot.pixelColor(corner.toPoint());
    const auto over = [](int c) { return c * 0.9 + 255 * 0.1; };
    EXPECT_NEAR(seen.red(), over(own.red()), 3) << i;
    EXPECT_NEAR(seen.green(), over(own.green()), 3) << i;
    EXPECT_NEAR(seen.blue(), over(own.blue()), 3) << i;
  }
  // Without members it is the initial again.
  scene.root()->setProperty("people", QVariantList{});
  EXPECT_TRUE(scene.find("avatarInitial")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return scene.findAll("avatarMosaicCell").isEmpty(); }));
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
  EXPECT_TRUE(near({9, 19}, Qt::white));
  EXPECT_TRUE(near({10, 20}, over(1.0)));
  EXPECT_TRUE(near({49, 59}, over(0.8)));
  EXPECT_TRUE(near({29, 40}, over(0.9)));
  EXPECT_TRUE(near({49, 20}, over(0.9)));  // the other corners lie halfway along the diagonal
  EXPECT_TRUE(near({10, 59}, over(0.9)));
  EXPECT_TRUE(near({50, 60}, Qt::white));
  EXPECT_TRUE(near({60, 20}, over(0.5)));
  EXPECT_TRUE(near({99, 59}, over(0.4)));
  // Not square: the ramp follows the diagonal, so the top-right corner is
  // nearer the start than the bottom-left one (30² against 60² of 30² + 60²).
  EXPECT_TRUE(near({110, 20}, Qt::black));
  EXPECT_TRUE(near({139, 79}, Qt::white));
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
  QObject* menu = root->findChild<QObject*>(QStringLiteral("localizedAddMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
  QQuickItem* japanese = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (japanese = scene.find(QStringLiteral("localizedAdd_ja_JP"))) != nullptr; }));
  ASSERT_TRUE(test::waitUntilAtRest(japanese, 5000));
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(japanese));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); })) << "the menu stayed open";
  EXPECT_TRUE(QTest::qWaitFor([&] { return scene.find(QStringLiteral("localizedText_ja_JP")) != nullptr; }));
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
  EXPECT_GT(row->property("reports").toInt(), 0);
  EXPECT_EQ(row->property("lastSize").toSizeF(), QSizeF(100, 30));
  row->setProperty("trigger", 1);
  EXPECT_EQ(row->property("offset").toDouble(), 40);
  // Laid out at its place, drawn where it was.
  EXPECT_EQ(row->y(), 0);
  EXPECT_NEAR(face->mapToScene({0, 0}).y(), 40, 0.01);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->property("offset").toDouble() == 0; }));
  EXPECT_NEAR(face->mapToScene({0, 0}).y(), 0, 0.01);

  row->setProperty("trigger", 2);
  row->setProperty("disabled", true);  // disabled during the slide: straight to 0
  EXPECT_EQ(row->property("offset").toDouble(), 0);

  // A list's change judged once: a new trigger with its offset slides from
  // it; the same trigger again does nothing.
  row->setProperty("disabled", false);
  QMetaObject::invokeMethod(row, "follow", Q_ARG(QVariant, -82.0), Q_ARG(QVariant, 3), Q_ARG(QVariant, false));
  EXPECT_EQ(row->property("offset").toDouble(), -82);
  QMetaObject::invokeMethod(row, "rest", Q_ARG(QVariant, 3));
  EXPECT_EQ(row->property("offset").toDouble(), 0);
  QMetaObject::invokeMethod(row, "follow", Q_ARG(QVariant, -82.0), Q_ARG(QVariant, 3), Q_ARG(QVariant, false));
  EXPECT_EQ(row->property("offset").toDouble(), 0);
}

}  // namespace
