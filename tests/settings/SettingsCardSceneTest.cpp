// A settings card's rows under the pointer and the keyboard, drawn in a real
// scene: the highlight of a hovered row stays inside the card's rounded edge.
#include "core/CommonViewsTestScene.h"
#include "support/CardRowPixels.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QImage>
#include <functional>

namespace nolu {
namespace {

// Three cards on the page: three rows, one row, and three rows of which the
// last is hidden (the card ends at the second).
constexpr const char* kCards = R"(
import Nolu.Settings
Rectangle {
    // A page colour unlike the fill's and the focus ring's, so that a square
    // corner shows.
    color: Theme.success
    readonly property color fill: Theme.surfaceMuted
    readonly property color edge: Theme.border
    readonly property color face: Theme.surface
    Column {
        x: 20
        y: 20
        width: 300
        spacing: 20
        SettingsCard {
            objectName: "three"
            SettingsRow { objectName: "three_0" }
            SettingsRow { objectName: "three_1" }
            SettingsRow { objectName: "three_2"; divider: false }
        }
        SettingsCard {
            objectName: "one"
            SettingsRow { objectName: "one_0"; divider: false }
        }
        SettingsCard {
            objectName: "hiddenLast"
            SettingsRow { objectName: "hiddenLast_0" }
            SettingsRow { objectName: "hiddenLast_1"; divider: false }
            SettingsRow { objectName: "hiddenLast_2"; visible: false }
        }
    }
})";

using test::colourDistance;

// A hovered (or pressed) row is filled; where the card rounds its corners the
// fill is rounded too, and the card's border stays drawn beside it. Middle
// rows stay square. Before, every row's fill was a plain rectangle over the
// border, its corners square past the card's rounded ones.
TEST(SettingsCardScene, AHoveredRowsFillKeepsInsideTheCardsRoundedEdge) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(kCards, QSize(340, 560));
  ASSERT_NE(scene.root(), nullptr);
  const QColor page = scene.root()->property("color").value<QColor>();
  const QColor fill = scene.root()->property("fill").value<QColor>();
  const QColor border = scene.root()->property("edge").value<QColor>();
  const QColor surface = scene.root()->property("face").value<QColor>();
  ASSERT_GT(colourDistance(fill, surface), 4) << "the fill must show against the card";
  ASSERT_GT(colourDistance(fill, page), 40);

  struct Case {
    const char* row;
    bool roundTop;
    bool roundBottom;
  } cases[] = {{"three_0", true, false}, {"three_1", false, false},     {"three_2", false, true},
               {"one_0", true, true},    {"hiddenLast_0", true, false}, {"hiddenLast_1", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    QQuickItem* row = scene.find(QString::fromLatin1(c.row));
    ASSERT_NE(row, nullptr);
    QTest::mouseMove(&scene.window(), test::ViewScene::centreOf(row));
    QImage shot;
    const QPointF topLeft = row->mapToScene(QPointF(0, 0));
    const int left = qRound(topLeft.x());
    const int top = qRound(topLeft.y());
    const int right = left + qRound(row->width()) - 1;
    const int bottom = top + qRound(row->height()) - 1;
    // The fill shows at the row's middle, off its (empty) texts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          shot = scene.grab();
          return colourDistance(shot.pixelColor(left + 40, top + 6), fill) <= 2;
        },
        5000));
    if (qEnvironmentVariableIsSet("NOLU_SHOTS_DIR"))
      shot.save(qEnvironmentVariable("NOLU_SHOTS_DIR") + QStringLiteral("/settings-card-") +
                QString::fromLatin1(c.row) + QStringLiteral(".png"));
    // The very corners: the page where the card is rounded, the fill where
    // it is square; the card's side border beside the row.
    EXPECT_EQ(test::cardRowFaults(shot, QRect(QPoint(left, top), QPoint(right, bottom)), c.roundTop, c.roundBottom,
                                  {page, fill, border}),
              QStringList());
  }
  QTest::mouseMove(&scene.window(), QPoint(5, 5));

  // The focus ring of a row that ends the card rounds with it too.
  for (const char* name : {"three_0", "three_2"}) {
    SCOPED_TRACE(name);
    QQuickItem* row = scene.find(QString::fromLatin1(name));
    ASSERT_NE(row, nullptr);
    row->forceActiveFocus(Qt::TabFocusReason);
    const QPointF at = row->mapToScene(QPointF(0, 0));
    const bool top = std::string(name) == "three_0";
    const QPoint corner(qRound(at.x()) + 3, top ? qRound(at.y()) + 3 : qRound(at.y() + row->height()) - 4);
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          shot = scene.grab();
          return row->hasActiveFocus();
        },
        5000));
    EXPECT_LE(colourDistance(shot.pixelColor(corner), page), 2) << shot.pixelColor(corner).name().toStdString();
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Every option of a sheet starts its name and its second line at the row's
// leading edge, a name written right to left (the language list's Arabic)
// too: before, that name stood alone at the row's far edge.
TEST(SettingsCardScene, ASheetOptionsLinesStartAtTheLeadingEdgeWhateverTheirScript) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
import Nolu.Settings
Column {
    width: 420
    SheetOption { objectName: "latin"; text: "English"; subtitle: "English" }
    SheetOption { objectName: "arabic"; text: "العربية"; subtitle: "Arabic" }
    SheetOption { objectName: "hebrew"; text: "עברית"; subtitle: "עברית" }
})",
                        QSize(420, 200));
  ASSERT_NE(scene.root(), nullptr);
  QQuickItem* latin = scene.find(QStringLiteral("latin"));
  ASSERT_NE(latin, nullptr);
  // Where a line's first glyph is drawn, in scene coordinates.
  const auto lineStarts = [](QQuickItem* option) {
    QList<qreal> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      if (at->inherits("QQuickText") && at->isVisible()) {
        const bool right = at->property("effectiveHorizontalAlignment").toInt() == Qt::AlignRight;
        const qreal left = right ? at->width() - at->property("contentWidth").toReal() : 0;
        out << at->mapToScene(QPointF(left, 0)).x();
      }
      for (QQuickItem* child : at->childItems()) walk(child);
    };
    walk(option);
    return out;
  };
  const QList<qreal> reference = lineStarts(latin);
  ASSERT_EQ(reference.size(), 2);
  for (const char* name : {"arabic", "hebrew"}) {
    SCOPED_TRACE(name);
    QQuickItem* option = scene.find(QString::fromLatin1(name));
    ASSERT_NE(option, nullptr);
    const QList<qreal> starts = lineStarts(option);
    ASSERT_EQ(starts.size(), 2);
    for (const qreal x : starts) EXPECT_NEAR(x, reference.first(), 0.5);
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
