// Message bodies laid out and painted by the body renderer against the same
// texts laid out as plain QTextLayout paragraphs, in the same run (target:
// at most three times the plain cost); highlighting throughput of about
// 1 MB of mixed code in the highlighter the worker thread runs; and one text
// of nearly 100,000 characters where a layout does not wrap (a table cell,
// a display formula's source) pushed into a body in an offscreen window:
// the longest UI-thread stall (target: none over 50 ms) and the resident
// memory the shown body holds (target: under 50 MB), against a one-word
// message in the same run.
#include <benchmark/benchmark.h>
#include "support/paths/BuildPaths.h"
#include "support/platform/FakeDesktopServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTextLayout>
#include <QTextLine>

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/CodeHighlighter.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/MarkdownViewServices.h"

namespace {

constexpr qreal kBodyWidth = 560;
constexpr int kBodies = 1000;

// The markdown core's golden corpus of agent outputs, rendered once.
const std::vector<nolu::ChatMarkdownRenderResult>& goldenResults() {
  static const std::vector<nolu::ChatMarkdownRenderResult> results = [] {
    std::vector<nolu::ChatMarkdownRenderResult> out;
    const QDir dir(nolu::test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      out.push_back(nolu::ChatMarkdownPipeline::shared().render(QString::fromUtf8(file.readAll())));
    }
    return out;
  }();
  return results;
}

double& bodyPaintMs() {
  static double ms = 0;
  return ms;
}

// Every body with a tree, as the chat shows a settled message.
double layoutAndPaintBodies(QPainter& painter) {
  const auto& results = goldenResults();
  const auto sheet = nolu::ChatMarkdownStyleSheet::make(QColor(0x3A414B), QColor(0xE63946), QColor(0xF5F6F8), 1.0);
  QElapsedTimer timer;
  timer.start();
  nolu::MarkdownBodyLayout layout;
  for (int i = 0; i < kBodies; ++i) {
    const auto& r = results[std::size_t(i) % results.size()];
    nolu::MarkdownBodyLayout::Input input;
    input.document = r.document ? &*r.document : nullptr;
    input.text = r.normalizedText;
    input.mode = r.document ? nolu::ChatMarkdownRenderMode::nativeAst : nolu::ChatMarkdownRenderMode::fallbackPlainText;
    input.sheet = sheet;
    input.width = kBodyWidth;
    // Spans come from the highlighter's cache; its own cost is measured below.
    input.useHighlighter = false;
    // Formulas are laid out here (cached after the first pass), not on the worker.
    input.mathOffThread = false;
    layout.build(input);
    const qint64 before = timer.nsecsElapsed();
    layout.paint(&painter, 0, 0, Qt::transparent);
    bodyPaintMs() += double(timer.nsecsElapsed() - before) / 1e6;
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

// The baseline: the same texts as paragraphs of plain QTextLayout.
double layoutAndPaintPlain(QPainter& painter) {
  const auto& results = goldenResults();
  QFont font;
  font.setPixelSize(14);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kBodies; ++i) {
    const auto& r = results[std::size_t(i) % results.size()];
    qreal y = 0;
    for (const QString& paragraph : r.normalizedText.split(QStringLiteral("\n\n"))) {
      QString shown = paragraph;
      shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
      QTextLayout layout(shown, font);
      layout.beginLayout();
      for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(kBodyWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
      }
      layout.endLayout();
      layout.draw(&painter, QPointF());
    }
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

void BM_MarkdownBodiesVsPlainParagraphs(benchmark::State& state) {
  QImage canvas(int(kBodyWidth) + 40, 4000, QImage::Format_ARGB32_Premultiplied);
  goldenResults();
  {
    // Glyph and font caches warm for both sides before anything is timed.
    QPainter painter(&canvas);
    layoutAndPaintBodies(painter);
    layoutAndPaintPlain(painter);
  }
  double body = 0;
  double plain = 0;
  bodyPaintMs() = 0;
  for (auto _ : state) {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    const double b = layoutAndPaintBodies(painter);
    const double p = layoutAndPaintPlain(painter);
    body += b;
    plain += p;
    state.SetIterationTime(b / 1000);
  }
  state.counters["bodies_ms"] = body / double(state.iterations());
  state.counters["bodies_paint_ms"] = bodyPaintMs() / double(state.iterations());
  state.counters["plain_ms"] = plain / double(state.iterations());
  state.counters["ratio"] = plain > 0 ? body / plain : 0;
}
BENCHMARK(BM_MarkdownBodiesVsPlainParagraphs)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

// About 1 MB of code in blocks of a few dozen lines, as messages carry it.
const std::vector<std::pair<QString, QString>>& codeBlocks() {
  static const std::vector<std::pair<QString, QString>> blocks = [] {
    const std::pair<const char*, const char*> samples[] = {
        {"cpp",
         "#include <vector>\n// Sum of squares.\nint sum(const std::vector<int>& v) {\n  int s = 0;\n"
         "  for (int x : v) s += x * x;  // square\n  return s;\n}\n"},
        {"python",
         "import os\n\ndef walk(path):\n    \"\"\"Yield files.\"\"\"\n    for name in os.listdir(path):\n"
         "        if name.startswith('.'):\n            continue  # hidden\n        yield name, 42\n"},
        {"javascript",
         "const total = items.reduce((a, b) => a + b.price * 1.2, 0);\n// show it\n"
         "console.log(`total: ${total}`);\nexport default function f() { return 'ok'; }\n"},
        {"rust",
         "fn main() {\n    let v: Vec<u32> = (1..=10).collect();\n    // print\n"
         "    println!(\"{}\", v.iter().sum::<u32>());\n}\n"},
        {"go",
         "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfor i := 0; i < 3; i++ {\n"
         "\t\tfmt.Println(\"n\", i) // count\n\t}\n}\n"},
        {"sql", "SELECT id, name FROM users WHERE created_at > '2024-01-01' -- recent\nORDER BY id DESC LIMIT 10;\n"},
    };
    std::vector<std::pair<QString, QString>> out;
    qsizetype total = 0;
    for (int i = 0; total < 1000000; ++i) {
      const auto& s = samples[i % 6];
      QString code = QString::fromLatin1(s.second).repeated(4);
      total += code.size();
      out.emplace_back(QString::fromLatin1(s.first), code);
    }
    return out;
  }();
  return blocks;
}

void BM_HighlightThroughput(benchmark::State& state) {
  nolu::CodeHighlightEngine engine;
  if (!engine.isLoaded()) {
    state.SkipWithError("highlight.js is not installed");
    return;
  }
  qint64 lines = 0;
  for (const auto& [language, code] : codeBlocks()) lines += code.count(QLatin1Char('\n')) + 1;
  for (auto _ : state) {
    for (const auto& [language, code] : codeBlocks()) {
      benchmark::DoNotOptimize(nolu::highlightCodeOrPlain(&engine, language, code));
    }
  }
  state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HighlightThroughput)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Its own namespace: benchmarks build as one unit, each with its helpers.
namespace long_text {

struct LongText {
  const char* name;
  QString text;
};

const std::vector<LongText>& longTexts() {
  static const std::vector<LongText> all{
      {"table-cell", QStringLiteral("| h | i |\n| - | - |\n| ") + QString(99000, u'q') + QStringLiteral(" | x |\n")},
      {"table-cell-words",
       QStringLiteral("| h | i |\n| - | - |\n| ") + QStringLiteral("qq ").repeated(32000) + QStringLiteral(" | x |\n")},
      {"display-formula", QStringLiteral("$$") + QStringLiteral("x+").repeated(49000) + QStringLiteral("x$$")},
      // The frame alone: what every stall above includes.
      {"one-word", QStringLiteral("hello")},
  };
  return all;
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// As the chat shows a message: the light render laid out on the UI thread,
// then the full render (made on a worker, outside the stall), each followed
// by a frame.
void BM_LongTextIntoBodyView(benchmark::State& state) {
  const LongText& shape = longTexts()[std::size_t(state.range(0))];
  state.SetLabel(shape.name);
  nolu::ManualClock clock;
  nolu::FrameScheduler frames{nolu::FrameScheduler::Mode::Manual};
  nolu::DiagramLayouts diagrams{nolu::renderWorkers()};
  nolu::test::FakeClipboard clipboard;
  nolu::MarkdownViewServices services{{clock, frames, nolu::ChatMarkdownPipeline::shared(), diagrams, clipboard,
                                       [](const QUrl&) {}, &nolu::test::publicMediaOnly, &nolu::cardKindOf}};
  QQuickWindow window;
  window.resize(620, 760);
  window.show();
  window.grabWindow();
  double stall = 0;
  double held = 0;
  double after = 0;
  qsizetype longestPiece = 0;
  for (auto _ : state) {
    const qint64 before = residentKb();
    const auto full =
        std::make_shared<const nolu::ChatMarkdownRenderResult>(nolu::ChatMarkdownPipeline::shared().render(shape.text));
    const qint64 renderedKb = residentKb();
    auto view = std::make_unique<nolu::ChatMarkdownView>(window.contentItem());
    view->setServices(&services);
    view->setWidth(kBodyWidth);
    QElapsedTimer timer;
    timer.start();
    view->setResult(nolu::ChatMarkdownResult(
        std::make_shared<const nolu::ChatMarkdownRenderResult>(nolu::lightMarkdownResult(shape.text))));
    window.grabWindow();
    double longest = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    view->setResult(nolu::ChatMarkdownResult(full));
    window.grabWindow();
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
    for (const auto& p : view->bodyLayout().pieces()) longestPiece = std::max(longestPiece, p.text.size());
    stall = std::max(stall, longest);
    held = std::max(held, double(residentKb() - renderedKb) / 1024);
    view.reset();
    window.grabWindow();
    after = std::max(after, double(residentKb() - before) / 1024);
    state.SetIterationTime(longest / 1000);
  }
  state.counters["stall_ms"] = stall;
  state.counters["held_mb"] = held;
  state.counters["after_close_mb"] = after;
  state.counters["longest_layout_chars"] = double(longestPiece);
}
BENCHMARK(BM_LongTextIntoBodyView)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace long_text

}  // namespace
