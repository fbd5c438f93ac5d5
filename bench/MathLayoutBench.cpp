// The formula engine over the corpus of tests/math/corpus: parse and layout
// per formula after warm-up (the cache is bypassed: a fresh renderer per
// pass), and the first-use cost of loading the math font.
#include "math/MathFont.h"
#include "math/MathLayout.h"
#include "math/MathNode.h"
#include "support/paths/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

// Each non-blank line of a corpus file is one formula. A file that cannot be opened is passed
// over, and a missing folder gives an empty list.
QStringList mathLayoutCorpus() {
  QStringList out;
  QDir dir(nolu::test::sourceDir() + QStringLiteral("/tests/math/corpus"));
  for (const QString& name : dir.entryList({"*.txt"}, QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QString tex = QString::fromUtf8(line).trimmed();
      // The text is already trimmed here, so an indented "  # note" is dropped as a comment too.
      if (!tex.isEmpty() && !tex.startsWith('#')) out << tex;
    }
  }
  return out;
}

void BM_MathCorpusLayout(benchmark::State& state) {
  const auto font = nolu::math::MathFont::system();
  if (!font) {
    state.SkipWithError("no math font");
    return;
  }
  const QStringList formulas = mathLayoutCorpus();
  nolu::math::MathLayoutOptions options;
  options.fontSize = 16;
  const nolu::math::MathLayout layout(font, options);
  // This untimed pass uses the same font and layout objects as the loop below, so what they set up
  // on first use stays out of the figures.
  for (const QString& tex : formulas) benchmark::DoNotOptimize(layout.layout(nolu::math::parseMath(tex)));
  for (auto _ : state) {
    for (const QString& tex : formulas) benchmark::DoNotOptimize(layout.layout(nolu::math::parseMath(tex)));
  }
  state.SetItemsProcessed(state.iterations() * formulas.size());
  state.counters["formulas"] = formulas.size();
  // The rate is formulas per second, which kInvert turns into seconds per formula: 10 iterations
  // over 200 formulas in 0.1 s give 20000 per second, then 0.00005 s, or 50 us.
  state.counters["us_per_formula"] =
      benchmark::Counter(static_cast<double>(state.iterations() * formulas.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_MathCorpusLayout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_MathFontFirstLoad(benchmark::State& state) {
  const QStringList paths = nolu::math::MathFont::candidatePaths();
  QString path;
  // The first candidate that exists wins, so the order of the list decides which font is measured.
  for (const QString& p : paths)
    if (QFile::exists(p)) {
      path = p;
      break;
    }
  for (auto _ : state) {
    // Loading sits inside the timed loop, and this handle is dropped before the next iteration
    // loads again.
    auto font = nolu::math::MathFont::load(path);
    // First use: a constant, a glyph's variants and a raw font for drawing.
    benchmark::DoNotOptimize(font->constant(HB_OT_MATH_CONSTANT_AXIS_HEIGHT));
    benchmark::DoNotOptimize(font->variants(font->glyphFor('('), true));
    benchmark::DoNotOptimize(font->rawFont(16));
  }
}
BENCHMARK(BM_MathFontFirstLoad)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
