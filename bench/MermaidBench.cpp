// The diagram parser on large diagrams, per node and per message, against the
// markdown parser's time per character on the same text as the baseline; and
// 100,000-character hostile sources of each kind, which must stay far below
// a frame budget's multiple (100 ms) because the block parses on every build.
#include <benchmark/benchmark.h>

#include <QString>

#include "markdown/parser/MarkdownParser.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"
#include "mermaid/parser/MermaidParser.h"
#include "mermaid/views/ChatMermaidFlowLayout.h"
#include "mermaid/views/LayeredGraphLayout.h"

#ifdef NOLU_HAVE_GRAPHVIZ
#include <graphviz/gvc.h>
#endif

#include <string>

namespace {

QString flowchart2000() {
  QString s = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 2000; ++i)
    s += QStringLiteral("  n%1[\"Step %1\"] -->|next| n%2{\"Check %2?\"}\n").arg(i).arg(i + 1);
  return s;
}

QString sequence1000() {
  QString s = QStringLiteral("sequenceDiagram\nparticipant A as Alice\nparticipant B as Bob\n");
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 0) s += QStringLiteral("loop round %1\n").arg(i);
    s += QStringLiteral("%1->>%2: message number %3\n").arg(i % 2 ? u'A' : u'B').arg(i % 2 ? u'B' : u'A').arg(i);
    if (i % 100 == 99) s += QStringLiteral("end\n");
  }
  return s;
}

void BM_MermaidFlowchart2000Nodes(benchmark::State& state) {
  const QString text = flowchart2000();
  for (auto _ : state) benchmark::DoNotOptimize(nolu::parseMermaid(text));
  state.SetItemsProcessed(state.iterations() * 2001);  // per node
  state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_MermaidFlowchart2000Nodes)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_MermaidSequence1000Messages(benchmark::State& state) {
  const QString text = sequence1000();
  for (auto _ : state) benchmark::DoNotOptimize(nolu::parseMermaid(text));
  state.SetItemsProcessed(state.iterations() * 1000);  // per message
  state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_MermaidSequence1000Messages)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The baseline: the message parser over the same flowchart text (as the chat
// parses the message that holds the block), per character.
void BM_MarkdownParserOnTheFlowchartText(benchmark::State& state) {
  nolu::markdown::MarkdownParserOptions options;
  options.extensions = nolu::chatMarkdownExtensionSet();
  const nolu::markdown::MarkdownParser parser(options);
  const QString text = QStringLiteral("```mermaid\n") + flowchart2000() + QStringLiteral("```\n");
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(text));
  state.SetItemsProcessed(state.iterations() * text.size());  // per character
}
BENCHMARK(BM_MarkdownParserOnTheFlowchartText)->Unit(benchmark::kMillisecond)->Repetitions(5);

QString repeat(const char* head, const char* unit, int times, const char* tail = "") {
  QString s = QString::fromUtf8(head);
  const QString u = QString::fromUtf8(unit);
  while (s.size() < 100000 && times-- > 0) s += u;
  return s + QString::fromUtf8(tail);
}

// One hostile source per kind, each about 100,000 characters.
const std::vector<std::pair<const char*, QString>>& hostileSources() {
  static const std::vector<std::pair<const char*, QString>> sources = {
      {"flowchart chain", repeat("flowchart TD\n", "a -- ", 20000, "a")},
      {"flowchart bar labels", repeat("flowchart TD\n", "a -->|x| ", 12000, "a")},
      {"flowchart line breaks", repeat("flowchart TD\na[", "<br>", 25000, "]")},
      {"sequence groups", repeat("sequenceDiagram\nA->>B: m\n", "alt x\nelse\n", 9000)},
      {"state long name", repeat("stateDiagram\nx --> ", "a", 100000, " : label")},
      {"gantt chain",
       [] {
         QString s = QStringLiteral("gantt\nt0 :t0, 2024-01-01, 9d\n");
         for (int i = 1; s.size() < 100000; ++i) s += QStringLiteral("t :t%1, after t%2, 9d\n").arg(i).arg(i - 1);
         return s;
       }()},
      {"class spaces", repeat("classDiagram\nA", " ", 100000, "-- B")},
      {"er long name", repeat("erDiagram\n", "A", 100000, " ||--o{ B")},
      {"requirement dashes", repeat("requirementDiagram\nelement e\n}\na", "- ", 50000)},
      {"pie slices", repeat("pie\n", "\"a\" : 1\n", 12500)},
      {"mindmap wide", repeat("mindmap\nroot\n", "  n\n", 25000)},
      {"journey colons", repeat("journey\n", "a:", 50000, " 3: me")},
      {"git graph commits", repeat("gitGraph\n", "commit\n", 14000)},
      {"xy wide axis", repeat("xychart\n", "x-axis T -1e308 --> 1e308\n", 4000)},
      {"timeline colons", repeat("timeline\n", "a :", 33000)},
      {"quadrant label", repeat("quadrantChart\n", "p", 100000, ": [0.1, 0.2]")},
      {"sankey quotes", repeat("sankey\n\"", "\"\"", 50000, "\",b,1")},
      {"radar curves", repeat("radar\naxis a, b, c\n", "curve c{1, 2, 3}, ", 6000)},
      {"kanban cards", repeat("kanban\ncol\n", "  t[x]@{ a: b }\n", 6000)},
      {"treemap leaves", repeat("treemap\nroot\n", "  n: 1\n", 14000)},
      {"block items", repeat("block-beta\n", "a[\"x y\"] ", 11000)},
      {"packet fields", repeat("packet\n", "+1: f\n", 16000)},
  };
  return sources;
}

void BM_MermaidHostile(benchmark::State& state) {
  const auto& [name, text] = hostileSources()[size_t(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(nolu::parseMermaid(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_MermaidHostile)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The flowchart layout on 500 nodes and 800 edges (a fixed pseudo-random
// graph, mostly forward with a few back edges), with the crossings between
// box centres of the result as a counter; the baseline is Graphviz's dot on
// the same graph (the same box sizes and separations), in the same run.
struct BenchFlowchart {
  nolu::ChatMermaidParseResult parsed;
  const nolu::ChatMermaidFlowchart* chart = nullptr;
  nolu::LayeredGraph graph;  // boxes as our layout sizes them, edges by index
};

nolu::ChatMermaidFlowLayoutResult layOutBenchFlowchart(const nolu::ChatMermaidFlowchart& chart) {
  const nolu::ChatMermaidFlowLayout::Styles styles{QFont(), QFont(), QFont()};
  return nolu::ChatMermaidFlowLayoutConfig.layout(chart, styles, nolu::DiagramTextMeasurer::standard());
}

const BenchFlowchart& benchFlowchart() {
  static const BenchFlowchart made = [] {
    BenchFlowchart b;
    QString source = QStringLiteral("flowchart TD\n");
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 1; i < 500; ++i) source += QStringLiteral("n%1 --> n%2\n").arg(int(next() % quint32(i))).arg(i);
    for (int k = 0; k < 301; ++k) {
      const int a = int(next() % 500u), c = int(next() % 500u);
      if (a != c) source += QStringLiteral("n%1 --> n%2\n").arg(a).arg(c);
    }
    b.parsed = nolu::parseMermaid(source);
    b.chart = b.parsed.as<nolu::ChatMermaidFlowchart>();
    if (!b.chart) return b;
    const auto laidOut = layOutBenchFlowchart(*b.chart);
    QHash<QString, int> index;
    for (const auto& [id, box] : laidOut.nodeBoxes.boxes) {
      index.insert(id, int(b.graph.sizes.size()));
      b.graph.sizes.push_back(box.size());
    }
    for (const auto& e : b.chart->edges) b.graph.edges.push_back({index.value(e.from), index.value(e.to)});
    return b;
  }();
  return made;
}

void BM_FlowLayout500Nodes800Edges(benchmark::State& state) {
  const BenchFlowchart& b = benchFlowchart();
  if (!b.chart) {
    state.SkipWithError("the graph did not parse");
    return;
  }
  nolu::ChatMermaidFlowLayoutResult laidOut;
  for (auto _ : state) {
    laidOut = layOutBenchFlowchart(*b.chart);
    benchmark::DoNotOptimize(laidOut);
  }
  std::vector<QPointF> positions;
  for (const auto& entry : laidOut.nodeBoxes.boxes) positions.push_back(entry.second.topLeft());
  state.counters["crossings"] = double(nolu::countLayeredCrossings(b.graph, positions, 1));
  state.counters["edges"] = double(b.graph.edges.size());
}
BENCHMARK(BM_FlowLayout500Nodes800Edges)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The layered layout alone on the same boxes (before the flowchart's column
// alignment and spreading), to tell its crossings from those of the passes after it.
void BM_LayeredLayout500Nodes800Edges(benchmark::State& state) {
  const BenchFlowchart& b = benchFlowchart();
  if (!b.chart) {
    state.SkipWithError("the graph did not parse");
    return;
  }
  std::vector<QPointF> positions;
  for (auto _ : state) {
    positions = nolu::layOutLayeredGraph(b.graph, nolu::LayeredLayoutSettings{});
    benchmark::DoNotOptimize(positions);
  }
  state.counters["crossings"] = double(nolu::countLayeredCrossings(b.graph, positions, 1));
}
BENCHMARK(BM_LayeredLayout500Nodes800Edges)->Unit(benchmark::kMillisecond)->Repetitions(5);

#ifdef NOLU_HAVE_GRAPHVIZ
// dot lays the same boxes out top to bottom with our separations (points are
// our pixels), edges routed as it does by default.
void BM_DotLayout500Nodes800Edges(benchmark::State& state) {
  const BenchFlowchart& b = benchFlowchart();
  if (!b.chart) {
    state.SkipWithError("the graph did not parse");
    return;
  }
  const nolu::ChatMermaidFlowLayout& config = nolu::ChatMermaidFlowLayoutConfig;
  const std::string nodesep = std::to_string(config.nodeSeparation / 72.0);
  const std::string ranksep = std::to_string(config.levelSeparation / 72.0);
  GVC_t* gvc = gvContext();
  std::vector<QPointF> positions(b.graph.sizes.size());
  for (auto _ : state) {
    Agraph_t* g = agopen(const_cast<char*>("g"), Agdirected, nullptr);
    agattr(g, AGRAPH, const_cast<char*>("nodesep"), const_cast<char*>(nodesep.c_str()));
    agattr(g, AGRAPH, const_cast<char*>("ranksep"), const_cast<char*>(ranksep.c_str()));
    agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
    agattr(g, AGNODE, const_cast<char*>("fixedsize"), const_cast<char*>("true"));
    agattr(g, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
    agattr(g, AGNODE, const_cast<char*>("width"), const_cast<char*>("1"));
    agattr(g, AGNODE, const_cast<char*>("height"), const_cast<char*>("1"));
    std::vector<Agnode_t*> nodes;
    for (std::size_t i = 0; i < b.graph.sizes.size(); ++i) {
      Agnode_t* n = agnode(g, const_cast<char*>(std::to_string(i).c_str()), 1);
      agset(n, const_cast<char*>("width"), const_cast<char*>(std::to_string(b.graph.sizes[i].width() / 72).c_str()));
      agset(n, const_cast<char*>("height"), const_cast<char*>(std::to_string(b.graph.sizes[i].height() / 72).c_str()));
      nodes.push_back(n);
    }
    for (const auto& [from, to] : b.graph.edges)
      agedge(g, nodes[std::size_t(from)], nodes[std::size_t(to)], nullptr, 1);
    gvLayout(gvc, g, "dot");
    // Top-left corners with y down, as ours.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const QSizeF size = b.graph.sizes[i];
      positions[i] = QPointF(ND_coord(nodes[i]).x - size.width() / 2, -ND_coord(nodes[i]).y - size.height() / 2);
    }
    gvFreeLayout(gvc, g);
    agclose(g);
  }
  gvFreeContext(gvc);
  state.counters["crossings"] = double(nolu::countLayeredCrossings(b.graph, positions, 1));
  state.counters["edges"] = double(b.graph.edges.size());
}
BENCHMARK(BM_DotLayout500Nodes800Edges)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace
