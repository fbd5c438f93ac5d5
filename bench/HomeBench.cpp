// The home with a full account: nolu started on the home route with 1,000
// stored sessions and 100,000 stored messages, from the start request to the
// first presented frame of the filled conversation list, against the same
// start with an empty store, alternating in one run (target: at most 1.5 x).
// Then one new message reordering a 1,000-row list: the time in the model
// plus the frame the conversations page presents after it. Every run is
// printed; judge by the median.
#include "BenchStats.h"
#include "ProgramLaunch.h"
#include "conversations/ConversationListController.h"
#include "conversations/QuietConversationList.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"
#include "support/SceneTexts.h"
#include "support/paths/BuildPaths.h"

#include <QtCore/qtestsupport_core.h>
#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nolu;

namespace home_bench {

constexpr int kSessions = 1000;
constexpr int kMessagesPerSession = 100;  // 100,000 in all
constexpr int kRuns = 5;
const QString kUser = QStringLiteral("u-bench");

using bench::median;

// The default profile's folders under a data home, as the program finds them.
QString supportFolder(const QString& dataHome) { return dataHome + QStringLiteral("/nolu/nolu"); }

SessionModel seededSession(int i, qint64 nowMs) {
  SessionModel s;
  s.session_id = QStringLiteral("s-%1").arg(i, 4, 10, QLatin1Char('0'));
  s.type = i % 4 == 3 ? QStringLiteral("group") : QStringLiteral("private");
  s.title = s.type == QLatin1String("group") ? QStringLiteral("Group %1").arg(i) : QString();
  if (s.type == QLatin1String("private")) {
    s.peer_id = QStringLiteral("peer-%1").arg(i);
    s.peer_type = i % 5 == 0 ? 2 : 1;
    s.peer_nickname = QStringLiteral("Peer %1").arg(i);
  }
  s.updated_at = nowMs - qint64(i) * 60'000;
  s.is_pinned = i < 3;
  s.pinned_at = s.is_pinned ? nowMs - i : 0;
  s.is_muted = i % 9 == 0;
  s.unread_count = i % 7;
  s.last_message = QStringLiteral("Message %1").arg(kMessagesPerSession - 1);
  s.last_message_time = s.updated_at;
  return s;
}

// 1,000 sessions with 100 messages each, written through the store.
bool fillStore(const QString& databases) {
  LocalDb db{LocalDbDeps{databases}};
  if (!QCoro::waitFor(db.switchUserNamespace(kUser)).hasValue()) return false;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::vector<SessionModel> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(seededSession(i, now));
  if (!QCoro::waitFor(db.upsertSessions(sessions)).hasValue()) return false;
  qint64 id = 1'000'000;
  for (const SessionModel& s : sessions) {
    std::vector<Json> messages;
    messages.reserve(kMessagesPerSession);
    for (int m = 0; m < kMessagesPerSession; ++m) {
      const bool mine = m % 2 == 0;
      messages.push_back(Json{{"msg_id", std::to_string(id++)},
                              {"session_id", s.session_id.toStdString()},
                              {"sender_id", mine ? kUser.toStdString() : s.peer_id.toStdString()},
                              {"sender_type", 1},
                              {"msg_type", 1},
                              {"content", "Message " + std::to_string(m) + " of a long enough conversation line"},
                              {"created_at", s.updated_at - qint64(kMessagesPerSession - 1 - m) * 1000},
                              {"status", "success"}});
    }
    if (!QCoro::waitFor(db.batchInsertMessages(std::move(messages))).hasValue()) return false;
  }
  return true;
}

struct Launch {
  double ms = 0;
  int rows = -1;
  QString route;
};

// Starts the program on the home route and waits for the frame of its
// filled conversation list.
Launch launch(const QString& program, const QString& dataHome) {
  QProcessEnvironment env = bench::programEnvironment(dataHome);
  env.insert(QStringLiteral("NOLU_FIRST_FRAME_OF"), QStringLiteral("conversations"));
  const bench::FirstFrame frame = bench::launchToFirstFrame(program, env, 60'000);
  bool ok = false;
  const int rows = frame.fields.value("rows").toInt(&ok);
  return {frame.ms, ok ? rows : -1, QString::fromUtf8(frame.fields.value("route"))};
}

void BM_HomeFilledListFirstFrame(benchmark::State& state) {
  const QString nolu = nolu::test::binDir() + QStringLiteral("/nolu");
  QTemporaryDir emptyHome;
  QTemporaryDir fullHome;
  nolu::bench::writeStoredSession(emptyHome.path(), kUser);
  nolu::bench::writeStoredSession(fullHome.path(), kUser);
  if (!fillStore(supportFolder(fullHome.path()) + QStringLiteral("/databases"))) {
    state.SkipWithError("the store could not be filled");
    return;
  }
  QString fault;
  std::vector<double> empty, full, ratios;
  for (auto _ : state) {
    // One start of each first: the empty store's file is created then, and
    // both runs start with the program's files in the page cache.
    launch(nolu, emptyHome.path());
    launch(nolu, fullHome.path());
    for (int i = 0; i < kRuns; ++i) {
      const Launch e = launch(nolu, emptyHome.path());
      const Launch f = launch(nolu, fullHome.path());
      if (e.route != QLatin1String("/home") || f.route != QLatin1String("/home")) {
        fault = QStringLiteral("a start ended on ") + e.route + QStringLiteral(" / ") + f.route;
      } else if (e.rows != 0 || f.rows <= 0) {
        fault = QStringLiteral("rows shown: empty %1, full %2").arg(e.rows).arg(f.rows);
      }
      empty.push_back(e.ms);
      full.push_back(f.ms);
      ratios.push_back(e.ms > 0 ? f.ms / e.ms : 0);
      std::printf("home run %d: empty %.1f ms, %d sessions and %d messages %.1f ms (%d rows), ratio %.2f\n", i + 1,
                  e.ms, kSessions, kSessions * kMessagesPerSession, f.ms, f.rows, ratios.back());
    }
  }
  std::printf("home first frame, median of %d: empty %.1f ms, full %.1f ms, ratio %.2f (target 1.5)\n", kRuns,
              median(empty), median(full), median(ratios));
  state.counters["empty_ms"] = median(empty);
  state.counters["full_ms"] = median(full);
  state.counters["ratio"] = median(ratios);
  if (!fault.isEmpty()) state.SkipWithError(fault.toStdString().c_str());
}
BENCHMARK(BM_HomeFilledListFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The conversations page over the real list controller, 1,000 rows.
struct ReorderScene {
  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  ManualClock clock;
  // Never started: the list works from the local sessions alone.
  SessionService sessionService{clock};
  nolu::test::ScopedAppTexts texts;  // the page's texts, as the program shows them
  std::unique_ptr<ImService> im;
  std::unique_ptr<ConversationListController> controller;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> root;
  int frames = 0;

  bool build() {
    QCoro::waitFor(db.switchUserNamespace(kUser));
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->userId = [] { return kUser; };
    im = assembleImService(std::move(options), plainMessagingDeps(db, clock));
    QList<SessionModel> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.append(seededSession(i, clock.nowMs()).copyWith({.is_pinned = false}));
    im->features().sessions.publishSessions(sessions);
    controller = std::make_unique<ConversationListController>(
        test::quietConversationListDeps(im->features(), clock, db, kUser, sessionService));
    controller->onInit();
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nolu/Conversations/qml/ConversationsPage.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller.get())}})));
    if (!root) {
      std::printf("conversations page: %s\n", component.errorString().toUtf8().constData());
      return false;
    }
    window = std::make_unique<QQuickWindow>();
    window->resize(1280, 720);
    root->setParentItem(window->contentItem());
    root->setSize(QSizeF(1280, 720));
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
    window->show();
    return QTest::qWaitFor([&] { return frames > 0; }, 5000) && controller->model()->count() > 0;
  }

  // Waits until a frame after `before` has been presented.
  bool nextFrame(int before) {
    return QTest::qWaitFor([&] { return frames > before; }, 5000);
  }
};

void BM_HomeNewMessageReorderFrame(benchmark::State& state) {
  ReorderScene scene;
  if (!scene.build()) {
    state.SkipWithError("the conversations page did not show");
    return;
  }
  SessionList& list = scene.im->features().sessions;
  ConversationListModel& model = *scene.controller->model();
  constexpr int kMessages = 20;
  for (auto _ : state) {
    std::vector<double> modelUs, frameMs;
    for (int i = 0; i < kMessages; ++i) {
      // Past the held-back interval, so that each message moves its row now.
      scene.clock.advance(ConversationListController::kReorderHoldMs + 1);
      QTest::qWait(300);  // the previous slide ends
      const QString sid = model.at(model.count() - 1).session.session_id;
      const int before = scene.frames;
      QElapsedTimer timer;
      timer.start();
      list.touchSessionInList(sid, QStringLiteral("new message %1").arg(i), scene.clock.nowMs(), true);
      modelUs.push_back(timer.nsecsElapsed() / 1e3);
      scene.window->update();
      if (!scene.nextFrame(before)) state.SkipWithError("no frame after the reorder");
      frameMs.push_back(timer.nsecsElapsed() / 1e6);
      if (model.at(0).session.session_id != sid) state.SkipWithError("the row did not move to the top");
    }
    std::printf("one new message, %d rows: model %.1f us, model and the next frame %.2f ms (medians of %d)\n",
                model.count(), median(modelUs), median(frameMs), kMessages);
    state.counters["model_us"] = median(modelUs);
    state.counters["model_and_frame_ms"] = median(frameMs);
  }
}
BENCHMARK(BM_HomeNewMessageReorderFrame)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// A group's member avatars arriving on the filled page: the list tells the
// tiles that can show them (the group's own, previews with mentions), against
// the baseline of the same arrival with every tile told, as before, in the
// same run (interleaved). Time: the call and the next frame.
void BM_HomeGroupMembersArriveFrame(benchmark::State& state) {
  ReorderScene scene;
  if (!scene.build()) {
    state.SkipWithError("the conversations page did not show");
    return;
  }
  ConversationListModel& model = *scene.controller->model();
  QString group;
  for (int i = 0; i < model.count() && group.isEmpty(); ++i) {
    if (model.at(i).session.type == QLatin1String("group")) group = model.at(i).session.session_id;
  }
  if (group.isEmpty()) {
    state.SkipWithError("no group on the page");
    return;
  }
  constexpr int kArrivals = 20;
  for (auto _ : state) {
    std::vector<double> tiles, everyTile, tilesCall, everyTileCall;
    for (int i = 0; i < 2 * kArrivals; ++i) {
      QList<MentionMember> members;
      for (int m = 0; m < 9; ++m) {
        MentionMember member;
        member.member_id = QStringLiteral("member-%1").arg(m);
        member.member_type = 1;
        member.display_name = QStringLiteral("Member %1 (%2)").arg(m).arg(i);
        members.append(member);
      }
      QTest::qWait(50);
      const int before = scene.frames;
      QElapsedTimer timer;
      timer.start();
      scene.controller->setSessionMembers(group, members);
      const bool baseline = i % 2 == 1;
      if (baseline) model.refreshPresentation();
      // The tiles' bindings and the avatars' repeaters follow the model's
      // signal at once: this part is the call's own.
      (baseline ? everyTileCall : tilesCall).push_back(timer.nsecsElapsed() / 1e6);
      scene.window->update();
      if (!scene.nextFrame(before)) state.SkipWithError("no frame after the members came");
      (baseline ? everyTile : tiles).push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf(
        "group members arrive, %d rows: the call %.2f ms, every tile told %.2f ms; to the next frame %.2f ms, "
        "every tile told %.2f ms (medians of %d)\n",
        model.count(), median(tilesCall), median(everyTileCall), median(tiles), median(everyTile), kArrivals);
    state.counters["members_ms"] = median(tilesCall);
    state.counters["every_tile_ms"] = median(everyTileCall);
    state.counters["members_frame_ms"] = median(tiles);
    state.counters["every_tile_frame_ms"] = median(everyTile);
  }
}
BENCHMARK(BM_HomeGroupMembersArriveFrame)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace home_bench
