#include "core/memory/RenderWorkers.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace nolu {

QThreadPool& renderWorkers() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(kRenderWorkerThreads);
    // A render in hand reads the pipeline's and the cache's statics.
    qAddPostRoutine([] { renderWorkers().waitForDone(); });
    return p;
  }();
  return *pool;
}

}  // namespace nolu
