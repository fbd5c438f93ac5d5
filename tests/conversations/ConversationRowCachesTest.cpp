// The list keeps its grouped sessions and built rows from one build to the
// next and makes again only what a change touched: after every kind of
// change (a chat entered and read, a pin, a new message, a peer that
// changes, a session that comes or goes) the rows are those a build from
// nothing makes, in the local and in the merged mode. The unread-mention
// tracker, which looks again only at the entries that changed, asks and
// answers as one that looks at all of them.
#include "ConversationListTestFixture.h"
#include "im/window/MessageWindow.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QTest>
#include <functional>

namespace nolu::testing {
namespace {

class ConversationRowCaches : public ConversationListFixture {
 protected:
  // The rows a build from nothing makes now (shown as built: no hold).
  QList<ConversationRow> rowsFromNothing() {
    controller_->clearRowCaches();
    controller_->rebuildRows();
    return controller_->rows();
  }
  // The rows the kept groups and rows give now (shown as built).
  QList<ConversationRow> rowsFromCaches() {
    controller_->rebuildRows();
    return controller_->rows();
  }
  QString sessionAt(int at) { return list().sessions().at(at).session_id; }
  // The listed session with the id (a blank record when the list lacks it).
  SessionModel stored(const QString& id) {
    const std::optional<SessionModel> s = list().findSession(id);
    EXPECT_TRUE(s.has_value()) << id.toStdString();
    return s.value_or(SessionModel{});
  }
  QString anotherPeersSession() {
    // A private session with a peer.
    for (const SessionModel& s : list().sessions()) {
      if (s.type == "private" && !s.peer_id.isEmpty() && s.session_id != "s-twin") return s.session_id;
    }
    return {};
  }
};

TEST_F(ConversationRowCaches, RowsAfterEveryChangeAreThoseOfABuildFromNothing) {
  msg().seedSessions(alice_, 40, 400);
  drive(sync().ensureSessionsSynced(true, true));
  // Two sessions with the same peer fold into one row.
  const SessionModel folded = list().sessions().at(5);
  list().replaceSession(privateWith("s-twin", folded.peer_id, folded.peer_type, clock_.nowMs(), 3));
  list().sortSessions();
  ASSERT_GE(list().sessions().size(), 40);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  MessageWindow& window = im_->features().window;
  const QList<Case> cases = {
      {"a chat is entered (read, current)", [&] { window.enterSession(sessionAt(3)); }},
      {"another chat is entered", [&] { window.enterSession(sessionAt(7)); }},
      {"the folded row's twin is entered", [&] { window.enterSession("s-twin"); }},
      {"a new message far down", [&] { list().touchSessionInList(sessionAt(20), "hi", clock_.nowMs() + 10, true); }},
      {"a new message in the open chat",
       [&] { list().touchSessionInList(window.currentSessionId(), "here", clock_.nowMs() + 20, true); }},
      {"a pin",
       [&] {
         const SessionModel s = stored(sessionAt(12));
         list().replaceSession(s.copyWith({.is_pinned = true, .pinned_at = clock_.nowMs()}));
         list().sortSessions();
       }},
      {"a mute",
       [&] {
         const SessionModel s = stored(sessionAt(9));
         list().replaceSession(s.copyWith({.is_muted = true}));
       }},
      {"marked unread", [&] { list().markSessionUnreadLocally(sessionAt(4)); }},
      {"a local unread count wins", [&] { reads().setLocalUnread(sessionAt(6), 7); }},
      {"a session's peer changes (its row key)",
       [&] {
         const SessionModel s = stored(anotherPeersSession());
         list().replaceSession(s.copyWith({.peer_id = QStringLiteral("someone-else")}));
       }},
      {"a session goes", [&] { list().removeSession(sessionAt(10)); }},
      {"a session comes", [&] { list().replaceSession(session("s-new", clock_.nowMs() + 30, 2)); }},
      {"a visitor comes",
       [&] {
         SessionModel v = session("s-visitor", clock_.nowMs() + 40, 1);
         v.is_visitor = true;
         list().replaceSession(v);
         list().sortSessions();
       }},
      {"the open chat's record counts unread (the server's count)",
       [&] { list().replaceSession(stored(window.currentSessionId()).copyWith({.unread_count = 4})); }},
      {"the chat is left (its unread count shows)", [&] { window.enterSession(sessionAt(15)); }},
  };
  for (const bool merged : {false, true}) {
    if (merged) {
      ASSERT_TRUE(drive(controller_->loadConversations()));
      ASSERT_TRUE(controller_->conversationsLoaded());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (merged ? " (merged)" : " (local)"));
      c.change();
      QCoreApplication::processEvents();
      const QList<ConversationRow> cached = rowsFromCaches();
      const QList<ConversationRow> fresh = rowsFromNothing();
      ASSERT_EQ(cached.size(), fresh.size());
      for (qsizetype i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(cached[i], fresh[i]) << "row " << i << " " << fresh[i].key.toStdString();
      }
      EXPECT_EQ(controller_->model()->rows(), fresh);
    }
  }
}

// A tracker that looks only at what changed against one that always looks
// at every entry (given them in the opposite order each time): the same
// lookups asked, the same flags after each answer, failed lookups asked
// again alike.
TEST(ConversationMentionsTracking, LookingOnlyAtChangedEntriesAsksAndAnswersAsAFullLook) {
  using Entry = ConversationChangeTracker::Entry;
  struct Side {
    std::vector<std::map<QString, qint64>> asked;
    std::optional<QSet<QString>> answer = QSet<QString>{};
    int changes = 0;
    std::unique_ptr<ConversationChangeTracker> tracker;
  };
  Side quick, full;
  for (Side* side : {&quick, &full}) {
    side->tracker = std::make_unique<ConversationChangeTracker>(
        [side](std::map<QString, qint64> counts, QString) -> QCoro::Task<std::optional<QSet<QString>>> {
          side->asked.push_back(counts);
          const std::optional<QSet<QString>> answer = side->answer;
          co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // answers arrive later, as the store's do
          co_return answer;
        },
        [side] { ++side->changes; });
  }
  struct Step {
    QList<Entry> entries;
    std::optional<QSet<QString>> answer;
  };
  const QList<Step> steps = {
      {{{"s1", 2, 100, 100}, {"s2", 0, 100, 100}, {"s3", 1, 50, 50}}, QSet<QString>{"s1"}},
      {{{"s1", 2, 100, 100}, {"s2", 0, 100, 100}, {"s3", 1, 50, 50}}, QSet<QString>{"s1"}},  // nothing changed
      {{{"s1", 0, 100, 100}, {"s2", 0, 100, 100}, {"s3", 1, 50, 50}}, QSet<QString>{}},      // s1 read
      {{{"s1", 0, 100, 100}, {"s2", 3, 200, 200}, {"s3", 1, 50, 50}}, std::nullopt},         // lookup fails
      {{{"s1", 0, 100, 100}, {"s2", 3, 200, 200}, {"s3", 1, 50, 50}}, QSet<QString>{"s2"}},  // asked again
      {{{"s1", 0, 100, 100}, {"s2", 3, 200, 200}, {"s3", 1, 50, 50}}, QSet<QString>{"s2"}},
      {{{"s1", 1, 300, 300}, {"s2", 0, 200, 200}, {"s3", 1, 50, 50}}, QSet<QString>{"s1", "s3"}},
      {{{"s2", 0, 200, 200}, {"s3", 1, 50, 50}}, QSet<QString>{}},  // s1 went
  };
  for (qsizetype i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    quick.answer = full.answer = steps[i].answer;
    QList<Entry> reversed(steps[i].entries.rbegin(), steps[i].entries.rend());
    quick.tracker->update(steps[i].entries, "me");
    // The full side alternates the order, so it never takes the short way.
    full.tracker->update(i % 2 ? reversed : steps[i].entries, "me");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return quick.tracker->pendingResolutions() == 0 && full.tracker->pendingResolutions() == 0; }));
    EXPECT_EQ(quick.asked, full.asked);
    for (const QString id : {"s1", "s2", "s3"}) {
      EXPECT_EQ(quick.tracker->hasUnreadMention(id), full.tracker->hasUnreadMention(id)) << id.toStdString();
    }
    EXPECT_EQ(quick.changes, full.changes);
  }
  // Lookups for s1 and s3, s2 (which failed), s1 again; two flags raised.
  EXPECT_EQ(quick.asked.size(), 3u);
  EXPECT_EQ(quick.changes, 2);
}

}  // namespace
}  // namespace nolu::testing
