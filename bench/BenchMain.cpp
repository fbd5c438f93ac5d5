// Benchmarks of the hot paths. Run with `make bench`; figures are comparable run against run.
#include "BenchBackEndProcess.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
  // A bench's development back end, started by the bench as a process of its own.
  if (int code = 0; nolu::bench::runAsBackEnd(argc, argv, code)) return code;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
