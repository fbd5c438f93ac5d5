// The window's first load against store changes that land while its read is
// queued: the store's worker is held so that each change is written and
// announced either before the read runs or after it, and every state the
// window's model passes through is checked, not only the last.

#include "im/MessageRows.h"
#include "im/store/LocalStoreChangeBus.h"

#include "HeldStoreWorker.h"
#include "SendTestFixture.h"

#include <QAbstractItemModelTester>
#include <functional>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

// The delay the chat page enters with; the load runs once it has passed.
constexpr qint64 kEnterDelayMs = 330;

// What the window shows: msg_id → content, in window order.
using Shown = std::vector<std::pair<QString, QString>>;

bool shows(const Shown& shown, const QString& id) {
  return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.first == id; });
}

QString contentOf(const Shown& shown, const QString& id) {
  for (const auto& [msgId, content] : shown) {
    if (msgId == id) return content;
  }
  return {};
}

std::string describe(const Shown& shown) {
  QStringList parts;
  for (const auto& [id, content] : shown) parts << id + QLatin1Char(':') + content;
  return parts.join(QStringLiteral(", ")).toStdString();
}

class MessageWindowFirstLoadTest : public SendEndToEnd {
 protected:
  Shown shown() const {
    Shown out;
    for (const MessageModel& m : im_->features().window.messageWindow()) out.emplace_back(m.msg_id, m.content);
    return out;
  }

  static Json row(const QString& sessionId, const QString& id, qint64 createdAt, const QString& content) {
    return storedRow(sessionId, id, createdAt, content);
  }

  int completedLoads() const {
    int n = 0;
    for (const WindowBreadcrumb& c : im_->features().window.breadcrumbs()) {
      n += c.message == QStringLiteral("loadInitialMessages complete") ? 1 : 0;
    }
    return n;
  }
};

}  // namespace

// Two messages arrive while the chat waits out its enter delay and show at
// once; then the first load's read is queued behind a held worker, and a
// third message, a revoke or an edit is written before or after that read.
// No message shown may leave the window while the read is on its way, a
// change once shown is never undone by the snapshot, and the load ends with
// the store's state.
TEST_F(MessageWindowFirstLoadTest, ChangesWrittenAroundTheFirstReadAreNeitherLostNorUndone) {
  enum class Queued { beforeRead, afterRead };
  struct Case {
    const char* name;
    Queued queued;
    // The store write; ids are the session's "one", "two", "three".
    std::function<QCoro::Task<DbResult<Done>>(LocalDb&, const QString& sid, const QStringList& ids, qint64 t)> write;
    // Whether a state shows the change.
    std::function<bool(const Shown&, const QStringList& ids)> changed;
    // Messages that must be on screen in every state.
    std::function<QStringList(const QStringList& ids)> kept;
    std::function<Shown(const QStringList& ids)> expected;
  };
  const auto insert = [](LocalDb& db, const QString& sid, const QStringList& ids, qint64 t) {
    return db.storeMessages(messageRows({row(sid, ids[2], t + 2, QStringLiteral("three"))}));
  };
  const auto inserted = [](const Shown& s, const QStringList& ids) { return shows(s, ids[2]); };
  const auto revoke = [](LocalDb& db, const QString& sid, const QStringList& ids, qint64) {
    return db.removeMessage(sid, ids[0]);
  };
  const auto revoked = [](const Shown& s, const QStringList& ids) { return !shows(s, ids[0]); };
  const auto edit = [](LocalDb& db, const QString& sid, const QStringList& ids, qint64 t) {
    return db.storeEditedMessage(messageRow(row(sid, ids[1], t + 1, QStringLiteral("two, edited"))));
  };
  const auto edited = [](const Shown& s, const QStringList& ids) {
    return contentOf(s, ids[1]) == QStringLiteral("two, edited");
  };
  const auto both = [](const QStringList& ids) { return ids.mid(0, 2); };
  const auto second = [](const QStringList& ids) { return QStringList{ids[1]}; };
  const auto first = [](const QStringList& ids) { return QStringList{ids[0]}; };
  const auto three = [](const QStringList& ids) {
    return Shown{{ids[0], QStringLiteral("one")}, {ids[1], QStringLiteral("two")}, {ids[2], QStringLiteral("three")}};
  };
  const auto withoutFirst = [](const QStringList& ids) { return Shown{{ids[1], QStringLiteral("two")}}; };
  const auto withEdit = [](const QStringList& ids) {
    return Shown{{ids[0], QStringLiteral("one")}, {ids[1], QStringLiteral("two, edited")}};
  };
  const std::vector<Case> cases = {
      {"insert stored before the read", Queued::beforeRead, insert, inserted, both, three},
      {"insert stored after the read", Queued::afterRead, insert, inserted, both, three},
      {"revoke before the read", Queued::beforeRead, revoke, revoked, second, withoutFirst},
      {"revoke after the read", Queued::afterRead, revoke, revoked, second, withoutFirst},
      {"edit before the read", Queued::beforeRead, edit, edited, first, withEdit},
      {"edit after the read", Queued::afterRead, edit, edited, first, withEdit},
  };

  QAbstractItemModelTester tester(window().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  int caseNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++caseNo;
    const QString sid = msg().createSession("private", {alice_, bob_});
    const QStringList ids = {QString::number(caseNo * 100 + 1), QString::number(caseNo * 100 + 2),
                             QString::number(caseNo * 100 + 3)};
    const qint64 t = clock_.nowMs();

    window().enterSession(sid, kEnterDelayMs);
    frames_.pumpFrame();  // the post-frame step arms the delayed load
    const int loadsBefore = completedLoads();
    ASSERT_TRUE(QCoro::waitFor(db_->storeMessages(messageRows({row(sid, ids[0], t, QStringLiteral("one")),
                                                               row(sid, ids[1], t + 1, QStringLiteral("two"))})))
                    .hasValue());
    ASSERT_EQ(shown(), (Shown{{ids[0], QStringLiteral("one")}, {ids[1], QStringLiteral("two")}}));

    // Every state of the model from here on.
    std::vector<Shown> states;
    QObject context;
    const auto note = [&] { states.push_back(shown()); };
    QAbstractItemModel* model = window().model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &context, note);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context, note);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &context, note);
    QObject::connect(model, &QAbstractItemModel::dataChanged, &context, note);
    QObject::connect(model, &QAbstractItemModel::modelReset, &context, note);

    test::HeldStoreWorker held(*db_);
    ASSERT_TRUE(held.holding());
    std::optional<QCoro::Task<DbResult<Done>>> change;
    if (c.queued == Queued::beforeRead) change.emplace(c.write(*db_, sid, ids, t));
    clock_.advance(kEnterDelayMs);  // the load queues its read behind the held worker
    if (c.queued == Queued::afterRead) change.emplace(c.write(*db_, sid, ids, t));
    note();
    ASSERT_TRUE(held.release());
    ASSERT_TRUE(QCoro::waitFor(std::move(*change)).hasValue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return completedLoads() > loadsBefore; }, kWaitMs));
    QCoreApplication::processEvents();
    note();

    bool changeSeen = false;
    for (std::size_t i = 0; i < states.size(); ++i) {
      const Shown& s = states[i];
      for (const QString& id : c.kept(ids)) {
        EXPECT_TRUE(shows(s, id)) << "state " << i << " lost " << id.toStdString() << ": " << describe(s);
      }
      const bool now = c.changed(s, ids);
      EXPECT_FALSE(changeSeen && !now) << "state " << i << " undid the change: " << describe(s);
      changeSeen = changeSeen || now;
    }
    EXPECT_EQ(shown(), c.expected(ids)) << describe(shown());
    window().leaveSession(sid);
  }
}

// A chat left after paging back (its window kept for a quick return) is
// entered again: the kept window shows at once and the store's newest rows
// replace it. An older page asked for meanwhile was read from the kept
// window's first message; taken in after the replacement it would leave the
// messages between it and the snapshot out. Every state stays one unbroken
// run of the stored messages.
TEST_F(MessageWindowFirstLoadTest, AnOlderPageReadBeforeTheReloadReplacedTheWindowLeavesNoGap) {
  constexpr int kStored = 300;
  const auto index = [](const QString& id) { return id.toInt() - 10000; };
  for (const bool pageFirst : {true, false}) {
    SCOPED_TRACE(pageFirst ? "page read before the reload's read" : "page read after the reload's read");
    const QString sid = msg().createSession("private", {alice_, bob_});
    const qint64 t = clock_.nowMs();
    std::vector<Json> rows;
    for (int i = 0; i < kStored; ++i) {
      rows.push_back(row(sid, QString::number(10000 + i), t + i, QStringLiteral("m%1").arg(i)));
    }
    ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages(rows)).hasValue());
    enter(sid);
    for (int i = 0; i < 3; ++i) QCoro::waitFor(window().loadOlderPage());
    ASSERT_EQ(index(shown().front().first), 60);
    ASSERT_EQ(index(shown().back().first), 259);
    window().leaveSession(sid);

    std::vector<Shown> states;
    QObject context;
    const auto note = [&] { states.push_back(shown()); };
    QAbstractItemModel* model = window().model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
      QObject::connect(model, signal, &context, note);
    }
    QObject::connect(model, &QAbstractItemModel::modelReset, &context, note);

    test::HeldStoreWorker held(*db_);
    ASSERT_TRUE(held.holding());
    window().enterSession(sid);  // the kept window, then the reload in a later turn
    ASSERT_EQ(index(shown().front().first), 60);
    const auto reloadQueued = [&] {
      clock_.advance(MessageWindow::kEnterQuietMs);
      return QTest::qWaitFor([&] { return window().isBusyForRefresh(); }, kWaitMs);
    };
    std::optional<QCoro::Task<>> page;
    if (pageFirst) page.emplace(window().loadOlderPage());
    ASSERT_TRUE(reloadQueued());
    if (!pageFirst) page.emplace(window().loadOlderPage());
    ASSERT_TRUE(held.release());
    QCoro::waitFor(std::move(*page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().isBusyForRefresh(); }, kWaitMs));
    note();

    for (std::size_t i = 0; i < states.size(); ++i) {
      const Shown& s = states[i];
      for (std::size_t k = 1; k < s.size(); ++k) {
        EXPECT_EQ(index(s[k].first), index(s[k - 1].first) + 1)
            << "state " << i << " has a gap after " << s[k - 1].first.toStdString();
      }
    }
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(index(shown().front().first), kStored - MessageWindow::kInitialRows);
    EXPECT_EQ(index(shown().back().first), kStored - 1);
    EXPECT_TRUE(window().windowHasOlder());
    EXPECT_FALSE(window().windowLoadingOlder());
    window().leaveSession(sid);
  }
}
