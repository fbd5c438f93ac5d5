#include "ChatTestFixture.h"

#include "im/window/MessageWindow.h"

using namespace nolu;
using nolu::test::ChatEndToEnd;

namespace {

class ChatViewportTest : public ChatEndToEnd {
 protected:
  // `count` stored messages of bob's, one second apart; their ids.
  QStringList storedFromBob(int count) {
    QStringList ids;
    for (int i = 0; i < count; ++i) {
      clock_.advance(1000);
      ids.append(text(msg().postMessage(session_, bob_, 1, QStringLiteral("m%1").arg(i))["msg_id"]));
    }
    std::vector<Json> items;
    for (const QString& id : ids)
      items.push_back(MessageHistory::normaliseHistoryItem(msg().messageById(id), session_));
    EXPECT_TRUE(QCoro::waitFor(db_->batchInsertMessages(items)).hasValue());
    return ids;
  }

  Json newRow(const QString& id) {
    clock_.advance(1000);
    return rowOf(session_, id, clock_.nowMs(), bob_);
  }
};

}  // namespace

TEST_F(ChatViewportTest, EnteringShowsTheNewestMessagesAfterTheDelay) {
  const QStringList ids = storedFromBob(150);
  ChatCtrl& chat = openChat(session_);
  EXPECT_TRUE(window().isCurrentSession(session_));
  clock_.advance(ChatCtrl::kEnterDelayMs - 1);
  EXPECT_TRUE(window().messageWindow().empty()) << "nothing loads before the delay";

  loadWindow();
  EXPECT_EQ(window().messageWindow().back().msg_id, ids.back());
  EXPECT_EQ(int(chat.viewModel().messages.size()), int(window().messageWindow().size()));
  EXPECT_GT(surface_->maxExtent(), 0);
  EXPECT_NEAR(surface_->offset(), surface_->maxExtent(), 0.5) << "the list shows its end";
  EXPECT_FALSE(chat.lifecycle().initialLoadPending());
  EXPECT_TRUE(chat.lifecycle().followBottom());
  EXPECT_TRUE(chat.hasMoreOlder());
}

TEST_F(ChatViewportTest, OlderPageAtTheTopKeepsTheVisibleRowInPlace) {
  storedFromBob(300);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  const QString firstBefore = window().messageWindow().front().msg_id;

  // The user wheels up to 150 px from the top: an older page loads above.
  surface_->wheel(150 - surface_->offset());
  const auto [rowKey, top] = surface_->topRow();
  EXPECT_TRUE(chat.lifecycle().pagingBusy());
  EXPECT_TRUE(chat.loadingOlder());
  finishPaging();

  EXPECT_NE(window().messageWindow().front().msg_id, firstBefore) << "older rows came in";
  const auto box = surface_->rowBox(rowKey);
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->top, top, 0.5) << "the row the user read stays where it was";
  EXPECT_FALSE(chat.loadingOlder());
  EXPECT_FALSE(chat.lifecycle().followBottom());
}

TEST_F(ChatViewportTest, OlderPageWhileAtTheVeryTopStaysAtTheTop) {
  storedFromBob(300);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  chat.lifecycle().scrollToLoadedTop();
  EXPECT_EQ(surface_->offset(), 0);
  surface_->wheel(-1);  // a wheel tick at the top starts the page
  finishPaging();
  EXPECT_EQ(surface_->offset(), 0) << "the new oldest rows show";
}

TEST_F(ChatViewportTest, PageLoadedMidListKeepsItsAnchor) {
  storedFromBob(300);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  surface_->drag(1000 - surface_->offset());
  surface_->endDrag();
  clock_.advance(3000);
  const auto [rowKey, top] = surface_->topRow();
  auto task = chat.lifecycle().loadOlderMessages();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        frames_.pumpFrame();
        return task.isReady();
      },
      kWaitMs));
  EXPECT_GT(surface_->offset(), 1000) << "rows came in above";
  ASSERT_TRUE(surface_->rowBox(rowKey).has_value());
  EXPECT_NEAR(surface_->rowBox(rowKey)->top, top, 0.5);
}

// The list holds the row the user read still while a row above it resizes
// (after a page came in above, the row put back stays held though the page's
// last row now starts in view above it). The chat's own anchor is that row
// too: an anchor on the row above would move the list back to it.
TEST_F(ChatViewportTest, ARowAboveTheHeldRowThatGrowsLeavesTheHeldRowStill) {
  storedFromBob(300);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  // 60 px rows: one cut at the top, then `above` at 20 px, `held` at 80 px.
  surface_->drag(1000 - surface_->offset());
  const auto& rows = window().messageWindow();
  const int first = int(surface_->offset() / 60);
  const MessageModel& above = rows[std::size_t(first + 1)];
  const MessageModel& held = rows[std::size_t(first + 2)];
  surface_->holdRow(held.msg_id, messageRowKey(held));
  const double heldTop = surface_->rowBox(messageRowKey(held))->top;
  ASSERT_GE(surface_->rowBox(messageRowKey(above))->top, 0) << "the row above starts in view";
  surface_->endDrag();
  clock_.advance(2100);  // past the end of the drag, within the anchor's age

  surface_->setRowHeight(messageRowKey(above), 80);
  for (int i = 0; i < 3; ++i) frames_.pumpFrame();
  settle();
  EXPECT_NEAR(surface_->rowBox(messageRowKey(held))->top, heldTop, 0.5);
  EXPECT_FALSE(chat.lifecycle().followBottom());
}

TEST_F(ChatViewportTest, NewMessageIsFollowedOnlyNearTheEnd) {
  storedFromBob(30);
  ChatCtrl& chat = openChat(session_);
  loadWindow();

  // At the end: the list follows to the new end.
  announce(session_, {newRow(QStringLiteral("900001"))});
  settle();
  EXPECT_NEAR(surface_->distanceFromEnd(), 0, 0.5);

  // 121 px above the end: the read row stays put.
  surface_->drag(-121);
  surface_->endDrag();
  EXPECT_FALSE(chat.lifecycle().followBottom());
  clock_.advance(500);
  const double offset = surface_->offset();
  const auto [rowKey, top] = surface_->topRow();
  announce(session_, {newRow(QStringLiteral("900002"))});
  settle();
  EXPECT_NEAR(surface_->offset(), offset, 0.5);
  EXPECT_NEAR(surface_->rowBox(rowKey)->top, top, 0.5);
  EXPECT_NEAR(surface_->distanceFromEnd(), 121 + 60, 0.5);

  // Back at the end, the list follows again.
  surface_->drag(surface_->distanceFromEnd());
  surface_->endDrag();
  EXPECT_TRUE(chat.lifecycle().followBottom());
  clock_.advance(500);
  announce(session_, {newRow(QStringLiteral("900003"))});
  settle();
  EXPECT_NEAR(surface_->distanceFromEnd(), 0, 0.5);
}

TEST_F(ChatViewportTest, NoScrollWhileTheUserDragsNearTheEnd) {
  storedFromBob(30);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  surface_->drag(-2);  // still within the follow distance, but dragging
  const double offset = surface_->offset();
  announce(session_, {newRow(QStringLiteral("900001"))});
  settle();
  EXPECT_NEAR(surface_->offset(), offset, 0.5) << "a drag is never overridden";
  surface_->endDrag();
  settle();
  EXPECT_NEAR(surface_->offset(), offset, 0.5) << "the drag ended away from the new end";
  EXPECT_FALSE(chat.lifecycle().followBottom());
}

TEST_F(ChatViewportTest, CardInputIsRevealedAndTheAnchorRestoredAfterwards) {
  storedFromBob(60);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  surface_->drag(-600);
  surface_->endDrag();
  clock_.advance(3000);
  // A card input on the row whose top is 560 px down the viewport: its
  // bottom (40 px high) lies 0 px below the visible bottom plus 0.
  const auto [anchorKey, anchorTop] = surface_->topRow();
  QString inputRow;
  for (const MessageModel& m : window().messageWindow()) {
    const auto box = surface_->rowBox(messageRowKey(m));
    if (box && box->top >= 540 && box->top < 600) {
      inputRow = messageRowKey(m);
      break;
    }
  }
  ASSERT_FALSE(inputRow.isEmpty());
  const ChatManagedInputTarget target{ChatManagedInputKind::messageCard, QStringLiteral("q1")};
  surface_->addInput(QStringLiteral("card-q1"), inputRow, 30);
  chat.lifecycle().registerManagedInput(target, QStringLiteral("card-q1"));

  chat.lifecycle().onManagedInputFocusChanged(target, true);
  settle(20);
  const auto input = surface_->inputBox(QStringLiteral("card-q1"));
  ASSERT_TRUE(input.has_value());
  EXPECT_NEAR(input->top + input->height, 600, 0.5) << "the whole input shows above the bottom";

  chat.lifecycle().onManagedInputFocusChanged(target, false);
  settle(30);
  EXPECT_NEAR(surface_->rowBox(anchorKey)->top, anchorTop, 0.5) << "back where the user was";
  EXPECT_FALSE(chat.lifecycle().viewport().restoreAnchor.has_value()) << "applied once";
}

TEST_F(ChatViewportTest, ScrollToBottomRequestsInOneFrameScrollOnce) {
  storedFromBob(30);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  surface_->drag(-30);
  surface_->endDrag();
  clock_.advance(3000);
  const int jumps = surface_->jumps() + surface_->animations();
  for (int i = 0; i < 3; ++i) chat.lifecycle().scheduleChatScrollToBottom(true, false, true);
  frames_.pumpFrame();
  EXPECT_EQ(surface_->jumps() + surface_->animations(), jumps + 1);
  EXPECT_NEAR(surface_->distanceFromEnd(), 0, 0.5);
}

// A scroll to the end waiting for its frame when the user moves the list
// is dropped, and the next request (a send) still goes to the end: once a
// dropped one kept every later one out, and a picture sent after Page Up
// never came into view.
TEST_F(ChatViewportTest, AScrollToTheEndDroppedByAWheelLeavesTheNextOneToRun) {
  storedFromBob(60);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  chat.lifecycle().requestChatScrollToBottom();  // a reply grew, say
  surface_->wheel(-2000);                        // before its frame
  frames_.pumpFrame();
  frames_.pumpFrame();
  ASSERT_GT(surface_->distanceFromEnd(), 1000) << "the user's move stands";
  chat.lifecycle().scheduleChatScrollToBottom(true, false, true);  // the user sends
  frames_.pumpFrame();
  EXPECT_NEAR(surface_->distanceFromEnd(), 0, 0.5);
}

TEST_F(ChatViewportTest, WheelScrollingEndsOneFrameAfterTheLastWheelEvent) {
  storedFromBob(30);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  surface_->wheel(-10);
  frames_.pumpFrame();
  surface_->wheel(-10);
  EXPECT_TRUE(chat.lifecycle().wheelScrolling());
  frames_.pumpFrame();
  EXPECT_FALSE(chat.lifecycle().wheelScrolling());
}

TEST_F(ChatViewportTest, ClosingReleasesTheChatAndEverythingItHolds) {
  storedFromBob(30);
  openChat(session_);
  loadWindow();
  settle();
  const int timersBefore = clock_.activeTimerCount();
  announce(session_, {newRow(QStringLiteral("900001"))});  // arms the 80 ms reaction
  surface_->wheel(-10);                                    // queues a frame step
  closeChat();

  EXPECT_EQ(chat(), nullptr);
  EXPECT_FALSE(window().isCurrentSession(session_)) << "the session was left";
  // Late frames, timers and window changes find nothing to call.
  announce(session_, {newRow(QStringLiteral("900002"))});
  for (int i = 0; i < 5; ++i) {
    frames_.pumpFrame();
    clock_.advance(2000);
    QCoreApplication::processEvents();
  }
  EXPECT_LE(clock_.activeTimerCount(), timersBefore) << "no timer of the chat is left";
}

// The chat's view model keeps its messages from one build to the next and
// takes in only the window's changes since (a page, a new row, a rewrite):
// after each it is what a build from the window itself gives.
TEST_F(ChatViewportTest, TheViewModelIsTheWindowAfterPagesNewRowsAndRewrites) {
  storedFromBob(300);
  ChatCtrl& chat = openChat(session_);
  loadWindow();
  auto expectTheWindow = [&](const char* after) {
    const ChatViewModel& vm = chat.viewModel();
    ChatViewModelBuilder builder;
    const ChatViewModel fresh = builder.build(window().messageWindow(), chat.ownId(), chat.sessionAgentIds());
    ASSERT_EQ(vm.messages.size(), fresh.messages.size()) << after;
    for (std::size_t i = 0; i < vm.messages.size(); ++i)
      ASSERT_EQ(vm.messages[i].toMap(), fresh.messages[i].toMap()) << after << ", row " << i;
    EXPECT_EQ(vm.indexByRowKey, fresh.indexByRowKey) << after;
    EXPECT_EQ(vm.indexById, fresh.indexById) << after;
    EXPECT_EQ(vm.previousVisibleIndex, fresh.previousVisibleIndex) << after;
    EXPECT_EQ(vm.hasLaterNonUserMessage, fresh.hasLaterNonUserMessage) << after;
  };
  expectTheWindow("opening");

  const QString oldest = window().messageWindow().front().msg_id;
  chat.lifecycle().scrollToLoadedTop();
  surface_->wheel(-1);
  finishPaging();
  settle();
  ASSERT_NE(window().messageWindow().front().msg_id, oldest) << "an older page came in";
  expectTheWindow("an older page");

  announce(session_, {newRow(QStringLiteral("900001")), newRow(QStringLiteral("900002"))});
  settle();
  expectTheWindow("new rows");

  // The same message again with another text, then with another status
  // only: rewritten in place.
  Json edited = rowOf(session_, QStringLiteral("900001"), clock_.nowMs() - 1000, bob_, QStringLiteral("edited"));
  announce(session_, {edited});
  settle();
  expectTheWindow("a rewritten text");
  edited["agent_delivery_status"] = "delivered";
  announce(session_, {edited});
  settle();
  ASSERT_EQ(window().messageWindow()[window().messageWindow().size() - 2].agent_delivery_status.value_or(QString()),
            QStringLiteral("delivered"));
  expectTheWindow("a rewritten status");

  chat.lifecycle().requestChatScrollToBottom();
  settle();
  expectTheWindow("back at the end");
}
