// Scrolling a chat of the demo agent's 20 diagram messages (one of each
// kind, each drawn in its message body) from the end to the start and back
// under the software renderer, against the same scroll through 20 plain-text
// rows of a diagram message's height in a bare ListView, same window and run. Each step moves the
// list by 240 px and waits for the presented frame. Printed per run and
// pass: frames per second, the median and the slowest frame with the main
// thread's CPU time. Target: no frame of the second pass (caches warm) over
// 50 ms; judged by the median over the runs.
#include "ChatScrollStage.h"
#include "DevDemoDiagramKinds.h"
#include "chat/ChatScrollSurface.h"
#include "im/store/LocalDb.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <functional>

using namespace nolu;

namespace diagram_scroll_bench {

using namespace chat_scroll_bench;

constexpr int kRuns = 5;
constexpr double kStepPx = 240;
const QString kSession = QStringLiteral("s-diagram-bench");
const QString kUser = QStringLiteral("u1");

QStringList diagramMessages() { return dev::DevDemoDiagramKinds::messages(); }

void fillStore(LocalDb& db) {
  std::vector<Json> rows;
  const QStringList texts = diagramMessages();
  for (int i = 0; i < int(texts.size()); ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(2000000 + i)},
                        {"session_id", kSession.toStdString()},
                        {"sender_id", "u2"},
                        {"sender_type", 2},
                        {"msg_type", 1},
                        {"content", texts[i].toStdString()},
                        {"created_at", 1700000000000LL + i * 1000LL}});
  }
  QCoro::waitFor(db.batchInsertMessages(rows));
}

void BM_DiagramChatScroll(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  fillStore(db);
  const int count = int(diagramMessages().size());
  QStringList plain;
  for (int i = 0; i < count; ++i) plain << QStringLiteral("message %1 with some ordinary chat text in it").arg(i);
  for (auto _ : state) {
    std::vector<double> ratios, slowestSecond, slowestSecondCpu;
    for (int run = 1; run <= kRuns; ++run) {
      std::vector<Pass> chat;
      {
        StoreChat open(db, kSession, kUser, kChatQml);
        chat = ChatScroll{open, kStepPx}.legs({Toward::start, Toward::end, Toward::start});
      }
      Pass bareFirst, bareSecond;
      {
        // Rows as high as a diagram message, so both lists scroll as far.
        BareList bare(plain, 320, kStepPx, Toward::end);
        bareFirst = bare.legs({Toward::start})[0];
        bare.stage.settle();
        bare.scroll.toEnd();
        bareSecond = bare.legs({Toward::start})[0];
      }
      const Pass& chatFirst = chat[0];
      const Pass chatSecond = joined(chat[1], chat[2]);
      reportPass("diagram-scroll chat", run, "first pass (end to start)", chatFirst);
      reportPass("diagram-scroll chat", run, "second pass, both legs", chatSecond);
      reportPass("diagram-scroll bare", run, "first pass (end to start)", bareFirst);
      reportPass("diagram-scroll bare", run, "second pass (end to start)", bareSecond);
      ratios.push_back(median(chatSecond.frames) / std::max(0.001, median(bareSecond.frames)));
      slowestSecond.push_back(slowest(chatSecond));
      slowestSecondCpu.push_back(slowestCpu(chatSecond));
    }
    std::printf(
        "diagram-scroll median slowest second-pass frame %.2f ms (target <= 50); median of the most CPU time in one "
        "second-pass frame %.2f ms; median second-pass frame against the bare list %.2f x\n",
        median(slowestSecond), median(slowestSecondCpu), median(ratios));
    state.counters["slowest_second_ms"] = median(slowestSecond);
    state.counters["slowest_second_cpu_ms"] = median(slowestSecondCpu);
    state.counters["ratio"] = median(ratios);
  }
}
BENCHMARK(BM_DiagramChatScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace diagram_scroll_bench

// Opening a chat whose first page holds nine heavy diagrams of different
// kinds (5,000 to 11,800 characters each, every one drawn: within the canvas
// cap) and scrolling it to the
// start and back, against the same chat with the diagrams' sources as plain
// code blocks, same window and run. The stall probe reports the longest the
// UI thread's event loop went without a turn over the whole run, and the
// most CPU time the thread spent inside one such gap. Target: the longest
// stall with the diagrams within 50 ms; judged by the median over the runs.
namespace heavy_diagram_bench {

using namespace chat_scroll_bench;

const QString kSession = QStringLiteral("s-heavy-diagrams");
const QString kCodeSession = QStringLiteral("s-heavy-code");
const QString kUser = QStringLiteral("u1");
constexpr int kRuns = 5;
constexpr qsizetype kMaxChars = 11800;  // under the longest source a body draws

// `head` and then lines while the text stays within `limit` characters.
QString upTo(QString head, const std::function<QString(int)>& line, qsizetype limit = kMaxChars) {
  for (int i = 0;; ++i) {
    const QString next = line(i);
    if (head.size() + next.size() > limit) return head;
    head += next;
  }
}

QStringList heavyDiagrams() {
  QStringList out;
  // Sankey flows between four columns of twenty.
  out << upTo(QStringLiteral("sankey-beta\n"), [](int i) {
    return QStringLiteral("Stage %1 source %2,Stage %3 target %4,%5\n")
        .arg(i % 3)
        .arg(i % 20)
        .arg(i % 3 + 1)
        .arg((i * 7) % 20)
        .arg(5 + i % 17);
  });
  // Dense ER: entities linked across the grid, each relation labelled.
  out << upTo(QStringLiteral("erDiagram\n"), [](int i) {
    return QStringLiteral("  ENTITY_%1 ||--o{ ENTITY_%2 : \"links %3\"\n").arg(i % 48).arg((i * 13 + 5) % 48).arg(i);
  });
  // Dense classes with members and relations.
  out << upTo(QStringLiteral("classDiagram\n"), [](int i) {
    if (i < 40) return QStringLiteral("  class Type%1 {\n    +String name%1\n    +run%1() void\n  }\n").arg(i);
    return QStringLiteral("  Type%1 --> Type%2\n").arg(i % 40).arg((i * 11 + 3) % 40);
  });
  // A block grid with links across it.
  out << upTo(QStringLiteral("block-beta\n  columns 6\n"), [](int i) {
    if (i < 90) return QStringLiteral("  b%1[\"Block number %1\"]\n").arg(i);
    return QStringLiteral("  b%1 --> b%2\n").arg(i % 90).arg((i * 17 + 7) % 90);
  });
  // A flowchart of 60 subgraphs, nested three deep, linked across.
  {
    QString f = QStringLiteral("flowchart TD\n");
    for (int g = 0; g < 20; ++g) {
      f += QStringLiteral("subgraph o%1 [Area %1]\n subgraph m%1 [Team %1]\n  subgraph i%1 [Service %1]\n").arg(g);
      f += QStringLiteral("   n%1a[Node %1 A] --> n%1b[Node %1 B]\n  end\n  n%1c[Node %1 C]\n end\nend\n").arg(g);
    }
    f = upTo(
        f,
        [](int i) {
          return QStringLiteral("n%1b --> n%2a\nn%1c -.-> n%3b\n")
              .arg(i % 20)
              .arg((i * 7 + 1) % 20)
              .arg((i * 3 + 2) % 20);
        },
        5000);
    out << f;
  }
  out << upTo(QStringLiteral("stateDiagram-v2\n  [*] --> S0\n"),
              [](int i) { return QStringLiteral("  S%1 --> S%2 : go %3\n").arg(i % 70).arg((i * 3 + 1) % 70).arg(i); });
  out << upTo(
      QStringLiteral("sequenceDiagram\n  participant A\n  participant B\n  participant C\n"),
      [](int i) {
        if (i % 40 == 0) return QStringLiteral("  loop round %1\n  A->>B: start %1\n  end\n").arg(i);
        return QStringLiteral("  %1->>%2: message number %3\n")
            .arg(QChar(u'A' + i % 3))
            .arg(QChar(u'A' + (i + 1) % 3))
            .arg(i);
      },
      8000);
  out << upTo(
      QStringLiteral("gitGraph\n  commit\n"),
      [](int i) {
        const int b = i % 6;
        if (i < 6) return QStringLiteral("  branch f%1\n  commit\n").arg(i);
        return QStringLiteral("  checkout f%1\n  commit id: \"c%2\"\n").arg(b).arg(i);
      },
      8000);
  out << upTo(
      QStringLiteral("mindmap\n  root((Plan))\n"),
      [](int i) {
        return i % 8 == 0 ? QStringLiteral("    Topic %1\n").arg(i) : QStringLiteral("      Idea %1 under it\n").arg(i);
      },
      7000);
  return out;
}

void fill(LocalDb& db, const QString& session, bool asDiagrams) {
  std::vector<Json> rows;
  const QStringList sources = heavyDiagrams();
  for (int i = 0; i < int(sources.size()); ++i) {
    const QString text = QStringLiteral("Diagram %1:\n\n```%2\n%3```\n")
                             .arg(i)
                             .arg(asDiagrams ? QStringLiteral("mermaid") : QStringLiteral("text"))
                             .arg(sources[i]);
    rows.push_back(Json{{"msg_id", std::to_string((asDiagrams ? 3000000 : 4000000) + i)},
                        {"session_id", session.toStdString()},
                        {"sender_id", "u2"},
                        {"sender_type", 2},
                        {"msg_type", 1},
                        {"content", text.toStdString()},
                        {"created_at", 1700000000000LL + i * 1000LL}});
  }
  QCoro::waitFor(db.batchInsertMessages(rows));
}

struct Run {
  double stallMs = 0;
  double stallCpuMs = 0;
  double slowestFrameMs = 0;
};

Run openAndScroll(LocalDb& db, const QString& session) {
  bench::StallProbe probe;
  probe.start();
  Run run;
  {
    StoreChat open(db, session, kUser, kChatQml);
    // The drawings come from the workers meanwhile: frames as they arrive.
    for (int i = 0; i < 60; ++i) open.stage.frame();
    const std::vector<Pass> legs = ChatScroll{open, kStepPx}.legs({Toward::start, Toward::end}, false);
    run.slowestFrameMs = std::max(slowest(legs[0]), slowest(legs[1]));
  }
  run.stallMs = probe.stopMs();
  run.stallCpuMs = probe.longestCpuMs();
  return run;
}

void BM_HeavyDiagramChatStall(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  fill(db, kSession, true);
  fill(db, kCodeSession, false);
  for (auto _ : state) {
    std::vector<double> stalls, codeStalls, cpu;
    for (int run = 1; run <= kRuns; ++run) {
      const Run diagrams = openAndScroll(db, kSession);
      const Run code = openAndScroll(db, kCodeSession);
      std::printf(
          "heavy-diagrams run %d: diagrams longest stall %.1f ms (most CPU in one %.1f ms, slowest frame %.1f ms); "
          "code blocks longest stall %.1f ms (most CPU in one %.1f ms, slowest frame %.1f ms)\n",
          run, diagrams.stallMs, diagrams.stallCpuMs, diagrams.slowestFrameMs, code.stallMs, code.stallCpuMs,
          code.slowestFrameMs);
      stalls.push_back(diagrams.stallMs);
      cpu.push_back(diagrams.stallCpuMs);
      codeStalls.push_back(code.stallMs);
    }
    std::printf("heavy-diagrams median longest stall %.1f ms (target <= 50), its CPU %.1f ms; code blocks %.1f ms\n",
                median(stalls), median(cpu), median(codeStalls));
    state.counters["stall_ms"] = median(stalls);
    state.counters["stall_cpu_ms"] = median(cpu);
    state.counters["code_stall_ms"] = median(codeStalls);
  }
}
BENCHMARK(BM_HeavyDiagramChatStall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace heavy_diagram_bench
