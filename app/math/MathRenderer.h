#pragma once

#include "math/MathBox.h"
#include "math/MathFont.h"
#include "math/MathLayout.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <list>
#include <memory>
#include <mutex>

namespace nolu::math {

// A typeset formula, or the reason it could not be typeset.
struct RenderedFormula {
  MathBox box;
  QString error;  // empty when typeset
  bool ok() const { return error.isEmpty(); }
};

// Parses and lays out formulas, keeping the last results per (source, style,
// size, colour). Thread-safe: blocks lay out off the UI thread.
class MathRenderer {
 public:
  explicit MathRenderer(std::shared_ptr<const MathFont> font, size_t capacity = 512);

  // The process-wide renderer on the installed math font (null font: every
  // formula answers an error and the views show the source).
  static MathRenderer& app();

  std::shared_ptr<const RenderedFormula> render(const QString& source, MathStyle style, double size,
                                                const QColor& color = Qt::black, const QFont& textFont = {});
  // The cached result, without laying anything out (null when not cached).
  std::shared_ptr<const RenderedFormula> cached(const QString& source, MathStyle style, double size,
                                                const QColor& color = Qt::black, const QFont& textFont = {}) const;
  // The cache key of a request: equal keys give the same result.
  static QString keyOf(const QString& source, MathStyle style, double size, const QColor& color, const QFont& textFont);
  std::shared_ptr<const MathFont> font() const { return font_; }
  size_t cachedCount() const;

 private:
  std::shared_ptr<const MathFont> font_;
  size_t capacity_;
  mutable std::mutex mutex_;
  mutable std::list<QString> order_;  // most recent first
  QHash<QString, std::pair<std::shared_ptr<const RenderedFormula>, std::list<QString>::iterator>> cache_;
};

}  // namespace nolu::math
