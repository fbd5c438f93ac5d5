// The markdown pipeline against cmark-gfm's parse of the same texts (a
// benchmark-only reference), and hostile inputs at two sizes to show that
// every pass stays linear.
#include <benchmark/benchmark.h>

#include <QString>

#include "markdown/parser/MarkdownParser.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"

#ifdef NOLU_HAVE_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#endif

namespace {

// About 1 MB of agent-like outputs: headings, lists, tables without
// delimiter rows, fenced code (some cut off), math, links, CJK text.
const QStringList& corpus() {
  // Built once, on the first call; the benchmarks then share the same list.
  static const QStringList texts = [] {
    const QString samples[] = {
        QStringLiteral("## Summary\n\nThe build went **green** after the cache fix. Details:\n\n1. flaky suites pass\n"
                       "2. the *store* test is faster\n3. see [the log](https://example.invalid/log)\n"),
        QStringLiteral(
            "Here is the script:\n```bash\nset -e\nmake test\n```\nand the result table:\n\n| suite | runs |\n"
            "| im | 50 |\n| auth | 50 |\n"),
        QStringLiteral(
            "The energy is $E = mc^2$ and\n\n$$\n\\int_0^1 x^2 \\, dx = \\frac{1}{3}\n$$\n\n下一步：合并分支。"
            "**注意**：请先运行测试。\n"),
        QStringLiteral("> quoted advice\n> - keep `main` green\n\n- [x] done\n- [ ] open\n\nFootnote[^1].\n\n[^1]: A "
                       "note.\n"),
        QStringLiteral("```python\ndef f(x):\n    return x * 2\n"),
    };
    QStringList out;
    qsizetype total = 0;
    // Whole samples are added in turn until the total reaches 1,000,000, so it can overshoot by
    // less than one sample. The total counts UTF-16 units, not bytes. Each entry is rendered as
    // its own text, so the unclosed fence of the last sample cannot swallow the next one.
    for (int i = 0; total < 1000000; ++i) {
      out << samples[i % 5];
      total += out.back().size();
    }
    return out;
  }();
  return texts;
}

// Measured in UTF-8, where a CJK character takes three bytes against one UTF-16 unit. All the
// corpus benchmarks use this number, so their throughputs can be compared.
qsizetype corpusBytes() {
  qsizetype n = 0;
  for (const QString& t : corpus()) n += t.toUtf8().size();
  return n;
}

void BM_MarkdownPipelineCorpus(benchmark::State& state) {
  const auto& pipeline = nolu::ChatMarkdownPipeline::shared();
  for (auto _ : state)
    for (const QString& t : corpus()) benchmark::DoNotOptimize(pipeline.render(t));
  state.SetBytesProcessed(state.iterations() * corpusBytes());
}
BENCHMARK(BM_MarkdownPipelineCorpus)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_MarkdownParserCorpus(benchmark::State& state) {
  nolu::markdown::MarkdownParserOptions options;
  options.extensions = nolu::chatMarkdownExtensionSet();
  // Built once outside the timed loop and reused for every text, so its set-up is not part of the
  // parse time.
  const nolu::markdown::MarkdownParser parser(options);
  for (auto _ : state)
    for (const QString& t : corpus()) benchmark::DoNotOptimize(parser.parse(t));
  state.SetBytesProcessed(state.iterations() * corpusBytes());
}
BENCHMARK(BM_MarkdownParserCorpus)->Unit(benchmark::kMillisecond)->Repetitions(5);

#ifdef NOLU_HAVE_CMARK_GFM
void BM_CmarkGfmCorpus(benchmark::State& state) {
  // Must run before the lookups by name below, which find only registered extensions.
  cmark_gfm_core_extensions_ensure_registered();
  std::vector<QByteArray> utf8;
  // cmark reads UTF-8, so the conversion is done ahead and stays out of its time.
  for (const QString& t : corpus()) utf8.push_back(t.toUtf8());
  const char* extensions[] = {"table", "strikethrough", "autolink", "tasklist"};
  for (auto _ : state) {
    for (const QByteArray& t : utf8) {
      // A parser serves one document, so creating it, attaching the extensions and freeing it are
      // timed for each text. Footnotes are switched on by an option flag, not by an extension.
      cmark_parser* p = cmark_parser_new(CMARK_OPT_FOOTNOTES);
      for (const char* name : extensions) cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
      cmark_parser_feed(p, t.constData(), size_t(t.size()));
      // The finished tree belongs to the caller and is freed separately from the parser.
      cmark_node* doc = cmark_parser_finish(p);
      benchmark::DoNotOptimize(doc);
      cmark_node_free(doc);
      cmark_parser_free(p);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpusBytes());
}
BENCHMARK(BM_CmarkGfmCorpus)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

// Hostile inputs of 10,000 and 100,000 characters: the time per character
// must stay flat.
QString hostile(int kind, int size) {
  struct Kind {
    QString prefix;
    QString unit;
  };
  const QString latex = QStringLiteral("\\title{x}\n");
  const Kind kinds[] = {
      {{}, QStringLiteral("*")},
      {{}, QStringLiteral("_")},
      {{}, QStringLiteral("`")},
      {{}, QStringLiteral("[")},
      {{}, QStringLiteral("<")},
      {{}, QStringLiteral("$")},
      {{}, QStringLiteral("> ")},
      {{}, QStringLiteral("- ")},
      {{}, QStringLiteral("[a](b")},
      {{}, QStringLiteral("*a **b ")},
      {{}, QStringLiteral("<a x=\"")},
      {{}, QStringLiteral("\\[x")},
      // The normaliser's own passes: LaTeX documents, ordered lists, quotes.
      {latex, QStringLiteral("\\textbf{")},
      {latex, QStringLiteral("\\href{a}")},
      {latex, QStringLiteral("\\begin{itemize}\n\\item a\n")},
      {QStringLiteral("Steps: "), QStringLiteral("1. a ")},
      {{}, QStringLiteral("> | a | b |\n")},
  };
  const Kind& k = kinds[kind];
  // The prefix counts towards the size. For the \textbf{ kind at 10,000, the prefix takes 10
  // characters and leaves 9,990; 9,990 / 8 + 1 = 1,249 copies make 9,992 characters, cut back to
  // 9,990. The extra copy makes up for the rounding down, and the last unit may be cut short.
  const qsizetype body = size - k.prefix.size();
  return k.prefix + k.unit.repeated(body / k.unit.size() + 1).left(body);
}

void BM_MarkdownHostile(benchmark::State& state) {
  const QString text = hostile(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(nolu::ChatMarkdownPipeline::shared().render(text));
  // Items are characters, so linear work shows as about the same items per second at both sizes.
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
// 17 kinds at two sizes make 34 cases. The upper bound 16 is the last index of the kinds array,
// which hostile() reads without a range check, so the two must change together.
BENCHMARK(BM_MarkdownHostile)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 16, 1), {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
