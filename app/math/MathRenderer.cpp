/*
 * Turns formula source into a laid-out box or an error message, and keeps the results in a
 * least-recently-used cache. A request becomes one string key, which is looked up under the mutex;
 * on a miss the formula is parsed and laid out with the mutex released, then stored under a second
 * lock. The hash and the recency list describe the same entries, so they must change together
 * while the mutex is held.
 */
#include "math/MathRenderer.h"

#include "math/MathNode.h"

namespace nolu::math {

// A capacity of 0 becomes 1, so the latest result is still kept.
MathRenderer::MathRenderer(std::shared_ptr<const MathFont> font, size_t capacity)
    : font_(std::move(font)), capacity_(std::max<size_t>(1, capacity)) {}

MathRenderer& MathRenderer::app() {
  // Room for the formulas of many bodies on screen at once, each a few KB.
  static MathRenderer renderer(MathFont::system(), 2048);
  return renderer;
}

size_t MathRenderer::cachedCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(cache_.size());
}

QString MathRenderer::keyOf(const QString& source, MathStyle style, double size, const QColor& color,
                            const QFont& textFont) {
  // The source goes last, so a '|' inside it cannot shift the fields before it.
  return QString::number(static_cast<int>(style)) + '|' + QString::number(size) + '|' + QString::number(color.rgba()) +
         '|' + textFont.key() + '|' + source;
}

std::shared_ptr<const RenderedFormula> MathRenderer::cached(const QString& source, MathStyle style, double size,
                                                            const QColor& color, const QFont& textFont) const {
  const QString key = keyOf(source, style, size, color, textFont);
  std::lock_guard lock(mutex_);
  auto it = cache_.find(key);
  if (it == cache_.end()) return nullptr;
  // splice relinks the node without invalidating the iterator kept in the hash. The list is
  // mutable because even this const lookup counts as a use.
  order_.splice(order_.begin(), order_, it->second);
  return it->first;
}

std::shared_ptr<const RenderedFormula> MathRenderer::render(const QString& source, MathStyle style, double size,
                                                            const QColor& color, const QFont& textFont) {
  const QString key = keyOf(source, style, size, color, textFont);
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->first;
    }
  }
  // Nothing is locked here, so a slow layout does not hold up other threads. Error results are
  // cached too, and asking again for a broken formula does not parse it again.
  auto result = std::make_shared<RenderedFormula>();
  if (!font_) {
    result->error = QStringLiteral("No math font installed");
  } else {
    const ParsedFormula parsed = parseMath(source);
    if (!parsed.ok()) {
      result->error = parsed.error;
    } else {
      MathLayoutOptions options;
      options.fontSize = size;
      options.style = style;
      options.color = color;
      options.textFont = textFont;
      result->box = MathLayout(font_, options).layout(parsed);
    }
  }
  std::lock_guard lock(mutex_);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->first;  // another thread got there first
  order_.push_front(key);
  cache_.insert(key, {result, order_.begin()});
  // The hash entry goes first because its key is read from the list node that pop_back destroys.
  // Callers still holding an evicted result keep it alive through their shared_ptr.
  while (cache_.size() > static_cast<qsizetype>(capacity_)) {
    cache_.remove(order_.back());
    order_.pop_back();
  }
  return result;
}

}  // namespace nolu::math
