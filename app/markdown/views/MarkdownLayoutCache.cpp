/*
 * Holds finished body layouts between views: a list in storing order owns the entries, and a
 * multimap from normalised text to list iterators finds them, narrowed by a deep comparison of
 * render results. put() and take() move whole entries in and out, and drop() keeps list, index and
 * running cost in step when a single entry goes. A theme or font change empties everything and
 * raises the generation, so a style stamped with an older generation() is turned away by both
 * calls.
 */
#include "markdown/views/MarkdownLayoutCache.h"

#include "core/theme/AppTheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace nolu {
namespace {

// A mixed pair, one side holding JSON and the other typed entries, is compared through toJson().
// Entries are compared in order, so the same ones in another order count as different, which costs
// a cache miss.
bool markdownLayoutSameAttrs(const ChatMarkdownAttrs& a, const ChatMarkdownAttrs& b) {
  if (a.json() && b.json()) return *a.json() == *b.json();
  if (a.json() || b.json()) return a.toJson() == b.toJson();
  const auto& x = a.entries();
  const auto& y = b.entries();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& e, const auto& f) {
    return e.key == f.key && e.kind == f.kind && e.boolean == f.boolean && e.integer == f.integer && e.text == f.text;
  });
}

bool markdownLayoutSameNode(const ChatMarkdownNode& a, const ChatMarkdownNode& b) {
  if (a.type != b.type || a.normalized != b.normalized || a.fallbackReason != b.fallbackReason ||
      a.children.size() != b.children.size() || a.sourceRange.has_value() != b.sourceRange.has_value())
    return false;
  if (a.sourceRange && (a.sourceRange->start != b.sourceRange->start || a.sourceRange->end != b.sourceRange->end))
    return false;
  if (!markdownLayoutSameAttrs(a.attrs, b.attrs)) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!markdownLayoutSameNode(a.children[i], b.children[i])) return false;
  return true;
}

// What one entry weighs against the bound: its text, and a share for each
// laid-out piece (its shaped glyphs) and drawn mark.
qsizetype markdownLayoutCost(const MarkdownBodyLayout& layout) {
  // A body of 200 characters with 3 pieces and 2 decorations weighs 200 + 192 + 32 = 424.
  return layout.plainText().size() + 64 * qsizetype(layout.pieces().size()) +
         16 * qsizetype(layout.decorations().size());
}

}  // namespace

bool sameMarkdownRender(const ChatMarkdownRenderResultPtr& a, const ChatMarkdownRenderResultPtr& b) {
  // Two nulls are equal too; past the next line both pointers can be dereferenced.
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->shouldUseMarkdown != b->shouldUseMarkdown || a->normalizedText != b->normalizedText ||
      a->originalText != b->originalText || a->document.has_value() != b->document.has_value() ||
      a->semantics.has_value() != b->semantics.has_value())
    return false;
  if (a->semantics && a->semantics->features != b->semantics->features) return false;
  return !a->document || markdownLayoutSameNode(*a->document, *b->document);
}

bool MarkdownLayoutCache::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object also sees events sent to other objects, so the check of
  // `watched` keeps one font change from clearing the cache once per receiver.
  if (event->type() == QEvent::ApplicationFontChange && watched == QCoreApplication::instance()) invalidate();
  return QObject::eventFilter(watched, event);
}

MarkdownLayoutCache::MarkdownLayoutCache(std::size_t maxEntries, qsizetype maxCost, QObject* parent)
    : QObject(parent), maxEntries_(maxEntries), maxCost_(maxCost) {
  connect(&AppThemeState::instance(), &AppThemeState::changed, this, &MarkdownLayoutCache::invalidate);
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

void MarkdownLayoutCache::setBounds(std::size_t maxEntries, qsizetype maxCost) {
  maxEntries_ = maxEntries;
  maxCost_ = maxCost;
  while (!order_.empty() && (order_.size() > maxEntries_ || cost_ > maxCost_)) drop(order_.begin());
}

bool MarkdownLayoutCache::cacheable(const MarkdownBodyLayout& layout) {
  if (layout.hasPendingShapes() || !layout.pendingHighlights().isEmpty() || !layout.pendingMath().isEmpty() ||
      !layout.diagramBlocks().empty() || layout.plainText().size() > kMaxBodyChars)
    return false;
  // A picture not measured yet keeps its placeholder: such a body is held,
  // and the view that takes it checks the picture is still unmeasured.
  return true;
}

void MarkdownLayoutCache::put(Entry entry) {
  if (!entry.result || entry.style.generation != generation_ || !cacheable(entry.layout) || maxEntries_ == 0) return;
  // A body taken again starts as a fresh layout would: unscrolled, no
  // export under way.
  for (auto& box : entry.layout.boxes()) box.x = box.y = 0;
  for (int i = 0; i < int(entry.layout.mathBlocks().size()); ++i) entry.layout.setMathBlockBusy(i, false);
  for (int i = 0; i < int(entry.layout.tableBlocks().size()); ++i) entry.layout.setTableBlockBusy(i, false);
  const qsizetype cost = markdownLayoutCost(entry.layout);
  // Heavier than the whole bound: storing it would push out every other entry and then itself.
  if (cost > maxCost_) return;
  // Copied before the entry is moved into the list, as the key that drop() later looks up.
  const QString text = entry.result->normalizedText;
  // One entry per render, style and width: the newer replaces the older.
  for (auto [it, end] = byText_.equal_range(text); it != end; ++it) {
    const Entry& old = it->second->entry;
    if (old.width == entry.width && old.style == entry.style && sameMarkdownRender(old.result, entry.result)) {
      // This erases the index element `it` stands on, so the loop must end here; at most one entry
      // can match, since each put() replaces its equal.
      drop(it->second);
      break;
    }
  }
  order_.push_back(Stored{std::move(entry), text, cost, ++stores_});
  // List iterators stay valid while other entries come and go, so the index can hold them.
  byText_.emplace(text, std::prev(order_.end()));
  // The new entry stands last and fits the bounds by itself, so the loop below stops before
  // reaching it.
  cost_ += cost;
  while (!order_.empty() && (order_.size() > maxEntries_ || cost_ > maxCost_)) drop(order_.begin());
}

std::optional<MarkdownLayoutCache::Entry> MarkdownLayoutCache::take(const ChatMarkdownRenderResultPtr& result,
                                                                    const MarkdownLayoutStyle& style,
                                                                    std::optional<qreal> width) {
  if (!result || style.generation != generation_) return std::nullopt;
  std::optional<Order::iterator> found;
  for (auto [it, end] = byText_.equal_range(result->normalizedText); it != end; ++it) {
    const Entry& e = it->second->entry;
    if (!(e.style == style) || (width && e.width != *width) || !sameMarkdownRender(e.result, result)) continue;
    // Entries under one text come in no useful order, so the highest store number picks the
    // latest.
    if (!found || (*found)->stored < it->second->stored) found = it->second;
  }
  if (!found) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  // Only the entry is moved from; the text and cost that drop() reads are separate fields and
  // still whole.
  Entry out = std::move((*found)->entry);
  drop(*found);
  return out;
}

void MarkdownLayoutCache::drop(Order::iterator it) {
  // Entries of other widths or styles may share the text, so the iterator itself is compared. The
  // index goes first, because it->text lives in the list node erased below.
  for (auto [at, end] = byText_.equal_range(it->text); at != end; ++at) {
    if (at->second == it) {
      byText_.erase(at);
      break;
    }
  }
  cost_ -= it->cost;
  order_.erase(it);
}

void MarkdownLayoutCache::invalidate() {
  // Layouts that views still hold carry the old number, so put() refuses them later.
  ++generation_;
  byText_.clear();
  order_.clear();
  cost_ = 0;
  measures_.clear();
}

qreal MarkdownLayoutCache::measuredWidth(const QString& text, int pixelSize) const {
  return measures_.value({text, pixelSize}, -1);
}

void MarkdownLayoutCache::rememberMeasuredWidth(const QString& text, int pixelSize, qreal width) {
  // A measure not laid out yet (its item incomplete) reads 0: not kept.
  if (text.isEmpty() || pixelSize <= 0 || width <= 0 || maxEntries_ == 0) return;
  // When full, a new key empties the whole table instead of evicting one measure; updating a known
  // key leaves the rest alone.
  if (measures_.size() >= kMaxMeasures && !measures_.contains({text, pixelSize})) measures_.clear();
  measures_.insert({text, pixelSize}, width);
}

}  // namespace nolu
