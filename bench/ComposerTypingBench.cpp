// Typing 2,000 characters, one key event at a time, into the composer of a
// chat whose session holds 10,000 stored messages, with the draft saves
// (a preference file, written after each pause of the manual clock) and the
// typing reports running; every 40 characters a line break, every 25 a
// pause that lets the draft debounce fire. Per key: the key event through
// the composer's key rules, the editor, the controller (limits, mention
// picker, typing report, draft) and the rendered frame, with the software
// renderer (every key's frame rendered at once). Baseline in the same run: the same keys into a bare TextArea.
// Five runs each, every run printed, judged by the median
// (targets: median under 2 ms, worst under 16 ms per key).
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/platform/JsonFilePreferenceStore.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "shell/markdown/AppRendering.h"

#include <QtCore/qtestsupport_core.h>
#include <QtGui/qtestsupport_gui.h>
#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nolu;

namespace composer_typing_bench {

constexpr int kMessages = 10000;
constexpr int kKeys = 2000;
constexpr int kRuns = 5;
const QString kSession = QStringLiteral("s-typing-bench");
const QString kUser = QStringLiteral("u1");

const char* kBareQml = R"(
import QtQuick
import QtQuick.Controls
Item {
  width: 700; height: 400
  property alias editor: area
  TextArea { id: area; anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
             wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText }
})";

struct KeyTimes {
  double medianMs = 0;
  double worstMs = 0;
};

KeyTimes summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

void sendKey(QQuickWindow& window, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(&window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(&window, &release);
}

// Types the keys into the window's focused editor; one time per key, from
// the key event through the work it queued to a frame rendered at once
// (grabWindow renders synchronously, so the render loop's frame pacing is
// not measured).
std::vector<double> typeKeys(QQuickWindow& window, ManualClock* clock) {
  std::vector<double> times;
  times.reserve(kKeys);
  QElapsedTimer timer;
  for (int i = 0; i < kKeys; ++i) {
    timer.start();
    if (i % 40 == 39) {
      sendKey(window, Qt::Key_Return, QStringLiteral("\r"));
    } else {
      const char c = char('a' + i % 26);
      sendKey(window, Qt::Key_A + (c - 'a'), QString(QLatin1Char(c)));
    }
    QCoreApplication::processEvents();
    (void)window.grabWindow();
    times.push_back(timer.nsecsElapsed() / 1e6);
    if (clock && i % 25 == 24) clock->advance(ChatComposerCtrl::kDraftDebounceMs);
  }
  return times;
}

KeyTimes runComposer(LocalDb& db, const QString& prefsPath) {
  ManualClock clock;
  JsonFilePreferenceStore prefs(prefsPath);
  ChatDraftMemory::app().clear();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickWindow window;
  window.resize(700, 400);
  FrameScheduler frames;
  frames.attachWindow(&window);
  auto signIn = std::make_shared<test::TestImSignIn>();
  ImServiceDeps options(signIn);
  signIn->userId = [] { return kUser; };
  auto im = assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
  QCoro::waitFor(im->reloadForUser());
  MessageWindow* messages = &im->features().window;

  test::StandaloneChatNeighbours neighbours(clock);
  ChatServices services = bench::chatBenchServices(im->features(), frames, clock, kUser, neighbours);
  services.prefs = prefs;
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), kSession}};
  ChatCtrl chat(services, route);
  chat.onInit();
  chat.onReady();
  (void)QTest::qWaitFor(
      [&] {
        clock.advance(ChatCtrl::kEnterDelayMs);
        return !messages->messageWindow().empty();
      },
      5000);

  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/ChatPageBody.qml")));
  std::unique_ptr<QQuickItem> body(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}})));
  if (!body) {
    std::printf("composer-typing: %s\n", qPrintable(component.errorString()));
    return {};
  }
  body->setParentItem(window.contentItem());
  body->setSize(QSizeF(700, 400));
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  QQuickItem* input = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("chat_input_field")) input = item;
    for (QQuickItem* c : item->childItems())
      if (!input) find(c);
  };
  find(body.get());
  input->forceActiveFocus();
  const KeyTimes out = summarize(typeKeys(window, &clock));
  chat.onClose();
  body.reset();
  return out;
}

KeyTimes runBare() {
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(700, 400);
  QQmlComponent component(&engine);
  component.setData(kBareQml, QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  root->setParentItem(window.contentItem());
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  root->property("editor").value<QQuickItem*>()->forceActiveFocus();
  return summarize(typeKeys(window, nullptr));
}

void BM_ComposerTyping(benchmark::State& state) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  bench::fillPlainChat(db, kSession, kMessages);
  for (auto _ : state) {
    std::vector<double> medians, worsts, bareMedians, bareWorsts;
    for (int run = 0; run < kRuns; ++run) {
      const KeyTimes c = runComposer(db, dir.filePath(QStringLiteral("prefs-%1.json").arg(run)));
      const KeyTimes b = runBare();
      medians.push_back(c.medianMs);
      worsts.push_back(c.worstMs);
      bareMedians.push_back(b.medianMs);
      bareWorsts.push_back(b.worstMs);
      std::printf(
          "composer-typing run %d: composer median %.3f ms, worst %.3f ms; bare TextArea median %.3f ms, "
          "worst %.3f ms\n",
          run + 1, c.medianMs, c.worstMs, b.medianMs, b.worstMs);
    }
    const KeyTimes m = summarize(medians);
    const KeyTimes w = summarize(worsts);
    std::printf(
        "composer-typing median of medians %.3f ms (target < 2), median worst %.3f ms (target < 16); "
        "bare TextArea median %.3f ms\n",
        m.medianMs, w.medianMs, summarize(bareMedians).medianMs);
    state.counters["median_ms"] = m.medianMs;
    state.counters["worst_ms"] = w.medianMs;
  }
}
BENCHMARK(BM_ComposerTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace composer_typing_bench
