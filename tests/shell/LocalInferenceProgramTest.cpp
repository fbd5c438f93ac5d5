// Local inference from where a user starts: signed in on the home page, the
// local-model agent's chat opened from the agents tab; the answer streams
// into the open chat from the development back end's completions endpoint on
// loopback and reaches the back end whole, in numbered chunks and a finish.
// A hint naming another host of the network is refused with a notice.
#include "DevAgentApi.h"
#include "DevLocalInference.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "core/Container.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/window/MessageWindow.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/im/ImServiceSetup.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

// A wait ends as soon as its condition holds, so these 20 seconds are a ceiling for a slow machine
// and not a delay.
constexpr int kWaitMs = 20'000;

// SetUp finds the agent's id, then each test calls openLlamaChat before anything else: it sets
// `window`, which the other helpers use without a check, and begins to fill `toasts`. A null chat
// from it means that a step on the way failed.
class LocalInferenceProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    // A fatal assertion in the base SetUp returns from that method alone, so without this check
    // the loop below would still run against a server that may not have started.
    if (HasFatalFailure()) return;
    for (const QString& id : server->agents()->agentIdsOf(server->startUserId())) {
      const auto record = server->agents()->agentRecord(id);
      // A record without a provider type reads as 0 and is passed over. If several agents match,
      // the last one is kept.
      if (record.value("provider_type", 0) == 2) llama = id;
    }
    ASSERT_FALSE(llama.isEmpty()) << "the demo's local-model agent";
  }

  // Signed in from the login page, the agents tab, the agent's sheet, its
  // new chat; the chat's controller once it shows.
  ChatCtrl* openLlamaChat() {
    window = showProgram({1280, 800});
    if (!window) return nullptr;
    // Each toast's text is copied as its row is inserted, so a later check still finds a notice
    // that has left the model by then.
    QObject::connect(ToastService::app(), &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) toasts << ToastService::app()->messageAt(row);
                     });
    EXPECT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kWaitMs));
    HomeController* home = container.find<HomeController>();
    if (!home) return nullptr;
    home->onTabTapped(1);
    QQuickItem* tile = nullptr;
    // The agents' tiles share one object name, so the shown name picks the right one. The search
    // starts afresh on each poll, as the tiles may appear late.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          QList<QQuickItem*> tiles;
          collectVisible(window->contentItem(), QStringLiteral("agentTile"), tiles);
          for (QQuickItem* t : tiles)
            if (t->property("name").toString() == QStringLiteral("Local Llama")) tile = t;
          return tile != nullptr;
        },
        kWaitMs));
    // A click goes to a scene position worked out once, so the tile must have stopped moving or
    // the press could land beside it.
    if (!tile || !test::waitUntilAtRest(tile, kWaitMs)) return nullptr;
    click(tile);
    QQuickItem* newChat = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          newChat = findVisible(window, QStringLiteral("agentAction_new_chat"));
          // Found is not enough: a width above 0 shows that the action has been laid out and has a
          // centre to click.
          return newChat && newChat->width() > 0;
        },
        kWaitMs));
    if (!newChat || !test::waitForFrames(window, 12)) return nullptr;
    click(newChat);
    ChatCtrl* chat = nullptr;
    // The new chat's id is not known beforehand, so it is read from the current session. Asking
    // the server whether the agent is a member rules out a session that was open for another
    // reason, and the visible composer shows that the page is ready for typing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          Messaging* m = messagingOf(container.find<ImService>());
          const QString sid = m ? m->window.currentSessionId() : QString();
          if (!sid.isEmpty() && server->messaging()->isMember(sid, llama))
            chat = container.find<ChatCtrl>(QStringLiteral("chat:") + sid);
          return chat != nullptr && findVisible(window, QStringLiteral("chat_input_field")) != nullptr;
        },
        kWaitMs));
    return chat;
  }
  // Clicks the item's centre in scene coordinates: an unscaled item of 100 by 40 at (20, 30) is
  // pressed at (70, 50). The pointer moves there first, so hover handling sees it before the
  // press.
  void click(QQuickItem* item) {
    const QPoint at = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
  }
  // Types into the composer and sends with Ctrl+Enter, as a user does.
  void sendFromComposer(const QString& text) {
    QQuickItem* input = findVisible(window, QStringLiteral("chat_input_field"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    // toLatin1 gives 0 for a character outside Latin-1, so the text passed in has to be plain.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  }
  // Does nothing unless NOLU_SHOTS_DIR is set. The three frames let the latest state be drawn
  // before the window is grabbed.
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // Gives the agent's first message of type 1, or nullopt while the chat's window holds none. Type
  // 4, which the streaming check looks for, does not count, and the status is left to the caller.
  std::optional<MessageModel> answerIn(ChatCtrl* chat) const {
    for (const MessageModel& m : chat->windowMessages())
      if (m.sender_id == llama && m.msg_type == 1) return m;
    return std::nullopt;
  }

  QQuickWindow* window = nullptr;
  QString llama;
  QStringList toasts;
};

TEST_F(LocalInferenceProgram, TheLocalModelsAnswerStreamsIntoTheChatAndReachesTheServiceWhole) {
  dev::DevLocalInference& li = *server->localInference();
  // Set before the message goes out, because the first wait below has to catch the answer while it
  // is still growing.
  li.setStreamPacing(10, 23);
  ChatCtrl* chat = openLlamaChat();
  ASSERT_NE(chat, nullptr);
  sendFromComposer(QStringLiteral("hello local model"));
  // The answer grows in the chat before it is final.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MessageModel& m : chat->windowMessages())
          if (m.sender_id == llama && m.msg_type == 4) return true;
        return false;
      },
      kWaitMs))
      << "a streaming answer in the chat";
  // This wait is fatal because the line after it dereferences the answer unchecked.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto a = answerIn(chat);
        return a && a->status == QStringLiteral("success");
      },
      kWaitMs));
  // A copy, so later updates to the chat cannot change what the relay is compared with.
  const MessageModel shown = *answerIn(chat);
  saveShot(QStringLiteral("local-inference-chat-1280"));
  EXPECT_TRUE(shown.content.startsWith(QStringLiteral("Local model here. You asked: \u201chello local model\u201d")))
      << shown.content.toStdString();
  // The chat may show success before the finish has reached the back end, so the relay is polled
  // separately, by the message's id.
  ASSERT_TRUE(QTest::qWaitFor([&] { return li.relays().value(shown.msg_id).finalContent.has_value(); }, kWaitMs));
  const dev::DevLocalInference::Relay relay = li.relays().value(shown.msg_id);
  EXPECT_EQ(*relay.finalContent, shown.content);
  EXPECT_EQ(relay.chunkText, shown.content);
  // Numbers run from 1 without a gap, a repeat or a swap: three chunks must read 1, 2, 3.
  for (int i = 0; i < relay.chunkSeqs.size(); ++i) EXPECT_EQ(relay.chunkSeqs[i], i + 1);
  EXPECT_EQ(li.startCount(), 1);
}

TEST_F(LocalInferenceProgram, AHintNamingAnotherHostIsRefusedWithANotice) {
  dev::DevLocalInference& li = *server->localInference();
  // The host lies in a range reserved for documentation, and the endpoint is set before the chat
  // opens so that it is in force for the message.
  li.setEndpoint(QStringLiteral("http://192.0.2.10:11434"));
  ChatCtrl* chat = openLlamaChat();
  ASSERT_NE(chat, nullptr);
  sendFromComposer(QStringLiteral("hello"));
  // Built from the program's own translation, so the check holds in whichever language is active.
  // The notice names the bare host, without scheme or port.
  const QString notice =
      Translations::app().text(QStringLiteral("local_inference_endpoint_refused")).arg(QStringLiteral("192.0.2.10"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return toasts.contains(notice); }, kWaitMs)) << toasts.join(u'|').toStdString();
  // Checked after the notice, when the refusal has been made: nothing was started, no completion
  // was requested and no answer stands in the chat.
  EXPECT_EQ(li.startCount(), 0);
  EXPECT_EQ(li.completionRequests(), 0);
  EXPECT_FALSE(answerIn(chat));
}

}  // namespace
}  // namespace nolu
