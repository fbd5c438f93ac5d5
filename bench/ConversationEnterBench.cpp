// The Messages list behind a chat that is opened, in a large account: the IM
// features and the list controller on a fresh store, signed in against the
// development back end (on a thread of its own) seeded with 1,000
// conversations and 20,000 messages, every session synced and the server's
// pages of conversations listed to the end, as a user scrolling down gets
// them (a local session with unread messages waits for its page when it
// sorts below the last one listed). Ten rows are entered one after another as
// the chat page enters them (the window's enterSession: the row's unread
// count is cleared and it becomes the current session); each enter's
// UI-thread time is reported against the baseline of one full rebuild of
// the list's rows in the same run. Repeated; judge by the median.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "BenchSignedInIm.h"
#include "BenchStats.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "conversations/ConversationListController.h"
#include "conversations/QuietConversationList.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "sessions/rest/SessionService.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace nolu;

namespace conversation_enter_bench {

constexpr int kSessions = 1000;
constexpr int kMessages = 20000;
constexpr int kEnters = 10;

double median(std::vector<double> v) { return bench::median(std::move(v), -1); }

struct Account {
  std::unique_ptr<bench::ServerThread> host;
  QString baseUrl;
  QString userId;
  QString token;
  Account() {
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("bench");
    settings.password = QStringLiteral("bench pass");
    host = std::make_unique<bench::ServerThread>(settings);
    host->run([&] {
      dev::DevServer& s = host->server();
      s.messaging()->setDemoAgentEnabled(false);
      const Json grant = Json::parse(s.issueSessionFor(QStringLiteral("bench")).toStdString());
      token = QString::fromStdString(grant["access_token"].get<std::string>());
      userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
      s.messaging()->seedSessions(userId, kSessions, kMessages);
      baseUrl = s.baseUrl();
    });
  }
};

Account& account() {
  static Account* a = new Account();  // lives for the process (the server's thread)
  return *a;
}

struct Client : bench::SignedInIm {
  // The list's own clock: its pages wait a second between requests, which
  // the fixture skips; its other timers run as the enters settle.
  ManualClock listClock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<ConversationListController> controller;

  Client() : SignedInIm(account().baseUrl, account().userId, account().token) {
    QCoro::waitFor(im->features().sessionSync.ensureSessionsSynced(true, true));
    controller = std::make_unique<ConversationListController>(
        test::quietConversationListDeps(im->features(), listClock, db, account().userId, service));
    controller->onInit();
    QCoro::waitFor(controller->loadConversations());
    while (controller->conversationsHasMore()) {
      listClock.advance(ConversationListController::kConversationsCooldownMs);
      if (!QCoro::waitFor(controller->loadNextConversations())) break;
    }
  }
};

void BM_ConversationListEnterInLargeAccount(benchmark::State& state) {
  account();
  for (auto _ : state) {
    Client client;
    MessageWindow& window = client.im->features().window;
    // Through the model and the property: the same rows, read the same way
    // by a build of the controller before or after a change to its layout.
    const QList<ConversationRow>& rows = client.controller->model()->rows();
    if (!client.controller->property("conversationsLoaded").toBool() || rows.size() < kSessions / 2) {
      const std::string seen = "the list did not fill (loaded " +
                               std::to_string(client.controller->property("conversationsLoaded").toBool()) + ", " +
                               std::to_string(rows.size()) + " rows, " +
                               std::to_string(client.im->features().sessions.sessions().size()) + " sessions)";
      state.SkipWithError(seen.c_str());
      return;
    }
    // The rows to enter: ten with unread messages, from the top.
    QStringList targets;
    for (const ConversationRow& row : rows) {
      if (row.unreadCount > 0 && targets.size() < kEnters) targets.append(row.session.session_id);
    }
    std::vector<double> enterUs, enterCpuUs, fullUs;
    for (const QString& sid : targets) {
      QElapsedTimer timer;
      const qint64 cpu = bench::threadCpuNs();
      timer.start();
      window.enterSession(sid);
      enterUs.push_back(timer.nsecsElapsed() / 1e3);
      enterCpuUs.push_back((bench::threadCpuNs() - cpu) / 1e3);
      // The chat's first load and whatever it brings settle before the next.
      bench::spinUntil([] { return false; }, 150);
      client.listClock.advance(150);
      const ConversationRow* row = nullptr;
      for (const ConversationRow& r : rows) {
        if (r.session.session_id == sid) row = &r;
      }
      if (!row || row->unreadCount != 0) {
        state.SkipWithError("the entered row still shows unread messages");
        return;
      }
      // Baseline: one full rebuild of the rows.
      timer.start();
      client.controller->buildRowsWithVisitorGroup(false);
      fullUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    const double enter = median(enterUs);
    const double full = median(fullUs);
    state.counters["enter_us"] = enter;
    state.counters["enter_cpu_us"] = median(enterCpuUs);
    state.counters["full_build_us"] = full;
    state.counters["enter_over_full"] = full > 0 ? enter / full : 0;
    state.counters["rows"] = double(rows.size());
    std::printf("list of %d rows: enter %.0f us (cpu %.0f), full rebuild %.0f us; every enter:", int(rows.size()),
                enter, median(enterCpuUs), full);
    for (double e : enterUs) std::printf(" %.0f", e);
    std::printf("\n");
  }
}
BENCHMARK(BM_ConversationListEnterInLargeAccount)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace conversation_enter_bench
