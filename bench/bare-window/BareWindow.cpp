// The start-up benchmarks' Qt-only baseline: the same one-button window as
// the benchmark's own minimal window, in an executable linked to Qt alone.
// The benchmark's own executable loads every library of ours as well, so its
// window pays their loading and relocation; this one shows the floor that a
// plain Qt Quick program starts from.
#include "BareWindowScene.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  return nolu::bench::runBareWindowScene(app, "bare");
}
