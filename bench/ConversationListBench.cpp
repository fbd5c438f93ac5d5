// The conversation list with 1,000 sessions: the cost of one new message
// that moves a conversation from the bottom to the top (the session list's
// touch, the controller's rebuild and the model's one move), against the
// baseline of filling an empty model with the same 1,000 rows, in the same
// run. Every repetition prints its times; judge by the median.
#include "conversations/ConversationListController.h"
#include "conversations/QuietConversationList.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nolu;

namespace {

constexpr int kConvListRows = 1000;
constexpr int kConvListMessagesPerRun = 200;

struct ConvListClient {
  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  ManualClock clock;
  // Never started: the list works from the local sessions alone.
  SessionService sessionService{clock};
  std::unique_ptr<ImService> im;
  std::unique_ptr<ConversationListController> controller;

  ConvListClient() {
    QCoro::waitFor(db.switchUserNamespace(QStringLiteral("bench-user")));
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->userId = [] { return QStringLiteral("bench-user"); };
    im = assembleImService(std::move(options), plainMessagingDeps(db, clock));
    QList<SessionModel> sessions;
    sessions.reserve(kConvListRows);
    for (int i = 0; i < kConvListRows; ++i) {
      SessionModel s;
      s.session_id = QStringLiteral("s%1").arg(i);
      s.title = QStringLiteral("Session %1").arg(i);
      s.type = i % 4 == 3 ? QStringLiteral("group") : QStringLiteral("private");
      if (s.type == QLatin1String("private")) {
        s.peer_id = QStringLiteral("peer%1").arg(i);
        s.peer_type = 1;
      }
      s.updated_at = clock.nowMs() - qint64(i) * 60'000;
      s.last_message = QStringLiteral("Message %1").arg(i);
      sessions.append(s);
    }
    im->features().sessions.publishSessions(sessions);
    controller = std::make_unique<ConversationListController>(
        test::quietConversationListDeps(im->features(), clock, db, QStringLiteral("bench-user"), sessionService));
    controller->onInit();
  }
};

double convListMedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_ConversationListNewMessageReorder(benchmark::State& state) {
  ConvListClient client;
  SessionList& list = client.im->features().sessions;
  ConversationListModel& model = *client.controller->model();
  if (model.count() != kConvListRows) state.SkipWithError("the list did not fill");
  for (auto _ : state) {
    std::vector<double> moveUs;
    moveUs.reserve(kConvListMessagesPerRun);
    for (int i = 0; i < kConvListMessagesPerRun; ++i) {
      // The bottom row gets a message and goes to the top.
      const QString sid = model.at(model.count() - 1).session.session_id;
      client.clock.advance(1000);
      QElapsedTimer timer;
      timer.start();
      list.touchSessionInList(sid, QStringLiteral("new"), client.clock.nowMs(), true);
      moveUs.push_back(timer.nsecsElapsed() / 1e3);
      if (model.at(0).session.session_id != sid) state.SkipWithError("the row did not move to the top");
    }
    // Baseline: the same rows into an empty model.
    std::vector<double> fillUs;
    for (int i = 0; i < 20; ++i) {
      ConversationListModel fresh;
      QElapsedTimer timer;
      timer.start();
      fresh.setRows(client.controller->rows());
      fillUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    const double move = convListMedianOf(moveUs);
    const double fill = convListMedianOf(fillUs);
    state.counters["move_us"] = move;
    state.counters["fill_us"] = fill;
    state.counters["move_over_fill"] = fill > 0 ? move / fill : 0;
    std::printf(
        "conversation list, %d rows: one new message reorders in %.1f us (median of %d); filling an empty "
        "model takes %.1f us; ratio %.2f\n",
        kConvListRows, move, kConvListMessagesPerRun, fill, fill > 0 ? move / fill : 0);
  }
}
BENCHMARK(BM_ConversationListNewMessageReorder)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
