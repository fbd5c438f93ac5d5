// The text document page's source laid out whole as one text (Python of
// 256 KiB, 512 KiB and 2 MiB): time from making the source view to its
// first frame with the text on screen, which the UI thread spends without a
// turn, and the longest stall of the UI thread in the 2 s after (the
// highlighter's colours coming in from its worker). The baseline is the
// line list of a document just over 2 MiB, which builds only the rows in
// view. Five runs alternating with the baseline, each printed; judge by the
// medians.
#include "BenchEventLoop.h"
#include "remote_files/RecordingDocumentHost.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "support/platform/FakeDesktopServices.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace text_document_source_bench {
namespace {

constexpr int kRuns = 5;

double sourceMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Python-like lines up to `bytes` long.
QByteArray sourceText(qsizetype bytes) {
  QByteArray text;
  text.reserve(bytes + 64);
  for (int n = 0; text.size() < bytes; ++n)
    text += "def step_" + QByteArray::number(n) + "(value):\n    return value * " + QByteArray::number(n % 97) +
            "  # scaled \"step\"\n";
  text.truncate(bytes);
  return text;
}

struct SourceRun {
  double firstFrameMs = 0;
  double stallAfterMs = 0;
};

SourceRun showIn(QQmlEngine& engine, QQuickWindow& window, const char* view, nolu::TextDocumentEditorState& doc) {
  QQmlComponent component(&engine);
  component.setData(QByteArray("import QtQuick\nimport Nolu.RemoteFiles\n") + view + " {}\n", QUrl());
  SourceRun run;
  bool swapped = false;
  const QMetaObject::Connection connection =
      QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
  QElapsedTimer timer;
  timer.start();
  std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{QStringLiteral("docState"), QVariant::fromValue(&doc)}})));
  if (!item) {
    std::printf("%s\n", qPrintable(component.errorString()));
    return run;
  }
  item->setParentItem(window.contentItem());
  item->setSize(QSizeF(window.width(), window.height()));
  nolu::bench::spinUntil([&] { return swapped; }, 60000);
  run.firstFrameMs = double(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  nolu::bench::StallProbe probe;
  probe.start();
  nolu::bench::spinUntil([] { return false; }, 2000);
  run.stallAfterMs = probe.stopMs();
  item.reset();
  nolu::bench::spinUntil([] { return false; }, 200);
  return run;
}

void BM_SmallSourceShownWhole(benchmark::State& state) {
  using nolu::TextDocumentEditorState;
  nolu::test::RecordingDocumentHost host;
  nolu::test::FakeFileDialogs dialogs;
  nolu::test::FakeClipboard clipboard;
  const auto open = [&](qsizetype bytes) {
    return std::make_unique<TextDocumentEditorState>(
        nolu::TextDocumentEditorDeps{host, dialogs, clipboard, [](const QString&, bool) {}}, sourceText(bytes),
        nolu::TextDocumentDescriptor(QStringLiteral("bench"), QStringLiteral("steps.py"), false));
  };
  const auto whole = open(qsizetype(state.range(0)) * 1024);
  const auto large = open(TextDocumentEditorState::kSmallDocumentBytes + 4096);
  if (!whole->isSmall() || large->isSmall() || whole->hasError()) {
    state.SkipWithError("the documents are not of the sizes meant");
    return;
  }
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickWindow window;
  engine.setIncubationController(window.incubationController());
  window.resize(1280, 800);
  window.show();
  nolu::bench::spinUntil([&] { return window.isExposed(); }, 5000);
  std::vector<double> ours, oursAfter, lines, linesAfter;
  for (auto _ : state) {
    // A first showing of each warms the QML types and the fonts.
    showIn(engine, window, "TextDocumentSourceView", *whole);
    showIn(engine, window, "TextDocumentLinesView", *large);
    for (int run = 1; run <= kRuns; ++run) {
      const SourceRun o = showIn(engine, window, "TextDocumentSourceView", *whole);
      const SourceRun b = showIn(engine, window, "TextDocumentLinesView", *large);
      ours.push_back(o.firstFrameMs);
      oursAfter.push_back(o.stallAfterMs);
      lines.push_back(b.firstFrameMs);
      linesAfter.push_back(b.stallAfterMs);
      std::printf(
          "source %lld KiB run %d: whole text first frame %.1f ms, longest stall after %.1f ms; "
          "line list first frame %.1f ms, longest stall after %.1f ms\n",
          (long long)state.range(0), run, o.firstFrameMs, o.stallAfterMs, b.firstFrameMs, b.stallAfterMs);
      std::fflush(stdout);
    }
  }
  std::printf(
      "source %lld KiB median: whole text first frame %.1f ms, longest stall after %.1f ms; line list "
      "first frame %.1f ms, longest stall after %.1f ms\n",
      (long long)state.range(0), sourceMedian(ours), sourceMedian(oursAfter), sourceMedian(lines),
      sourceMedian(linesAfter));
  state.counters["whole_first_frame_ms"] = sourceMedian(ours);
  state.counters["whole_stall_after_ms"] = sourceMedian(oursAfter);
  state.counters["lines_first_frame_ms"] = sourceMedian(lines);
  state.counters["lines_stall_after_ms"] = sourceMedian(linesAfter);
  state.counters["time_ratio"] = sourceMedian(ours) / std::max(1e-9, sourceMedian(lines));
}
BENCHMARK(BM_SmallSourceShownWhole)->Arg(256)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace text_document_source_bench
