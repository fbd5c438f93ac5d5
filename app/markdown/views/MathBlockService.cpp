#include "markdown/views/MathBlockService.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace nolu {

QString MathBlockRequest::key() const {
  return math::MathRenderer::keyOf(tex, math::MathStyle::Display, size, color, textFont);
}

MathBlockService::MathBlockService(math::MathRenderer& renderer, QObject* parent)
    : QObject(parent), renderer_(renderer) {
  // One worker: formulas are short jobs, and the order of a body's blocks is
  // the order they are wanted in.
  pool_.setMaxThreadCount(1);
}

MathBlockService::~MathBlockService() { shutdown(); }

MathBlockService& MathBlockService::shared() {
  static MathBlockService* service = [] {
    auto* s = new MathBlockService(math::MathRenderer::app());
    // Before the application goes: a formula in hand must not write into the
    // renderer after static destruction has begun.
    qAddPostRoutine([] { MathBlockService::shared().shutdown(); });
    return s;
  }();
  return *service;
}

void MathBlockService::shutdown() {
  stopped_ = true;
  pool_.clear();
  pool_.waitForDone();
}

std::shared_ptr<const math::RenderedFormula> MathBlockService::lookupOrRequest(const MathBlockRequest& request) {
  if (auto done =
          renderer_.cached(request.tex, math::MathStyle::Display, request.size, request.color, request.textFont)) {
    return done;
  }
  if (stopped_) return nullptr;
  const QString key = request.key();
  if (inFlight_.contains(key)) return nullptr;
  inFlight_.insert(key);
  // The destructor waits for the worker, and a queued call to a destroyed
  // context is dropped, so `this` is safe on both sides.
  pool_.start([this, request, key] {
    renderer_.render(request.tex, math::MathStyle::Display, request.size, request.color, request.textFont);
    QMetaObject::invokeMethod(
        this,
        [this, key] {
          inFlight_.remove(key);
          emit rendered(key);
        },
        Qt::QueuedConnection);
  });
  return nullptr;
}

void MathBlockService::waitForIdle() { pool_.waitForDone(); }

}  // namespace nolu
