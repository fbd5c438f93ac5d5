// The contacts tab with 5,000 friends under the software renderer, against a
// bare ListView of the same rows (the same model: a square with the initial,
// the name and the "@" line) in the same window size and run:
// - scroll: from the top to the end and back by 240 px a frame, waiting for
//   each presented frame;
// - filter: the search results (50 users) take the place of the friends and
//   the friends come back, 20 times; the frame after each switch is timed
//   once the search's answer is in (the bare list swaps its model between
//   the 5,000 rows and 50 of them).
// Printed per run: the median frame of each, and the ratios. Target: both
// medians at most 1.5 x the bare list's.
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "DevFriends.h"
#include "DevServer.h"
#include "conversations/view/ConversationViews.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "social/SocialTestNeighbours.h"
#include "social/SocialViews.h"
#include "social/contacts/ContactsController.h"
#include "social/friends/FriendService.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nolu;

namespace contacts_bench {

constexpr int kFriends = 5000;
constexpr int kResults = 50;
constexpr int kRuns = 3;
constexpr int kFilterRounds = 20;
constexpr double kStepPx = 240;

const char* kPageQml = R"(
import QtQuick
import Nolu.Social
Item {
  width: 800; height: 900
  ContactsPage { anchors.fill: parent }
})";

const char* kBareQml = R"(
import QtQuick
Item {
  width: 800; height: 900
  property alias list: list
  ListView {
    id: list
    anchors.fill: parent
    delegate: Item {
      required property string name
      required property string subtitle
      required property string initial
      required property color colour
      width: ListView.view.width
      height: 64
      Rectangle {
        x: 16; y: 10; width: 44; height: 44; color: colour
        Text { anchors.centerIn: parent; text: initial; textFormat: Text.PlainText }
      }
      Column {
        x: 72; y: 12
        Text { text: name; textFormat: Text.PlainText }
        Text { text: subtitle; textFormat: Text.PlainText }
      }
    }
  }
})";

using bench::median;

struct Stage {
  QQmlEngine engine;
  QQuickWindow window;
  QQuickItem* root = nullptr;
  int frames = 0;

  Stage(const char* qml, Container* container) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setIncubationController(window.incubationController());
    if (container) SocialViews::provide(engine, *container);
    window.resize(800, 900);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) std::printf("%s\n", qPrintable(component.errorString()));
    root->setParentItem(window.contentItem());
    window.show();
    (void)bench::spinUntil([&] { return frames > 0; }, 5000);
  }
  ~Stage() { delete root; }
  double frame() {
    QElapsedTimer t;
    t.start();
    const int before = frames;
    window.update();
    (void)bench::spinUntil([&] { return frames > before; }, 5000);
    return t.nsecsElapsed() / 1e6;
  }
  QQuickItem* find(const QString& name) const { return root->findChild<QQuickItem*>(name); }
};

// One pass down the list and back, a frame a step.
std::vector<double> scrollThrough(Stage& stage, QQuickItem* list) {
  std::vector<double> out;
  auto y = [&] { return list->property("contentY").toDouble(); };
  auto origin = [&] { return list->property("originY").toDouble(); };
  auto extent = [&] { return origin() + list->property("contentHeight").toDouble() - list->height(); };
  for (int guard = 0; guard < 5000 && y() < extent() - 0.5; ++guard) {
    list->setProperty("contentY", std::min(extent(), y() + kStepPx));
    out.push_back(stage.frame());
  }
  for (int guard = 0; guard < 5000 && y() > origin() + 0.5; ++guard) {
    list->setProperty("contentY", std::max(origin(), y() - kStepPx));
    out.push_back(stage.frame());
  }
  return out;
}

void report(const char* name, int run, const char* what, const std::vector<double>& frames) {
  std::printf("contacts %s run %d %s: %zu frames, median %.2f ms, slowest %.2f ms\n", name, run, what, frames.size(),
              median(frames), frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()));
}

void BM_ContactsTab(benchmark::State& state) {
  dev::DevServer::Settings settings;
  settings.userName = QStringLiteral("alice");
  settings.password = QStringLiteral("alice pass");
  dev::DevServer server(settings);
  if (!server.start()) {
    state.SkipWithError("the development back end did not start");
    return;
  }
  server.messaging()->setDemoAgentEnabled(false);
  const QString alice = server.startUserId();
  for (int i = 0; i < kFriends; ++i) {
    const QString id = server.addUser(QStringLiteral("friend%1").arg(i), QStringLiteral("pw"));
    server.friends()->befriend(alice, id);
  }
  const Json grant = Json::parse(server.issueSessionFor(QStringLiteral("alice")).toStdString());
  const QString token = QString::fromStdString(grant["access_token"].get<std::string>());

  // The page's rows and results, the same model the bare list shows.
  SystemClock clock;
  FrameScheduler frames;
  Container container{frames};
  FriendService friends{clock, test::quietFriendDeps()};
  test::ContactsTestNeighbours neighbours{clock};
  friends.httpClient()->setBaseUrl(server.baseUrl());
  HttpInterceptor bearer;
  bearer.onRequest = [token](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    co_return InterceptorVerdict::next(std::move(request));
  };
  friends.httpClient()->addInterceptor(bearer);
  QCoro::waitFor(friends.loadFriends());
  for (int i = 0; i < kResults; ++i) server.addUser(QStringLiteral("found%1").arg(i), QStringLiteral("pw"));
  (void)ConversationViews::staticMetaObject.className();  // the page uses its title bar parts
  std::printf("contacts: %lld friends loaded\n", qlonglong(friends.friends().size()));

  for (auto _ : state) {
    std::vector<double> scrollRatios, filterRatios;
    for (int run = 1; run <= kRuns; ++run) {
      std::vector<double> pageScroll, pageFilter, bareScroll, bareFilter;
      {
        ContactsController* controller =
            container.put<ContactsController>(std::make_unique<ContactsController>(friends, clock, neighbours.deps()));
        Stage stage(kPageQml, &container);
        QQuickItem* list = stage.find(QStringLiteral("home_contacts_scroll"));
        for (int i = 0; i < 10; ++i) stage.frame();
        pageScroll = scrollThrough(stage, list);
        for (int round = 0; round < kFilterRounds; ++round) {
          // The search's answer is in (from the back end on loopback);
          // the frame that shows it in place of the friends is timed.
          controller->submitSearch(QStringLiteral("found"));
          (void)bench::spinUntil([&] { return !controller->searching(); }, 5000);
          pageFilter.push_back(stage.frame());
          controller->resetAddFriendSearch();
          pageFilter.push_back(stage.frame());
        }
        container.remove<ContactsController>({}, true);
      }
      {
        FriendListModel all;
        all.setFriends(friends.friends());
        FriendListModel few;
        QList<Friend> some;
        for (int i = 0; i < kResults; ++i) some.append(friends.friends().at(i));
        few.setFriends(some);
        Stage stage(kBareQml, nullptr);
        QQuickItem* list = stage.root->property("list").value<QQuickItem*>();
        list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&all)));
        for (int i = 0; i < 10; ++i) stage.frame();
        bareScroll = scrollThrough(stage, list);
        for (int round = 0; round < kFilterRounds; ++round) {
          list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&few)));
          bareFilter.push_back(stage.frame());
          list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&all)));
          bareFilter.push_back(stage.frame());
        }
      }
      report("page", run, "scroll", pageScroll);
      report("bare", run, "scroll", bareScroll);
      report("page", run, "filter", pageFilter);
      report("bare", run, "filter", bareFilter);
      scrollRatios.push_back(median(pageScroll) / std::max(0.001, median(bareScroll)));
      filterRatios.push_back(median(pageFilter) / std::max(0.001, median(bareFilter)));
      std::printf("contacts run %d: scroll ratio %.2f, filter ratio %.2f\n", run, scrollRatios.back(),
                  filterRatios.back());
    }
    std::printf("contacts median scroll ratio %.2f, median filter ratio %.2f (target <= 1.5 each)\n",
                median(scrollRatios), median(filterRatios));
    state.counters["scroll_ratio"] = median(scrollRatios);
    state.counters["filter_ratio"] = median(filterRatios);
  }
}
BENCHMARK(BM_ContactsTab)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace contacts_bench
