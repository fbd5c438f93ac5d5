// The agents tab's lines as the tab's list shows them, in a real QML scene:
// where a line puts its tiles and chip and what a drag over it would drop
// onto, the pointer's paths (a click, a right-click, a long press that drags,
// a double click on a chip, hovering), the keyboard focus of a stop, the faded stops of
// a drag, the screen reader's names, roles and press, an agent's picture laid
// over its tile; and the lines in both themes at two widths.
#include "SceneTexts.h"
#include "SceneWaits.h"
#include "agents/tab/AgentTabLineItem.h"
#include "agents/tab/AgentsTabLayout.h"
#include "agents/tab/AgentsTabModel.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/QuickScene.h"

#include "agents/faces/AgentFaceImages.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

AgentModel agent(const QString& id, const QString& category, const QString& avatar = {}) {
  AgentModel a;
  a.id = id;
  a.agent_name = id;
  a.category_id = category;
  a.owner_id = QStringLiteral("me");
  a.profile.avatar_url = avatar;
  return a;
}

AgentCategory category(const QString& id, const QString& name) {
  AgentCategory c;
  c.id = id;
  c.parent_id = QStringLiteral("0");
  c.name = name;
  return c;
}

const char* kLines = R"(
import QtQuick
import Nolu
import Nolu.Agents
Rectangle {
    property AgentsTabModel lines
    property var pictures: []
    color: Theme.surface
    ListView {
        anchors.fill: parent
        model: parent.lines
        delegate: AgentTabLineItem {
            model: ListView.view.model
            width: ListView.view.width
            tileHint: I18n.t("a11y_agent_tile_hint")
            chipHint: I18n.t("a11y_agent_category_chip_hint")
            onPictureWanted: (tile, url) => pictures.push(url)
        }
    }
}
)";

class AgentTabLineScene : public ::testing::Test {
 protected:
  void show(int width) {
    root.reset();
    window.reset();
    test::useSceneStyleAndTexts(texts);
    AgentsTabInput in;
    in.userId = QStringLiteral("me");
    in.width = width;
    in.categories = {category(QStringLiteral("work"), QStringLiteral("Work"))};
    in.own = {agent(QStringLiteral("Planner"), QStringLiteral("work")),
              agent(QStringLiteral("Writer"), QStringLiteral("work")),
              agent(QStringLiteral("Pictured"), QStringLiteral("work"), QStringLiteral("https://example.org/a.png")),
              agent(QStringLiteral("Loose"), QString())};
    AgentModel api = agent(QStringLiteral("Api"), QString());
    api.provider_type = 3;
    api.is_main = true;
    in.own << api;
    input = in;
    model.apply(layoutAgentsTab(texts, in));
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine.get());
    component.setData(kLines, QUrl(QStringLiteral("scene:/Lines.qml")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !component.isLoading(); }));
    ASSERT_TRUE(component.isReady()) << component.status() << component.errorString().toStdString();
    root.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("lines"), QVariant::fromValue<QObject*>(&model)}})));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(width, 480);
    root->setParentItem(window->contentItem());
    root->setSize(QSizeF(width, 480));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(test::waitForFrame(window.get()));
  }
  void TearDown() override {
    root.reset();
    window.reset();
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
    Translations::setApp(nullptr);
  }

  QList<AgentTabLineItem*> lines() const {
    QList<AgentTabLineItem*> out;
    collect(root.get(), out);
    return out;
  }
  static void collect(QQuickItem* item, QList<AgentTabLineItem*>& out) {
    if (auto* line = qobject_cast<AgentTabLineItem*>(item)) out << line;
    for (QQuickItem* child : item->childItems()) collect(child, out);
  }
  AgentTabLineItem* line(int kind, const QString& sectionId) const {
    for (AgentTabLineItem* l : lines())
      if (l->kind() == kind && l->sectionId() == sectionId) return l;
    return nullptr;
  }
  QPoint centreOf(QQuickItem* item) const {
    return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
  }

  Translations texts;
  AgentsTabInput input;
  AgentsTabModel model;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(AgentTabLineScene, StopsSitWhereTheLineDrawsThemAndDropsFindThem) {
  show(800);
  AgentTabLineItem* header = line(AgentTabLine::Header, QStringLiteral("work"));
  AgentTabLineItem* row = line(AgentTabLine::Tiles, QStringLiteral("work"));
  AgentTabLineItem* loose = line(AgentTabLine::Header, QStringLiteral("0"));
  ASSERT_TRUE(header && row && loose);
  EXPECT_EQ(header->objectName(), QStringLiteral("agentSectionHeader"));
  EXPECT_EQ(row->objectName(), QStringLiteral("agentTileRow"));
  // A category's chip is a stop; the uncategorised box's is not.
  QQuickItem* chip = header->slotItem(-1);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->objectName(), QStringLiteral("agentSectionChip"));
  EXPECT_EQ(chip->parentItem()->property("title").toString(), QStringLiteral("Work"));
  EXPECT_EQ(loose->slotItem(-1), nullptr);
  // Three tiles, centred in the box, 8 px apart.
  ASSERT_EQ(row->tileCount(), 3);
  QStringList names;
  for (int i = 0; i < 3; ++i) names << row->slotItem(i)->property("name").toString();
  EXPECT_EQ(names, (QStringList{"Planner", "Writer", "Pictured"}));
  EXPECT_EQ(row->slotItem(3), nullptr);
  // Tiles are wider than their avatar: a name such as the demo agents' has
  // room beside it instead of being cut at the avatar's width.
  const double tile = AgentFaceImages::kWidth;
  QFont body = QGuiApplication::font();
  body.setPixelSize(Theme().property("fontBodySmall").toInt());
  for (const char* name : {"Demo Agent", "Paper Reader", "Local Llama"})
    EXPECT_LE(QFontMetricsF(body).horizontalAdvance(QString::fromLatin1(name)), tile - 2) << name;
  QQuickItem* first = row->slotItem(0);
  QQuickItem* last = row->slotItem(2);
  EXPECT_DOUBLE_EQ(row->slotItem(1)->x() - first->x(), tile + 8);
  EXPECT_NEAR(first->x() - (16 + 12), (800 - 16 - 12) - (last->x() + tile), 1);
  EXPECT_EQ(first->objectName(), QStringLiteral("agentTile"));
  EXPECT_EQ(first->property("tileData").toMap().value(QStringLiteral("sectionId")).toString(), QStringLiteral("work"));
  // A drop: on a tile up to half the gap beside it, else on the box.
  struct Case {
    double x;
    QString type;
    QString agentId;
  } cases[] = {
      {first->x() + tile / 2, QStringLiteral("tile"), QStringLiteral("Planner")},
      {first->x() - 3.9, QStringLiteral("tile"), QStringLiteral("Planner")},
      {first->x() + tile + 4.1, QStringLiteral("tile"), QStringLiteral("Writer")},
      {last->x() + tile + 3.9, QStringLiteral("tile"), QStringLiteral("Pictured")},
      {first->x() - 4.1, QStringLiteral("section"), QString()},
      {20, QStringLiteral("section"), QString()},
  };
  for (const Case& c : cases) {
    const QVariantMap target = row->dropTargetAt(c.x);
    EXPECT_EQ(target.value(QStringLiteral("type")).toString(), c.type) << c.x;
    EXPECT_EQ(target.value(QStringLiteral("agentId")).toString(), c.agentId) << c.x;
    EXPECT_EQ(target.value(QStringLiteral("sectionId")).toString(), QStringLiteral("work")) << c.x;
  }
  EXPECT_EQ(row->dropTargetAt(first->x() + tile / 2).value(QStringLiteral("item")).value<QObject*>(), first);
  EXPECT_TRUE(row->dropTargetAt(20).value(QStringLiteral("acceptsAgents")).toBool());
  EXPECT_FALSE(header->dropTargetAt(20).value(QStringLiteral("acceptsAgents")).toBool());
  // The agent with a picture asked for it once, over its own tile.
  EXPECT_EQ(root->property("pictures").toStringList(), QStringList{QStringLiteral("https://example.org/a.png")});
  // A narrower list: the row stays centred.
  window->resize(400, 480);
  root->setWidth(400);
  ASSERT_TRUE(test::waitForFrame(window.get()));
  EXPECT_NEAR(first->x() - (16 + 12), (400 - 16 - 12) - (last->x() + tile), 1);
}

TEST_F(AgentTabLineScene, ThePointerClicksOpensMenusDragsAndRenames) {
  show(800);
  AgentTabLineItem* row = line(AgentTabLine::Tiles, QStringLiteral("work"));
  AgentTabLineItem* header = line(AgentTabLine::Header, QStringLiteral("work"));
  ASSERT_TRUE(row && header);
  QQuickItem* tile = row->slotItem(1);
  QSignalSpy activated(row, &AgentTabLineItem::activated);
  QSignalSpy menus(row, &AgentTabLineItem::menuRequested);
  QSignalSpy started(row, &AgentTabLineItem::dragStarted);
  QSignalSpy moved(row, &AgentTabLineItem::dragMoved);
  QSignalSpy dropped(row, &AgentTabLineItem::dropped);
  const QPoint at = centreOf(tile);
  // The pointer over a tile lends it the page's tooltip; off it, none.
  QTest::mouseMove(window.get(), at);
  EXPECT_TRUE(QTest::qWaitFor([&] { return row->hoveredSlot() == tile; }));
  QTest::mouseMove(window.get(), QPoint(4, 4));
  EXPECT_TRUE(QTest::qWaitFor([&] { return row->hoveredSlot() == nullptr; }));
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0][0].value<QQuickItem*>(), tile);
  QTest::mouseClick(window.get(), Qt::RightButton, {}, at);
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0][1].toPointF().toPoint(), at);
  EXPECT_EQ(activated.size(), 1);
  // A long press drags; its release drops and is no click.
  QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(started.wait(3000));
  EXPECT_EQ(started[0][0].value<QQuickItem*>(), tile);
  EXPECT_TRUE(tile->property("dragging").toBool());
  QTest::mouseMove(window.get(), at + QPoint(0, 60));
  ASSERT_FALSE(moved.isEmpty());
  EXPECT_EQ(moved.last()[0].toPointF().toPoint(), at + QPoint(0, 60));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at + QPoint(0, 60));
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_EQ(activated.size(), 1);
  EXPECT_FALSE(tile->property("dragging").toBool());
  // While the page drags an agent, its tile fades; a dragged chip fades and
  // loses its grip.
  row->setDraggedAgentId(QStringLiteral("Writer"));
  EXPECT_DOUBLE_EQ(tile->opacity(), 0.3);
  EXPECT_DOUBLE_EQ(row->slotItem(0)->opacity(), 1);
  row->setDraggedAgentId(QString());
  EXPECT_DOUBLE_EQ(tile->opacity(), 1);
  QQuickItem* chip = header->slotItem(-1);
  const double chipWidth = chip->width();
  header->setDraggedCategoryId(QStringLiteral("work"));
  EXPECT_DOUBLE_EQ(chip->opacity(), 0.4);
  EXPECT_DOUBLE_EQ(chip->width(), chipWidth - 14 - 4);
  header->setDraggedCategoryId(QString());
  // A chip: a double click renames, a right-click opens its menu.
  QSignalSpy renames(header, &AgentTabLineItem::renameRequested);
  QSignalSpy chipMenus(header, &AgentTabLineItem::menuRequested);
  QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centreOf(chip));
  EXPECT_EQ(renames.size(), 1);
  QTest::mouseClick(window.get(), Qt::RightButton, {}, centreOf(chip));
  EXPECT_EQ(chipMenus.size(), 1);
}

TEST_F(AgentTabLineScene, FocusAndWhatAScreenReaderReads) {
  show(800);
  AgentTabLineItem* row = line(AgentTabLine::Tiles, QStringLiteral("work"));
  AgentTabLineItem* loose = line(AgentTabLine::Tiles, QStringLiteral("0"));
  AgentTabLineItem* header = line(AgentTabLine::Header, QStringLiteral("work"));
  AgentTabLineItem* looseHeader = line(AgentTabLine::Header, QStringLiteral("0"));
  ASSERT_TRUE(row && loose && header && looseHeader);
  QSignalSpy focused(row, &AgentTabLineItem::focused);
  row->slotItem(2)->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_EQ(window->activeFocusItem(), row->slotItem(2));
  ASSERT_EQ(focused.size(), 1);
  EXPECT_EQ(focused[0][0].toInt(), 2);
  EXPECT_EQ(window->activeFocusItem()->property("agentId").toString(), QStringLiteral("Pictured"));

  // Stops made before the screen reader started and after it are named.
  QAccessible::setActive(true);
  QQuickItem* api = nullptr;
  for (int i = 0; i < loose->tileCount(); ++i)
    if (loose->slotItem(i)->property("agentId").toString() == QStringLiteral("Api")) api = loose->slotItem(i);
  ASSERT_NE(api, nullptr);
  const QString apiName = row->model()->lines()[loose->index()].tiles[api->property("slot").toInt()].accessibleName;
  ASSERT_FALSE(apiName.isEmpty());
  struct Case {
    QQuickItem* item;
    QAccessible::Role role;
    QString name;
    bool focusable;
  } cases[] = {
      {row->slotItem(0), QAccessible::Button, QStringLiteral("Planner"), true},
      {api, QAccessible::Button, apiName, true},
      {header->slotItem(-1), QAccessible::Button, QStringLiteral("Work"), true},
      {looseHeader->findChild<AgentTabSlotItem*>(), QAccessible::StaticText,
       texts.text(QStringLiteral("ai_agents_uncategorized")), false},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.item, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.item);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role) << c.name.toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    EXPECT_EQ(iface->state().focusable, c.focusable) << c.name.toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(row->slotItem(0))->text(QAccessible::Description),
            texts.text(QStringLiteral("a11y_agent_tile_hint")));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(header->slotItem(-1))->text(QAccessible::Description),
            texts.text(QStringLiteral("a11y_agent_category_chip_hint")));
  // A screen reader's press opens the tile like a click.
  QSignalSpy activated(row, &AgentTabLineItem::activated);
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(row->slotItem(0))->actionInterface();
  ASSERT_NE(actions, nullptr);
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0][0].value<QQuickItem*>(), row->slotItem(0));
  // A line made after the start (a reload) is named at once.
  input.own << agent(QStringLiteral("Late"), QStringLiteral("work"));
  model.apply(layoutAgentsTab(texts, input));
  ASSERT_TRUE(test::waitForFrame(window.get()));
  QQuickItem* late = row->slotItem(3);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(late)->text(QAccessible::Name), QStringLiteral("Late"));
}

// A screen reader that starts while lines the list let go of wait for
// their deletion, and while a scene whose engine is gone still stands,
// names the lines still shown and touches neither.
TEST_F(AgentTabLineScene, AScreenReaderStartingAmidATornDownSceneNamesOnlyLiveLines) {
  show(800);
  // Emptied, the list lets go of every delegate (deleted later).
  input.own.clear();
  input.categories.clear();
  model.apply(layoutAgentsTab(texts, input));
  QAccessible::setActive(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The engine goes first, its items after.
  show(800);
  AgentTabLineItem* row = line(AgentTabLine::Tiles, QStringLiteral("work"));
  ASSERT_NE(row, nullptr);
  QPointer<QQuickItem> tile = row->slotItem(0);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name), QStringLiteral("Planner"));
  QAccessible::setActive(false);
  engine.reset();
  QAccessible::setActive(true);
  input.own << agent(QStringLiteral("Late"), QStringLiteral("work"));
  model.apply(layoutAgentsTab(texts, input));
  root.reset();
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tile.isNull());
}

TEST_F(AgentTabLineScene, BothThemesAtTwoWidths) {
  for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
    AppThemeState::instance().setBrightness(brightness);
    for (const int width : {1280, 700}) {
      show(width);
      if (HasFatalFailure()) return;
      AgentTabLineItem* row = line(AgentTabLine::Tiles, QStringLiteral("work"));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->tileCount(), 3);
      test::saveSceneShot(
          window.get(),
          QStringLiteral("agents-lines-%1-%2")
              .arg(width)
              .arg(brightness == ThemeBrightness::Dark ? QStringLiteral("dark") : QStringLiteral("light")),
          2);
    }
  }
}

}  // namespace
}  // namespace nolu
