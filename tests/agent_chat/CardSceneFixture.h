/*
 * Builds message cards, puts them on screen and records what they ask of the chat. A test parses
 * links into cards and hands them to makeStates() with a host from chatHost(), whose callbacks
 * capture the fixture: they answer from its fields and log actions, links and confirmations there.
 * showCards() then draws those states in a new window, so makeStates() comes first. The states
 * live apart from the scene, so a test can show them again at another width and find them
 * unchanged.
 */
#pragma once
// A real offscreen scene of message cards: the chat's card states over a
// host whose card actions a test answers, on the manual clock, drawn by the
// card dispatcher (ChatMessageCardView) in a column as wide as a chat's
// row allows. With NOLU_SHOTS_DIR set, shot() saves the window as a PNG.
#include "SceneWaits.h"
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "agent_chat/cardviews/ChatCardStates.h"
#include "core/Clock.h"
#include "core/prefs/ChatThinkingCollapseService.h"
#include "support/QuickItems.h"
#include "support/SceneTexts.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>

namespace nolu::test {

// The JSON form of a card link.
inline QString jsonCardLink(const char* kind, const char* json) {
  // The JSON is percent-encoded as UTF-8, with !~*'() left as they are, the set JavaScript's
  // encodeURIComponent keeps. {"a":1} becomes %7B%22a%22%3A1%7D.
  return QStringLiteral("nolu://card/") + QLatin1String(kind) + QStringLiteral("?d=") +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json), "!~*'()"));
}

inline ChatMessageCard cardOf(const QString& link) {
  auto card = parseChatMessageCard(link);
  // EXPECT rather than ASSERT, which needs a function returning void. A link that fails to parse
  // marks the test failed, and the test goes on with an empty card.
  EXPECT_TRUE(card.has_value()) << link.toStdString();
  return card.value_or(ChatMessageCard{});
}

class CardScene : public ::testing::Test {
 protected:
  struct Action {
    ChatMessageCardAction action;
  };

  void SetUp() override { useSceneStyleAndTexts(texts_); }
  // The order matters: the items go before the window that shows them and the engine that made
  // them, and the states go after the views bound to them. The app's translations are cleared
  // while texts_ still exists.
  void TearDown() override {
    root_.reset();
    window_.reset();
    engine_.reset();
    states_.reset();
    Translations::setApp(nullptr);
  }

  // The host of a chat that takes card actions: each action is recorded and
  // answered with `next` (submitted under a new answer id unless set).
  ChatCardHost chatHost() {
    ChatCardHost h{
        .clock = clock_,
        .runAction = [this](ChatMessageCardAction a) -> QCoro::Task<ChatMessageCardActionResult> {
          // Recorded before the answer id is made, so the size already counts this action: the
          // first gets "answer-1". Ignored actions count too, so a submission after one of them
          // gets "answer-2".
          actions_.push_back(Action{a});
          // Works on a copy: next_ keeps its empty id, and the following action gets a new one.
          ChatMessageCardActionResult r = next_;
          if (r.status == ChatMessageCardActionStatus::submitted && r.answerId.isEmpty())
            r.answerId = QStringLiteral("answer-%1").arg(actions_.size());
          // Nothing is awaited on the way here, so the result is ready when the call returns and a
          // test can check the card at once.
          co_return r;
        },
        .openCard = [this](const QString& id) { opened_.append(id); },
        .isApprovalPending = [this](const QString& id) { return pending_.contains(id); },
        .canBrowse = [](const QString&) { return true; },
        .browseDirectory = [this](QString) -> QCoro::Task<std::optional<QString>> { co_return browsed_; },
        .openUrl = [this](QString url) -> QCoro::Task<bool> {
          urls_.append(url);
          co_return openOk_;
        },
        .confirm = [this](QString, QString, QString, QString, bool) -> QCoro::Task<bool> {
          ++confirms_;
          co_return confirmAnswer_;
        },
        .clipboard = clipboard_,
        .thinking = thinking_,
        .drafts = drafts_,
        .inputBinding =
            [](const QString&) {
              return CardInputBinding{
                  .registerKey = [](const QString&) {},
                  .unregister = [] {},
                  .updateTargetKey = [](const QString&) {},
                  .setFocused = [](bool) {},
                  .placeItem = [](const QString&, QQuickItem*) {},
                  .removeItem = [](const QString&) {},
              };
            },
        .agentName = [this](const QString& id) { return agentNames_.value(id); },
    };
    return h;
  }

  // The cards, each in a message of its own ("m1", "m2", ...).
  void makeStates(const QList<ChatMessageCard>& cards, ChatCardHost host, bool mine = false) {
    states_ = std::make_unique<ChatCardStates>(std::move(host));
    std::vector<ChatCardStates::Shown> shown;
    for (int i = 0; i < cards.size(); ++i) shown.push_back({QStringLiteral("m%1").arg(i + 1), cards[i], mine});
    states_->sync(shown);
  }

  // A column of card views, one per message, `width` wide.
  bool showCards(int count, int width, int height = 900) {
    // The old items and window must be gone before the assignment below destroys the engine that
    // made them.
    root_.reset();
    window_.reset();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(R"(
import QtQuick
import Nolu
import Nolu.AgentChat
Rectangle {
  id: scene
  property var states: []
  property real cardWidth: 360
  property real scaleOfText: 1.0
  color: Theme.pageBackground
  Flow {
    objectName: "cards"
    x: 16; y: 16
    width: scene.width - 32
    spacing: 16
    Repeater {
      model: scene.states
      ChatMessageCardView {
        required property var modelData
        cardState: modelData
        maxWidth: scene.cardWidth
        textScale: scene.scaleOfText
      }
    }
  }
})",
                      QUrl());
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
    // The EXPECT above doesn't stop the function, and the lines below use root_ unchecked.
    if (!root_) return false;
    QVariantList list;
    for (int i = 1; i <= count; ++i) list.append(QVariant::fromValue<QObject*>(state(i)));
    root_->setProperty("states", list);
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(width, height);
    // Sets the visual parent only; root_ still owns the item.
    root_->setParentItem(window_->contentItem());
    root_->setSize(QSizeF(width, height));
    // Leaves the column's 16 px margin on both sides: a 700 px window gives 360, a 300 px one 268.
    root_->setProperty("cardWidth", std::min(360, width - 32));
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get()) && waitForFrame(window_.get());
  }

  ChatCardState* state(int n) const { return states_->stateOf(QStringLiteral("m%1").arg(n)); }
  QQuickItem* item(const QString& name) const { return findItem(root_.get(), name); }
  // Every item of the scene whose name passes `match`, through the visual
  // tree (items a Loader made have no QObject parent).
  template <typename Match>
  QList<QQuickItem*> items(Match match) const {
    // Parents come before their children, starting with the root itself. Before showCards() the
    // list is empty.
    QList<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      if (match(at)) out << at;
      for (QQuickItem* child : at->childItems()) walk(child);
    };
    if (root_) walk(root_.get());
    return out;
  }
  // A snapshot: call it again after a sync or a clock step. Message n must have a state, as the
  // pointer is used unchecked.
  QVariantMap viewOf(int n) const { return state(n)->view(); }

  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(waitForFrame(window_.get()));
    window_->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  Translations texts_;
  ManualClock clock_;
  FakeClipboard clipboard_;
  OpenSessionDrafts drafts_;
  ChatThinkingCollapseService thinking_{nullptr};
  // Declared after the clock, clipboard and drafts its host is built from, so it is destroyed
  // before them.
  std::unique_ptr<ChatCardStates> states_;
  QHash<QString, QString> agentNames_;
  std::vector<Action> actions_;
  ChatMessageCardActionResult next_{ChatMessageCardActionStatus::submitted, {}};
  // Empty by default, so the host reports no approval as pending until a test adds its id.
  QSet<QString> pending_;
  QStringList opened_;
  QStringList urls_;
  bool openOk_ = true;
  std::optional<QString> browsed_;
  int confirms_ = 0;
  bool confirmAnswer_ = true;
  // Engine, window, root: members are destroyed in reverse, which gives the same order as
  // TearDown().
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

}  // namespace nolu::test
