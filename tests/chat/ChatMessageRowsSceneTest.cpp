// The message list's rows in a real offscreen scene over a chat controller,
// the messaging core and the development back end: each field of a row's
// context reaches its delegate as a role of its own, and a change reaches
// only the delegates of the rows it changed, and in them only the roles
// that changed (the other properties keep their values, so their bindings
// do not run again), whether the message itself changed or only its
// neighbours did.
#include "SceneWaits.h"
#include "chat/ChatTestFixture.h"
#include "chat/view/ChatMessageRows.h"
#include "chat/view/ChatRowContext.h"
#include "chat/view/ChatRowRules.h"
#include "core/views/CoreViews.h"
#include "markdown/views/ChatMarkdownView.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/SceneTexts.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

namespace nolu {
namespace {

class ChatRowsScene : public test::ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    test::useSceneStyleAndTexts(texts_);
    test::enableAccessibility();
  }
  void TearDown() override {
    spies_.clear();
    tester_.reset();
    root_.reset();
    view_.reset();
    engine_.reset();
    ChatEndToEnd::TearDown();
    Translations::setApp(nullptr);
  }

  // A group of three whose last rows alternate: carol, bob, carol, bob.
  QString seedGroup() {
    const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
    for (int i = 0; i < 8; ++i) {
      clock_.advance(1000);
      msg().postMessage(group, i % 2 ? bob_ : carol_, 1, QStringLiteral("Row %1 of the **plan**").arg(i));
    }
    return group;
  }

  // With `listFirst`, the list follows the chat before the chat is ready,
  // as the program's page does (it is made with its controller).
  void openList(const QString& sessionId, bool listFirst = false) {
    RouteArguments r;
    r.name = r.path = QStringLiteral("/chat");
    r.arguments = QVariantMap{{QStringLiteral("session_id"), sessionId},
                              {QStringLiteral("title"), QStringLiteral("Rows")},
                              {QStringLiteral("type"), QStringLiteral("group")}};
    tag_ = chatTagFor(sessionId);
    ChatServices s = services();
    s.translations = texts_;
    ChatCtrl& ctrl = *container_.put(std::make_unique<ChatCtrl>(std::move(s), r), {tag_});
    const auto ready = [this] {
      frames_.pumpFrame();
      QCoreApplication::processEvents();
      frames_.pumpFrame();
    };
    if (!listFirst) ready();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(R"(
import QtQuick
import Nolu.Chat
ChatMessageList { width: 800; height: 900 })",
                      QUrl());
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
    // Each delegate the list makes, with the kind it had when it came.
    QQuickItem* content = root_->property("contentItem").value<QQuickItem*>();
    QObject::connect(content, &QQuickItem::childrenChanged, root_.get(), [this, content] {
      for (QQuickItem* row : content->childItems())
        if (row->property("msgId").isValid() && !made_.contains(row)) {
          made_.insert(row, row->property("kind").toString());
          madeFor_.insert(row->property("msgId").toString());
        }
    });
    // Watched before the rows get the chat's messages.
    tester_ = std::make_unique<QAbstractItemModelTester>(rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    root_->setProperty("ctrl", QVariant::fromValue(&ctrl));
    if (listFirst) ready();
    view_ = std::make_unique<QQuickWindow>();
    view_->resize(800, 900);
    root_->setParentItem(view_->contentItem());
    view_->show();
    loadWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegates().size() >= 8; }, kWaitMs));
    // The back end's sync merges the rows again after they show: wait until
    // the window has been quiet for a while.
    int writes = 0;
    QObject::connect(window().model(), &QAbstractItemModel::dataChanged, root_.get(), [&] { ++writes; });
    int quiet = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const int before = writes;
          settle(1);
          test::waitForFrame(view_.get());
          quiet = writes == before ? quiet + 1 : 0;
          return quiet >= 20;
        },
        kWaitMs));
    QObject::disconnect(window().model(), &QAbstractItemModel::dataChanged, root_.get(), nullptr);
  }

  QAbstractItemModel* rows() const { return root_->property("rows").value<QAbstractItemModel*>(); }
  int revision() const { return rows()->property("revision").toInt(); }

  // The delegates showing a message, by message id.
  std::map<QString, QQuickItem*> delegates() const {
    std::map<QString, QQuickItem*> out;
    QQuickItem* content = root_->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
      const QString id = row->property("msgId").toString();
      if (!id.isEmpty()) out[id] = row;
    }
    return out;
  }
  // The item named `name` in a shown delegate of `msgId` (a shown item only
  // when `shownOnly`), or none.
  QQuickItem* itemInRow(const QString& msgId, const char* name, bool shownOnly = false) const {
    for (const auto& [id, row] : delegates()) {
      if (id != msgId || !row->isVisible()) continue;
      std::vector<QQuickItem*> pending{row};
      while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName() == QLatin1String(name) && (!shownOnly || item->isVisible())) return item;
        const auto children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
      }
    }
    return nullptr;
  }
  // What a message's delegate was given, by role name.
  QVariantMap fieldsOf(const QString& msgId) const {
    const auto all = delegates();
    const auto it = all.find(msgId);
    QVariantMap out;
    if (it == all.end()) return out;
    for (int f = 0; f < kChatRowFieldCount; ++f) {
      const QByteArray name = chatRowFieldName(ChatRowField(f));
      out.insert(QString::fromLatin1(name), it->second->property(name.constData()));
    }
    return out;
  }

  // Notes from here on which of each delegate's role properties were told.
  void watchDelegates() {
    spies_.clear();
    for (const auto& [id, row] : delegates()) {
      auto& spies = spies_[id];
      const QMetaObject* meta = row->metaObject();
      for (int f = 0; f < kChatRowFieldCount; ++f) {
        const QByteArray name = chatRowFieldName(ChatRowField(f));
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.constData()));
        ASSERT_TRUE(property.hasNotifySignal()) << name.constData();
        spies[QString::fromLatin1(name)] = std::make_unique<QSignalSpy>(row, property.notifySignal());
      }
    }
  }
  // The roles told to a delegate since watchDelegates.
  QStringList toldFields(const QString& msgId) const {
    QStringList out;
    const auto it = spies_.find(msgId);
    if (it == spies_.end()) return out;
    for (const auto& [field, spy] : it->second)
      if (spy->count() > 0) out << field;
    return out;
  }
  QStringList touchedRows() const {
    QStringList out;
    for (const auto& [id, spies] : spies_)
      if (!toldFields(id).isEmpty()) out << id;
    return out;
  }

  // Lets the window's change and the rows' announcement after it through.
  void settleRows() {
    const int before = revision();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return revision() > before;
        },
        kWaitMs));
    settle();
  }

  Translations texts_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> view_;
  std::unique_ptr<QQuickItem> root_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
  std::map<QString, std::map<QString, std::unique_ptr<QSignalSpy>>> spies_;
  QHash<QQuickItem*, QString> made_;
  // The message each delegate was made for.
  QSet<QString> madeFor_;
};

TEST_F(ChatRowsScene, ARevisionThatChangesNoRowLeavesEveryDelegateAlone) {
  test::QmlWarningCapture warnings;
  const QString group = seedGroup();
  openList(group);
  ChatCtrl& ctrl = *chat();
  watchDelegates();
  ASSERT_GE(spies_.size(), 8u);

  // Names and the view model announce a change; no row's context differs.
  QMetaObject::invokeMethod(&ctrl, "senderRevisionChanged", Q_ARG(QString, bob_));
  QMetaObject::invokeMethod(&ctrl, "viewModelChanged");
  settleRows();
  EXPECT_EQ(touchedRows(), QStringList());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// One stored message edited in place: only its delegate is told, and it shows
// the new text with its sender, to the eye and to a screen reader.
TEST_F(ChatRowsScene, AnEditedMessageTellsOnlyItsOwnDelegate) {
  const QString group = seedGroup();
  openList(group);
  const MessageModel target = window().messageWindow()[window().messageWindow().size() - 3];
  watchDelegates();
  ASSERT_TRUE(spies_.count(target.msg_id));

  LocalMessageUpdated edit;
  edit.sid = group;
  edit.msgId = target.msg_id;
  edit.message =
      messageRow(rowOf(group, target.msg_id, target.created_at, target.sender_id, QStringLiteral("Edited text")))
          .message;
  db_->changes().publish(edit);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return fieldsOf(target.msg_id).value(QStringLiteral("text")).toString() == QLatin1String("Edited text");
      },
      kWaitMs));
  settle();
  EXPECT_EQ(touchedRows(), QStringList{target.msg_id});
  // Of its roles, only the two the text gives.
  EXPECT_EQ(toldFields(target.msg_id), (QStringList{QStringLiteral("a11yText"), QStringLiteral("text")}));
  const QVariantMap ctx = fieldsOf(target.msg_id);
  EXPECT_EQ(ctx.value(QStringLiteral("senderId")).toString(), target.sender_id);
  EXPECT_FALSE(ctx.value(QStringLiteral("senderName")).toString().isEmpty());
  QQuickItem* row = delegates().at(target.msg_id);
  const QString name = QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
  EXPECT_TRUE(name.startsWith(ctx.value(QStringLiteral("senderName")).toString() + QStringLiteral(": Edited text")))
      << name.toStdString();
}

// A row the window rewrites in place under a new key (a client id comes, and
// goes again) still tells its delegate each time: the key the delegate was
// read under is no longer in the window.
TEST_F(ChatRowsScene, ARowRewrittenUnderANewKeyStillTellsItsDelegate) {
  const QString group = seedGroup();
  openList(group);
  const MessageModel target = window().messageWindow().back();
  ASSERT_FALSE(fieldsOf(target.msg_id).isEmpty());

  const auto rewrite = [&](const QString& text, const char* clientId) {
    Json row = rowOf(group, target.msg_id, target.created_at, target.sender_id, text);
    if (clientId) row["client_msg_id"] = clientId;
    LocalMessageUpdated edit;
    edit.sid = group;
    edit.msgId = target.msg_id;
    edit.message = messageRow(row).message;
    db_->changes().publish(edit);
    return QTest::qWaitFor(
        [&] {
          settle(1);
          return fieldsOf(target.msg_id).value(QStringLiteral("text")).toString() == text;
        },
        kWaitMs);
  };
  EXPECT_TRUE(rewrite(QStringLiteral("With a client id"), "client-1"));
  EXPECT_TRUE(rewrite(QStringLiteral("Under the same key"), "client-1"));
  EXPECT_TRUE(rewrite(QStringLiteral("Without it"), nullptr));
}

// A message that lands between two rows makes the later one a continuation
// of its sender's run: that row's delegate is told (its header goes), the
// rest are not, and the new row shows its own text.
TEST_F(ChatRowsScene, ARowWhoseNeighbourChangedIsToldAndTheOthersAreNot) {
  const QString group = seedGroup();
  openList(group);
  const auto& rows = window().messageWindow();
  const MessageModel before = rows[rows.size() - 2];  // bob
  const MessageModel after = rows[rows.size() - 1];   // carol
  ASSERT_NE(before.sender_id, after.sender_id);
  ASSERT_TRUE(fieldsOf(after.msg_id).value(QStringLiteral("showHeader")).toBool());
  watchDelegates();

  const QString inserted = QStringLiteral("between-1");
  announce(group, {rowOf(group, inserted, before.created_at + 1, after.sender_id, QStringLiteral("In between"))});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !fieldsOf(inserted).isEmpty();
      },
      kWaitMs));
  settle();
  EXPECT_EQ(touchedRows(), QStringList{after.msg_id});
  EXPECT_EQ(toldFields(after.msg_id), (QStringList{QStringLiteral("continuation"), QStringLiteral("showHeader")}));
  const QVariantMap moved = fieldsOf(after.msg_id);
  EXPECT_TRUE(moved.value(QStringLiteral("continuation")).toBool());
  EXPECT_FALSE(moved.value(QStringLiteral("showHeader")).toBool());
  EXPECT_EQ(moved.value(QStringLiteral("text")).toString(), after.content);
  EXPECT_EQ(fieldsOf(inserted).value(QStringLiteral("text")).toString(), QStringLiteral("In between"));
  EXPECT_TRUE(fieldsOf(inserted).value(QStringLiteral("showHeader")).toBool());
}

// The time labels are in the local zone: after the zone changes, the next
// refresh of the rows labels them in the new one (and tells their delegates).
// Sets the process's local zone and puts the old one back at the end.
class ChatRowsLocalZone {
 public:
  ChatRowsLocalZone() : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {}
  ~ChatRowsLocalZone() {
    if (had_)
      qputenv("TZ", saved_);
    else
      qunsetenv("TZ");
    tzset();
  }
  void set(const char* zone) {
    qputenv("TZ", zone);
    tzset();
  }

 private:
  QByteArray saved_;
  bool had_;
};

TEST_F(ChatRowsScene, TimeLabelsFollowAChangeOfTheLocalZone) {
  ChatRowsLocalZone zone;
  zone.set("UTC");
  const QString group = seedGroup();
  openList(group);
  const MessageModel last = window().messageWindow().back();
  auto labelIn = [&](const char* name) {
    const QTimeZone tz(name);
    return formatChatTimeLabel(last.created_at, QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), tz));
  };
  const QString inUtc = labelIn("UTC");
  const QString inShanghai = labelIn("Asia/Shanghai");
  ASSERT_NE(inUtc, inShanghai);
  EXPECT_EQ(fieldsOf(last.msg_id).value(QStringLiteral("timeLabel")).toString(), inUtc);
  watchDelegates();

  zone.set("Asia/Shanghai");
  QMetaObject::invokeMethod(chat(), "viewModelChanged");
  settleRows();
  EXPECT_EQ(fieldsOf(last.msg_id).value(QStringLiteral("timeLabel")).toString(), inShanghai);
  EXPECT_TRUE(touchedRows().contains(last.msg_id));
}

// The rows follow the language of the texts the chat was handed.
TEST_F(ChatRowsScene, AChangeOfLanguageReadsTheRowsAgain) {
  openList(seedGroup());
  const int before = revision();
  texts_.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return revision() > before; }, kWaitMs));
}

// A long history opens with delegates only for the rows in and near the
// view, each made with its own row: a row read before the chat's view model
// knew of the new window came hidden and zero high, and the list made a
// delegate for every message of the window to fill its view. The list is
// built from its end: no delegate is made for the oldest rows (the reset
// laid the list out from its first row, whose delegates the jump to the end
// then reused).
TEST_F(ChatRowsScene, ALongHistoryOpensWithDelegatesOnlyForTheRowsInView) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  for (int i = 0; i < 100; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, i % 2 ? bob_ : carol_, 1, QStringLiteral("Row %1").arg(i));
  }
  openList(group, true);
  ASSERT_GE(window().messageWindow().size(), 100u);
  QStringList kinds = made_.values();
  kinds.removeDuplicates();
  EXPECT_EQ(kinds, QStringList{QStringLiteral("bubble")});
  // The rows in the 900 px view at their real heights, and a few for the
  // header and the rows cut at its edges: a body first laid out at 24 px
  // told the list its row was only its padding high, and the list made a
  // delegate for every row that seemed to fit.
  qreal lowest = 1e9;
  for (const auto& [id, row] : delegates())
    if (row->isVisible()) lowest = std::min(lowest, row->height());
  ASSERT_GT(lowest, 30);
  EXPECT_LE(made_.size(), qsizetype(900 / lowest) + 3) << "rows at least " << lowest << " px high";
  EXPECT_GE(made_.size(), 8);
  const auto& rows = window().messageWindow();
  for (std::size_t i = 0; i < 20; ++i) EXPECT_FALSE(madeFor_.contains(rows[i].msg_id)) << "row " << i;
  EXPECT_TRUE(madeFor_.contains(rows.back().msg_id));
}

// The list reads the rows of a replaced window inside its reset (it builds
// a chat's first page from the end there): the view model that read built is
// the one the chat announces after the reset, not built again for it.
TEST_F(ChatRowsScene, AWindowTheRowsReadInItsResetIsAnnouncedWithoutAnotherBuild) {
  const QString group = seedGroup();
  RouteArguments r;
  r.name = r.path = QStringLiteral("/chat");
  r.arguments = QVariantMap{{QStringLiteral("session_id"), group}, {QStringLiteral("type"), QStringLiteral("group")}};
  tag_ = chatTagFor(group);
  ChatCtrl& ctrl = *container_.put(std::make_unique<ChatCtrl>(services(), r), {tag_});
  ChatMessageRows listRows;
  listRows.setChat(&ctrl);  // as the page: made with its controller, before it is ready
  int readInReset = -1;
  int atAnnouncement = -1;
  QObject::connect(&listRows, &ChatMessageRows::windowReplaced, &listRows, [&] {
    if (listRows.rowCount() == 0) return;
    const QVariant text =
        listRows.data(listRows.index(listRows.rowCount() - 1), ChatMessageRows::roleOf(ChatRowField::text));
    EXPECT_EQ(text.toString(), window().messageWindow().back().content);
    readInReset = ctrl.viewModelBuilds();
  });
  QObject::connect(&ctrl, &ChatCtrl::viewModelChanged, &listRows, [&] {
    if (readInReset >= 0 && atAnnouncement < 0) atAnnouncement = ctrl.viewModelBuilds();
  });
  frames_.pumpFrame();
  QCoreApplication::processEvents();
  frames_.pumpFrame();
  loadWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return atAnnouncement >= 0; }, kWaitMs));
  EXPECT_EQ(atAnnouncement, readInReset);
  EXPECT_EQ(ctrl.viewModel().messages.size(), window().messageWindow().size());
}

// A system notice shows as a centred pill of its text, and its row is as
// tall as the pill with its margins.
TEST_F(ChatRowsScene, ASystemNoticeShowsAsACentredPillOfItsText) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  const QString notice = QStringLiteral("Carol joined the group");
  for (int i = 0; i < 8; ++i) {
    clock_.advance(1000);
    if (i == 5)
      msg().postMessage(group, alice_, 1, notice, 3);
    else
      msg().postMessage(group, i % 2 ? bob_ : carol_, 1, QStringLiteral("Row %1").arg(i));
  }
  openList(group);
  QQuickItem* systemRow = nullptr;
  for (const auto& [id, row] : delegates())
    if (row->isVisible() && row->property("kind").toString() == QStringLiteral("system")) systemRow = row;
  ASSERT_NE(systemRow, nullptr);
  // The shown text items under an item, by their text.
  std::function<QQuickItem*(QQuickItem*, const QString&)> shownText = [&](QQuickItem* under, const QString& text) {
    for (QQuickItem* child : under->childItems()) {
      if (!child->isVisible()) continue;
      if (child->inherits("QQuickText") && child->property("text").toString() == text) return child;
      if (QQuickItem* found = shownText(child, text)) return found;
    }
    return static_cast<QQuickItem*>(nullptr);
  };
  QQuickItem* label = shownText(systemRow, notice);
  ASSERT_NE(label, nullptr);
  QQuickItem* pill = label->parentItem();
  const QRectF box = pill->mapRectToItem(systemRow, QRectF(0, 0, pill->width(), pill->height()));
  EXPECT_NEAR(box.center().x(), systemRow->width() / 2, 1);
  EXPECT_GT(box.width(), label->implicitWidth());
  EXPECT_GE(box.height(), label->implicitHeight());
  EXPECT_NEAR(systemRow->height(), box.height() + 8, 0.5);
  for (const auto& [id, row] : delegates()) {
    if (row == systemRow) continue;
    EXPECT_EQ(shownText(row, notice), nullptr) << id.toStdString();
  }
}

// A delegate the list set aside for reuse is not refreshed (each change
// would recompute every row ever read); shown again it reads its row in full,
// with what changed meanwhile (here the local zone of its time label).
TEST_F(ChatRowsScene, ARowSetAsideIsNotRefreshedAndShowsItsChangesWhenShownAgain) {
  ChatRowsLocalZone zone;
  zone.set("UTC");
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  for (int i = 0; i < 60; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, i % 2 ? bob_ : carol_, 1, QStringLiteral("Row %1").arg(i));
  }
  openList(group, true);
  const MessageModel last = window().messageWindow().back();
  ASSERT_TRUE(delegates().count(last.msg_id));
  // Moves the list to one end until the last row's delegate is shown (or
  // set aside, or gone).
  auto moveUntil = [&](const char* position, bool shown) {
    QMetaObject::invokeMethod(root_.get(), position);
    return QTest::qWaitFor(
        [&] {
          settle(1);
          const auto all = delegates();
          const auto it = all.find(last.msg_id);
          const bool visible = it != all.end() && !it->second->property("pooled").toBool() && it->second->isVisible();
          return visible == shown;
        },
        kWaitMs);
  };
  ASSERT_TRUE(moveUntil("positionViewAtBeginning", false));
  const QString inShanghai =
      formatChatTimeLabel(last.created_at, QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), QTimeZone("Asia/Shanghai")));
  ASSERT_NE(fieldsOf(last.msg_id).value(QStringLiteral("timeLabel")).toString(), inShanghai);
  QSignalSpy told(rows(), &QAbstractItemModel::dataChanged);

  zone.set("Asia/Shanghai");
  QMetaObject::invokeMethod(chat(), "viewModelChanged");
  settleRows();
  ASSERT_FALSE(told.isEmpty()) << "the rows in view are told";
  const int lastRow = int(window().messageWindow().size()) - 1;
  for (const QList<QVariant>& change : told)
    EXPECT_FALSE(change[0].toModelIndex().row() <= lastRow && lastRow <= change[1].toModelIndex().row())
        << "a row set aside is not told";

  ASSERT_TRUE(moveUntil("positionViewAtEnd", true));
  EXPECT_EQ(fieldsOf(last.msg_id).value(QStringLiteral("timeLabel")).toString(), inShanghai);
}

// A bubble hugs its text by the widest line a hidden measure finds; the chat
// remembers it by text and size, and a row reused for a text measured before
// takes that width without laying the text out again: every bubble shown
// again is exactly as wide as when its text was first measured.
TEST_F(ChatRowsScene, ABubbleShownAgainIsAsWideAsWhenItsTextWasFirstMeasured) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  for (int i = 0; i < 60; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, i % 2 ? bob_ : carol_, 1,
                      QStringLiteral("Row %1 %2 of the **plan**").arg(i).arg(QString((i % 9) * 4, u'w')));
  }
  openList(group, true);
  const QString last = window().messageWindow().back().msg_id;
  auto bubbleOf = [](QQuickItem* row) -> QQuickItem* {
    std::vector<QQuickItem*> pending{row};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->property("measureKnown").isValid()) return item;
      const auto children = item->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
  };
  // The bubbles in view: width, and whether it came from the chat's memory.
  auto shown = [&] {
    std::map<QString, std::pair<qreal, bool>> out;
    for (const auto& [id, row] : delegates()) {
      QQuickItem* bubble = bubbleOf(row);
      if (bubble && row->isVisible() && !row->property("pooled").toBool())
        out[id] = {bubble->implicitWidth(), bubble->property("measureKnown").toBool()};
    }
    return out;
  };
  const auto first = shown();
  ASSERT_GE(first.size(), 8u);
  auto moveUntil = [&](const char* position, bool lastShown) {
    QMetaObject::invokeMethod(root_.get(), position);
    return QTest::qWaitFor(
        [&] {
          settle(1);
          const auto all = shown();
          return all.count(last) == (lastShown ? 1u : 0u);
        },
        kWaitMs);
  };
  ASSERT_TRUE(moveUntil("positionViewAtBeginning", false));
  ASSERT_TRUE(moveUntil("positionViewAtEnd", true));
  test::waitForFrame(view_.get());
  const auto again = shown();
  int remembered = 0;
  for (const auto& [id, width] : again) {
    const auto before = first.find(id);
    if (before == first.end()) continue;
    EXPECT_EQ(width.first, before->second.first) << id.toStdString();
    remembered += width.second ? 1 : 0;
  }
  EXPECT_GE(remembered, 8) << "the rows shown again took their remembered widths";
}

// At the small and the large chat text size a short message keeps each line
// whole: its bubble is measured in the type it is drawn in (a size between
// whole pixels was measured a pixel smaller than drawn, and "line1" showed
// "line" / "1").
TEST_F(ChatRowsScene, AtEveryTextSizeAShortBubbleKeepsItsLinesWhole) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  const QStringList texts{QStringLiteral("line1"),
                          QStringLiteral("hello world test"),
                          QStringLiteral("Seeded message 18"),
                          QStringLiteral("A sentence of some plain words"),
                          QStringLiteral("Some **bold** and `code`"),
                          QStringLiteral("line1\nline2\nline3")};
  for (int i = 0; i < 8; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, i % 2 ? bob_ : carol_, 1, texts.at(i % texts.size()));
  }
  openList(group);
  auto views = [](QQuickItem* row) {
    QList<ChatMarkdownView*> out;
    std::vector<QQuickItem*> pending{row};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (auto* view = qobject_cast<ChatMarkdownView*>(item); view && view->isVisible()) out << view;
      const auto children = item->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return out;
  };
  for (const qreal scale : {0.9, 1.12, 1.0}) {
    SCOPED_TRACE(scale);
    root_->setProperty("textScale", scale);
    settle(5);
    test::waitForFrame(view_.get());
    int bodies = 0;
    for (const auto& [id, row] : delegates()) {
      if (!row->isVisible() || row->property("pooled").toBool()) continue;
      const QString text = fieldsOf(id).value(QStringLiteral("text")).toString();
      for (ChatMarkdownView* view : views(row)) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->bodyLayout().pieces().empty(); }, kWaitMs));
        ++bodies;
        for (const MarkdownTextPiece& piece : view->bodyLayout().pieces()) {
          ASSERT_NE(piece.layout, nullptr);
          EXPECT_EQ(piece.layout->lineCount(), piece.text.count(u'\n') + 1)
              << text.toStdString() << ": " << piece.text.toStdString();
        }
      }
    }
    EXPECT_GE(bodies, 6);
  }
}

// A short bubble whose source holds markup hugs the text it shows, not its
// source: `**`, backticks, `$…$` and a link's target take no room. Its body
// narrows to its widest laid-out line with every line inside it, and a
// bubble whose text wraps keeps the width its lines fill.
TEST_F(ChatRowsScene, ABubbleWithMarkupHugsItsRenderedText) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  const QStringList texts = {
      QStringLiteral("Say **hi** to `x` and $y^2$"),
      QStringLiteral("**Bold** words, `code` and [a link](https://example.com/a/rather/long/path/to/a/page)"),
      QStringLiteral("A *long* reply that wraps, ") + QStringLiteral("with **many** words ").repeated(12),
  };
  for (int i = 0; i < 5; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, carol_, 1, QStringLiteral("Row %1").arg(i));
  }
  for (const QString& text : texts) {
    clock_.advance(1000);
    msg().postMessage(group, bob_, 1, text);
  }
  openList(group);
  auto find = [](QQuickItem* root, auto&& match) -> QQuickItem* {
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (match(item)) return item;
      const auto children = item->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
  };
  int checked = 0;
  for (const auto& [id, row] : delegates()) {
    const int index = int(texts.indexOf(fieldsOf(id).value(QStringLiteral("text")).toString()));
    if (index < 0) continue;
    SCOPED_TRACE(texts[index].toStdString());
    QQuickItem* bubble = find(row, [](QQuickItem* i) { return i->property("measureKnown").isValid(); });
    auto* body = qobject_cast<ChatMarkdownView*>(
        find(row, [](QQuickItem* i) { return i->objectName() == QLatin1String("chatMarkdownView"); }));
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(body, nullptr);
    const qreal pad = bubble->property("pad").toReal();
    const qreal maxWidth = bubble->property("maxWidth").toReal();
    const MarkdownBodyLayout& laid = body->bodyLayout();
    ASSERT_FALSE(laid.pieces().empty());
    // Every line inside the body, the body within a few pixels of its
    // widest one.
    for (const auto& piece : laid.pieces()) EXPECT_LE(piece.pos.x() + piece.size.width(), body->width());
    EXPECT_EQ(body->width(), bubble->width() - 2 * pad);
    EXPECT_LE(body->width(), std::ceil(laid.naturalWidth()) + 2);
    // The source's widest line is wider still.
    QFont font;
    font.setPixelSize(14);
    const qreal source = QFontMetricsF(font).horizontalAdvance(texts[index]);
    if (index < 2) {
      EXPECT_LT(bubble->width(), source + 2 * pad - 20);
    }
    // The wrapped one keeps to its lines, which fill nearly the whole bubble.
    if (index == 2) {
      EXPECT_GT(bubble->width(), maxWidth - 60);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Scrolling up a step at a time through rows of very different heights,
// each row the list shows again for another message has its real height
// before the list places the rows after it: the list never gives a row a
// message only to set it aside before the frame is drawn (a row taken at
// its old height, or with its body folded away while it waited, made the
// list fill the window with too many rows and drop them once they grew),
// and the row's body is laid out once for its new message, at its
// bubble's width.
TEST_F(ChatRowsScene, ARowShownAgainForAnotherMessageIsPlacedAtItsRealHeightAndLaidOutOnce) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  for (int i = 0; i < 80; ++i) {
    clock_.advance(1000);
    const QString text = i % 3 == 0   ? QStringLiteral("Row %1").arg(i)
                         : i % 3 == 1 ? QStringLiteral(
                                            "## Step %1\n\n- **first** point\n- second point with `code`\n- third\n\n"
                                            "A longer closing line of the step, %1, that wraps.")
                                            .arg(i)
                                      : QStringLiteral("Row %1 of the **plan**, a line of a middling length").arg(i);
    msg().postMessage(group, i % 2 ? bob_ : carol_, 1, text);
  }
  openList(group, true);
  ASSERT_GE(window().messageWindow().size(), 60u);
  auto bodyOf = [](QQuickItem* row) -> QQuickItem* {
    std::vector<QQuickItem*> pending{row};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == QLatin1String("chatMarkdownView")) return item;
      const auto children = item->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
  };
  auto signalOf = [](QObject* object, const char* signature) {
    return object->metaObject()->method(object->metaObject()->indexOfSignal(signature));
  };
  // Per delegate: its pooled flag's changes and its body's layouts in the
  // current frame.
  struct Watch {
    std::unique_ptr<QSignalSpy> pooled, layouts;
  };
  std::map<QQuickItem*, Watch> watches;
  QQuickItem* content = root_->property("contentItem").value<QQuickItem*>();
  auto follow = [&] {
    for (QQuickItem* row : content->childItems()) {
      QQuickItem* body = bodyOf(row);
      if (!row->property("pooled").isValid() || !body || watches.count(row)) continue;
      watches[row] = {std::make_unique<QSignalSpy>(row, signalOf(row, "pooledChanged()")),
                      std::make_unique<QSignalSpy>(body, signalOf(body, "layoutChanged()"))};
    }
  };
  follow();
  int shownAgain = 0, droppedUndrawn = 0, laidOutTwice = 0;
  auto y = [&] { return root_->property("contentY").toDouble(); };
  auto top = [&] { return root_->property("originY").toDouble(); };
  for (int step = 0; step < 200 && y() > top() + 0.5; ++step) {
    root_->setProperty("contentY", std::max(top(), y() - 240));
    ASSERT_TRUE(test::waitForFrame(view_.get()));
    for (auto& [row, w] : watches) {
      const bool pooled = row->property("pooled").toBool();
      // Set aside, shown again and set aside again within the frame.
      if (pooled && w.pooled->count() >= 2) ++droppedUndrawn;
      if (!pooled && !w.pooled->isEmpty()) {
        ++shownAgain;
        if (w.layouts->count() > 1) ++laidOutTwice;
      }
      w.pooled->clear();
      w.layouts->clear();
    }
    follow();
  }
  ASSERT_LE(y(), top() + 0.5) << "the list reached its first row";
  ASSERT_GE(shownAgain, 20) << "the scroll showed rows again for other messages";
  EXPECT_EQ(droppedUndrawn, 0) << "of " << shownAgain << " rows shown again";
  EXPECT_EQ(laidOutTwice, 0) << "of " << shownAgain << " rows shown again";
}

// No short text in the list watches the viewport: one that did would make
// every scroll step walk every item of every row (see ChatViewportWatch).
TEST_F(ChatRowsScene, NoShortTextInTheListWatchesTheViewport) {
  const QString group = seedGroup();
  openList(group);
  QQuickItem* content = root_->property("contentItem").value<QQuickItem*>();
  QStringList watching;
  std::vector<QQuickItem*> pending{content};
  while (!pending.empty()) {
    QQuickItem* item = pending.back();
    pending.pop_back();
    if (item->flags().testFlag(QQuickItem::ItemObservesViewport))
      watching << QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') +
                      item->property("text").toString().left(20);
    const auto children = item->childItems();
    pending.insert(pending.end(), children.begin(), children.end());
  }
  EXPECT_EQ(watching, QStringList());
}

// A short own message whose type is larger or wider than body text (a
// heading of each level, bold, code, a formula, a table's cells) or set in
// from the edge (a quote, a list) keeps each of its lines on one line, no
// word broken, and its quote or list drawn as one, in a bubble that still
// hugs it (the bubble was measured by the source in body type: "# Title"
// showed "Titl" / "e").
TEST_F(ChatRowsScene, AShortMessageInLargerOrSetInTypeKeepsItsLinesWhole) {
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  const struct {
    QString text;
    bool setIn;  // drawn as a quote or list: its text set in from the body's edge
  } cases[] = {
      {QStringLiteral("# Title"), false},
      {QStringLiteral("# Title\nA line after it"), false},
      {QStringLiteral("# Title\n\nA line after it\nand one more"), false},
      {QStringLiteral("## Heading two"), false},
      {QStringLiteral("### Level three words"), false},
      {QStringLiteral("#### Level four"), false},
      {QStringLiteral("##### Level five"), false},
      {QStringLiteral("###### Level six"), false},
      {QStringLiteral("Setext title\n==="), false},
      {QStringLiteral("Setext two\n---"), false},
      {QStringLiteral("**Boldword**"), false},
      {QStringLiteral("**WIDE BOLD WORDS MMM WWW**"), false},
      {QStringLiteral("`code_identifier_long` and `iiii`"), false},
      {QStringLiteral("Say $x^2 + y^2 = z^2$ now"), false},
      {QStringLiteral("## A `code` heading with **bold**"), false},
      {QStringLiteral("| a | b |\n|---|---|\n| c | d |"), false},
      {QStringLiteral("> Quoted words"), true},
      {QStringLiteral("- Hello world"), true},
      {QStringLiteral("1. First item"), true},
      {QStringLiteral("> - [ ] a task"), true},
  };
  for (const auto& c : cases) {
    clock_.advance(1000);
    msg().postMessage(group, alice_, 1, c.text);
  }
  openList(group);
  auto find = [](QQuickItem* root, auto&& match) -> QQuickItem* {
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (match(item)) return item;
      const auto children = item->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
  };
  QSet<QString> checked;
  auto checkShown = [&] {
    for (const auto& [id, row] : delegates()) {
      const QString text = fieldsOf(id).value(QStringLiteral("text")).toString();
      const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) { return k.text == text; });
      if (c == std::end(cases) || checked.contains(text) || !row->isVisible() || row->property("pooled").toBool())
        continue;
      SCOPED_TRACE(text.toStdString());
      QQuickItem* bubble = find(row, [](QQuickItem* i) { return i->property("measureKnown").isValid(); });
      auto* body = qobject_cast<ChatMarkdownView*>(
          find(row, [](QQuickItem* i) { return i->objectName() == QLatin1String("chatMarkdownView"); }));
      ASSERT_NE(bubble, nullptr);
      ASSERT_NE(body, nullptr);
      ASSERT_TRUE(body->isVisible()) << "shown as markdown";
      ASSERT_TRUE(QTest::qWaitFor([&] { return body->bodyLayout().pendingMath().isEmpty(); }, kWaitMs));
      test::waitForFrame(view_.get());
      const MarkdownBodyLayout& laid = body->bodyLayout();
      ASSERT_FALSE(laid.pieces().empty());
      EXPECT_LT(bubble->width(), bubble->property("maxWidth").toReal() - 100) << "the bubble hugs its text";
      qreal leftmost = 1e9;
      for (const MarkdownTextPiece& piece : laid.pieces()) {
        ASSERT_NE(piece.layout, nullptr);
        EXPECT_FALSE(piece.deferred);
        // Each of its lines is one line, whole.
        EXPECT_EQ(piece.layout->lineCount(), piece.text.count(u'\n') + 1) << piece.text.toStdString();
        if (piece.box < 0) {
          EXPECT_LE(piece.pos.x() + piece.size.width(), body->width() + 1) << piece.text.toStdString();
          if (piece.text != QStringLiteral("•") && !piece.text.endsWith(u'.'))
            leftmost = std::min(leftmost, piece.pos.x());
        }
      }
      for (const MarkdownScrollBox& box : laid.boxes()) EXPECT_FALSE(box.canScrollX()) << "a table shown whole";
      if (c->setIn) {
        EXPECT_GT(leftmost, 0) << "drawn as a quote or list, not as plain text";
      }
      checked.insert(text);
    }
  };
  checkShown();
  QMetaObject::invokeMethod(root_.get(), "positionViewAtBeginning");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        test::waitForFrame(view_.get());
        checkShown();
        return checked.size() == int(std::size(cases)) || HasFatalFailure();
      },
      kWaitMs));
}

// On a wide window prose keeps to a line that still reads (it ran across
// 80 % of a 1920 px list, near 200 characters a line); code keeps all the
// room it is given, and a narrow window is as before.
TEST_F(ChatRowsScene, ProseKeepsToALineThatReadsOnAWideWindowAndCodeTakesTheRoom) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Rows"));
  const QString prose =
      QStringLiteral("A reply that wraps over many lines, ") + QStringLiteral("with **many** words ").repeated(40);
  const QString code = QStringLiteral("```cpp\nint main() { return 0; } // ") + QStringLiteral("x").repeated(300) +
                       QStringLiteral("\n```");
  for (int i = 0; i < 8; ++i) {
    clock_.advance(1000);
    msg().postMessage(group, carol_, 1, QStringLiteral("Row %1").arg(i));
  }
  for (const QString& text : {prose, code}) {
    clock_.advance(1000);
    msg().postMessage(group, bob_, 1, text);
  }
  openList(group);
  const auto bubbleOf = [&](const QString& text) -> QQuickItem* {
    for (const auto& [id, row] : delegates()) {
      if (fieldsOf(id).value(QStringLiteral("text")).toString() != text) continue;
      for (QQuickItem* item : row->findChildren<QQuickItem*>())
        if (item->objectName() == QLatin1String("chatRowBubble")) return item;
    }
    return nullptr;
  };
  for (const int width : {700, 1920}) {
    SCOPED_TRACE(width);
    view_->resize(width, 900);
    root_->setWidth(width);
    settle();
    test::waitForFrame(view_.get());
    QQuickItem* proseBubble = bubbleOf(prose);
    QQuickItem* codeBubble = bubbleOf(code);
    ASSERT_NE(proseBubble, nullptr);
    ASSERT_NE(codeBubble, nullptr);
    const qreal room = width * 0.8 - 48;
    EXPECT_NEAR(codeBubble->width(), room, 1);
    // The wrapped prose fills nearly its whole width: the room, or about 75
    // characters of its text and the bubble's padding.
    const qreal reach = std::min(room, CoreViews::proseMeasure(14) + 24);
    EXPECT_LE(proseBubble->width(), reach + 0.5);
    EXPECT_GT(proseBubble->width(), reach - 60);
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Reached by Tab before any message was current, the list marks its own
// edge (the focus went to the list with nothing shown); Up then makes the
// newest message current, which shows its ring instead, and Shift+F10
// opens that one's menu.
TEST_F(ChatRowsScene, TabIntoTheListShowsWhereTheFocusIs) {
  openList(seedGroup());
  ASSERT_EQ(root_->property("currentIndex").toInt(), -1);
  auto current = [&]() -> QQuickItem* {
    for (const auto& [id, row] : delegates())
      if (row->isVisible() && row->property("current").toBool()) return row;
    return nullptr;
  };
  auto listRing = [&]() -> QQuickItem* {
    QQuickItem* ring = test::findItem(root_.get(), QStringLiteral("chatMessageListFocusRing"));
    return ring && ring->isVisible() ? ring : nullptr;
  };
  EXPECT_EQ(listRing(), nullptr);
  root_->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(root_->hasActiveFocus());
  test::waitForFrame(view_.get());
  EXPECT_EQ(current(), nullptr);
  QQuickItem* ring = listRing();
  ASSERT_NE(ring, nullptr) << "the list shows it has the focus";
  const QRectF around = ring->mapRectToItem(root_.get(), ring->boundingRect());
  EXPECT_TRUE(QRectF(0, 0, root_->width(), root_->height()).contains(around)) << "inside the list, not clipped";
  EXPECT_GT(around.height(), root_->height() / 2) << "around the list, not a row of its content";

  QTest::keyClick(view_.get(), Qt::Key_Up);
  test::waitForFrame(view_.get());
  ASSERT_NE(current(), nullptr);
  const QString newest = window().messageWindow().back().msg_id;
  EXPECT_EQ(current()->property("msgId").toString(), newest);
  EXPECT_EQ(listRing(), nullptr) << "the current message shows the focus instead";
  QSignalSpy menus(root_.get(), SIGNAL(bodyMenuRequested(QString, QQuickItem*, double, bool)));
  QTest::keyClick(view_.get(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0][0].toString(), newest);
}

// A heading streamed in shows plain while it streams; once the stream ends
// it shows as a heading in a bubble wide enough for it (the width measured
// while it streamed, without the heading's type, was remembered and taken
// again: "Titl" / "e").
// At the small and the large text size a reply streams in the type it
// settles into: no jump of a pixel when the stream ends.
TEST_F(ChatRowsScene, AStreamedReplyKeepsItsTypeSizeWhenItSettles) {
  const QString group = seedGroup();
  openList(group);
  const auto find = [&](const QString& msgId, const char* name) { return itemInRow(msgId, name, true); };
  for (const qreal scale : {0.9, 1.12}) {
    SCOPED_TRACE(scale);
    root_->setProperty("textScale", scale);
    settle(2);
    const QString text = QStringLiteral("A reply that streams in");
    const QString msgId = msg().reserveMessageId();
    clock_.advance(1000);
    msg().sendStreamChunk(group, bob_, msgId, 1, text, clock_.nowMs());
    QQuickItem* streaming = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          return (streaming = find(msgId, "chatStreamingText")) != nullptr;
        },
        kWaitMs));
    const int streamedSize = streaming->property("font").value<QFont>().pixelSize();
    msg().finishStream(group, bob_, msgId, text, clock_.nowMs());
    ChatMarkdownView* settled = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          for (const char* name : {"chatMarkdownView", "chatPlainText"}) {
            auto* view = qobject_cast<ChatMarkdownView*>(find(msgId, name));
            if (view && !view->bodyLayout().pieces().empty()) settled = view;
          }
          return settled != nullptr;
        },
        kWaitMs));
    EXPECT_EQ(streamedSize, settled->bodyLayout().pieces().front().layout->font().pixelSize());
  }
}

TEST_F(ChatRowsScene, AStreamedHeadingKeepsItsLineWholeOnceItSettles) {
  const QString group = seedGroup();
  openList(group);
  const QString text = QStringLiteral("# Title");
  const QString msgId = msg().reserveMessageId();
  clock_.advance(1000);
  msg().sendStreamChunk(group, bob_, msgId, 1, text, clock_.nowMs());
  auto body = [&] { return qobject_cast<ChatMarkdownView*>(itemInRow(msgId, "chatMarkdownView")); };
  // Streaming: shown, not as markdown yet.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return delegates().count(msgId) == 1;
      },
      kWaitMs));
  for (int i = 0; i < 5; ++i) {
    settle(1);
    test::waitForFrame(view_.get());
  }
  msg().finishStream(group, bob_, msgId, text, clock_.nowMs());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        ChatMarkdownView* b = body();
        return b && b->isVisible() && !b->bodyLayout().pieces().empty();
      },
      kWaitMs));
  test::waitForFrame(view_.get());
  const MarkdownBodyLayout& laid = body()->bodyLayout();
  ASSERT_EQ(laid.pieces().size(), 1u);
  EXPECT_EQ(laid.pieces().front().text, QStringLiteral("Title"));
  EXPECT_EQ(laid.pieces().front().layout->lineCount(), 1) << "the heading on one line";
}

}  // namespace
}  // namespace nolu
