#pragma once

#include "math/MathRenderer.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <memory>

namespace nolu {

// What one display formula is typeset with.
struct MathBlockRequest {
  QString tex;
  double size = 16;
  QColor color = Qt::black;
  QFont textFont;
  QString key() const;
};

// Lays display formulas out on a worker thread, so a long body of formulas
// does not hold up the frame. A body asks for a formula, draws its
// placeholder while the answer is pending, and lays out again on `rendered`.
class MathBlockService : public QObject {
  Q_OBJECT
 public:
  explicit MathBlockService(math::MathRenderer& renderer, QObject* parent = nullptr);
  ~MathBlockService() override;

  // The process-wide service on MathRenderer::app().
  static MathBlockService& shared();

  // The typeset formula when it is ready; otherwise starts its layout (once
  // per key) and answers null.
  std::shared_ptr<const math::RenderedFormula> lookupOrRequest(const MathBlockRequest& request);
  math::MathRenderer& renderer() { return renderer_; }
  // Blocks until the worker is idle (tests and benchmarks).
  void waitForIdle();
  // Drops the formulas not started, waits for the one in hand and starts no
  // more: the renderer it writes to is a static that goes at exit.
  void shutdown();

 signals:
  // On the service's thread, once per finished request.
  void rendered(const QString& key);

 private:
  math::MathRenderer& renderer_;
  QThreadPool pool_;
  QSet<QString> inFlight_;
  bool stopped_ = false;
};

}  // namespace nolu
