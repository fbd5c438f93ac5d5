// Message bodies laid out and painted by the body renderer against the same
// texts laid out as plain QTextLayout paragraphs, in the same run (target:
// at most three times the plain cost); and highlighting throughput of about
// 1 MB of mixed code in the highlighter the worker thread runs.
#include <benchmark/benchmark.h>
#include "support/paths/BuildPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/CodeHighlighter.h"
#include "markdown/views/MarkdownBodyLayout.h"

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

}  // namespace
