#include "im/window/MessageWindow.h"

#include "ChatTestFixture.h"

#include <set>

using namespace nolu;
using nolu::test::ChatEndToEnd;

namespace {

// A chat over a session of 10,000 messages on the development back end,
// paged through its list from the newest to the oldest and back.
class ChatPagingEndToEndTest : public ChatEndToEnd {
 protected:
  static constexpr int kMessages = 10000;

  QString seededSession(int messages = kMessages) {
    msg().seedSessions(alice_, 1, messages);
    const auto page = msg().sessionList(alice_, QStringLiteral("200"), QStringLiteral("0"));
    for (const Json& s : page.data["list"]) {
      const QString id = text(s["session_id"]);
      if (id != session_ && !msg().messagesOf(id).isEmpty()) return id;
    }
    ADD_FAILURE() << page.data.dump();
    return {};
  }

  // The window is one run of the full history: in order, no repeats, no gap.
  void expectContiguous(const QStringList& all, const char* where) {
    const auto& list = window().messageWindow();
    ASSERT_FALSE(list.empty()) << where;
    const int first = all.indexOf(list.front().msg_id);
    ASSERT_GE(first, 0) << where;
    QStringList ids;
    for (const MessageModel& m : list) ids.append(m.msg_id);
    ASSERT_EQ(ids, all.mid(first, ids.size())) << where << " from " << first;
    for (const QString& id : ids) seen_.insert(id);
  }

  // The user moves the list to an edge; the chat pages in what lies beyond.
  void scrollTo(bool top) {
    const QString edge = top ? window().messageWindow().front().msg_id : window().messageWindow().back().msg_id;
    const int stores = stores_;
    const double target = top ? 0 : surface_->maxExtent();
    if (std::abs(surface_->offset() - target) < 1) surface_->wheel(top ? 50 : -50);
    surface_->wheel(target - surface_->offset());
    finishPaging();
    // A page from the store moved the edge; else a server backfill stores
    // the next rows, which the next page reads.
    (void)QTest::qWaitFor(
        [&] {
          const auto& list = window().messageWindow();
          return (top ? list.front().msg_id : list.back().msg_id) != edge || stores_ != stores ||
                 (top && !chat()->hasMoreOlder());
        },
        2000);
    clock_.advance(ChatCtrl::kWindowReactionDebounceMs);
    frames_.pumpFrame();
  }

  void SetUp() override {
    ChatEndToEnd::SetUp();
    // The inbox pull would store the peer's half of the history (not the
    // user's own messages) before the chat pages: this test pages what the
    // store and the history reads hold, as a fresh install has it.
    ims().ignoreRequests(QStringLiteral("pull_sync"));
    QObject::connect(&db_->changes(), &LocalStoreChangeBus::changed, &context_, [this] { ++stores_; });
  }

  QObject context_;
  int stores_ = 0;

  std::set<QString> seen_;
};

}  // namespace

TEST_F(ChatPagingEndToEndTest, EveryMessageAppearsOnceAndInOrderPagingToTheStartAndBack) {
  const QString sid = seededSession();
  ASSERT_FALSE(sid.isEmpty());
  QStringList all;
  for (const Json& m : msg().messagesOf(sid)) all.append(text(m["msg_id"]));
  ASSERT_EQ(all.size(), kMessages);

  ChatCtrl& chat = openChat(sid);
  clock_.advance(ChatCtrl::kEnterDelayMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window().messageWindow().empty(); }, kWaitMs));
  settle();
  expectContiguous(all, "entered");
  EXPECT_EQ(window().messageWindow().back().msg_id, all.back());

  for (int step = 0;
       step < 4 * kMessages / MessageWindow::kPageSize && window().messageWindow().front().msg_id != all.front();
       ++step) {
    scrollTo(true);
    expectContiguous(all, "paging older");
  }
  ASSERT_EQ(window().messageWindow().front().msg_id, all.front());
  for (int step = 0; step < 20 && chat.hasMoreOlder(); ++step) scrollTo(true);
  EXPECT_FALSE(chat.hasMoreOlder()) << "the start is known";
  EXPECT_EQ(int(seen_.size()), kMessages);

  seen_.clear();
  for (int step = 0; step < 2 * kMessages / MessageWindow::kPageSize && window().windowHasNewer(); ++step) {
    scrollTo(false);
    expectContiguous(all, "paging newer");
  }
  EXPECT_FALSE(window().windowHasNewer());
  EXPECT_EQ(window().messageWindow().back().msg_id, all.back());
  EXPECT_GE(int(seen_.size()), kMessages - MessageWindow::kWindowCap);
  EXPECT_NEAR(surface_->distanceFromEnd(), 0, 0.5) << "back at the end";
}

// At the top the wheel moves no offset; each turn of it still pages in the
// next older page, down to the first message of the store.
TEST_F(ChatPagingEndToEndTest, WheelingAtTheTopPagesOnToTheFirstMessage) {
  constexpr int kStore = 3000;
  const QString sid = seededSession(kStore);
  ASSERT_FALSE(sid.isEmpty());
  QStringList all;
  for (const Json& m : msg().messagesOf(sid)) all.append(text(m["msg_id"]));
  ASSERT_EQ(all.size(), kStore);

  ChatCtrl& chat = openChat(sid);
  clock_.advance(ChatCtrl::kEnterDelayMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window().messageWindow().empty(); }, kWaitMs));
  settle();
  const int startIndex = all.indexOf(window().messageWindow().front().msg_id);
  ASSERT_GT(startIndex, 0);

  surface_->wheel(-surface_->offset());
  finishPaging();
  int wheels = 0;
  for (; wheels < 4 * kStore / MessageWindow::kPageSize && window().messageWindow().front().msg_id != all.front();
       ++wheels) {
    const QString edge = window().messageWindow().front().msg_id;
    const int stores = stores_;
    ASSERT_EQ(surface_->offset(), 0) << "the list stays at the top";
    surface_->wheel(-50);
    finishPaging();
    // A page from the store moves the edge, or a server backfill stores the
    // rows the next turn reads; neither means the wheel was not heard.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window().messageWindow().front().msg_id != edge || stores_ != stores; }, 2000))
        << "stalled at " << all.indexOf(edge) << " after " << wheels << " wheels, more older " << chat.hasMoreOlder();
    settle(2);
    expectContiguous(all, "wheeling at the top");
  }
  ASSERT_EQ(window().messageWindow().front().msg_id, all.front())
      << "stalled at " << all.indexOf(window().messageWindow().front().msg_id) << " after " << wheels << " wheels";
  for (int i = 0; i < startIndex; ++i) ASSERT_TRUE(seen_.count(all[i])) << "never shown: " << i;
  EXPECT_FALSE(chat.lifecycle().pagingBusy());
}
