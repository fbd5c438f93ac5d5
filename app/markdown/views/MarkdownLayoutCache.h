#pragma once

#include "markdown/views/MarkdownBodyLayout.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <list>
#include <optional>
#include <unordered_map>

namespace nolu {

// Everything besides the render result and the width that a body's layout
// is made from. `generation` counts the application's theme and font
// changes: a layout made before one is never handed out after it.
struct MarkdownLayoutStyle {
  QColor textColor;
  QColor accent;
  QColor headerBackground;
  qreal textScale = 1;
  bool agentSender = false;
  ChatMarkdownRenderMode mode = ChatMarkdownRenderMode::fallbackPlainText;
  // The translated texts a layout may show (a drawing too large to draw):
  // another language is another style.
  QString texts;
  quint64 generation = 0;
  friend bool operator==(const MarkdownLayoutStyle&, const MarkdownLayoutStyle&) = default;
};

// Whether two render results lay out alike: the same result, or one made
// again from the same text into an equal tree.
bool sameMarkdownRender(const ChatMarkdownRenderResultPtr& a, const ChatMarkdownRenderResultPtr& b);

// Laid-out bodies that left their view (a list row reused for another
// message, a row destroyed), so that a row showing that body again takes it
// instead of laying it out again. One per set of view services (a chat's,
// gone with it; their card kinds and media rules are the same for all its
// entries). An entry is moved out when taken (a layout
// holds the scroll offsets and busy marks of one view) and matches only the
// same render (so an edited or streamed text misses), the same style and,
// when asked, the same width. Bounded by entries and by the characters laid
// out; the least recently stored go first.
class MarkdownLayoutCache : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaxEntries = 2048;
  static constexpr qsizetype kMaxCost = 300000;  // characters of plain text plus a share per piece
  // Longer bodies are laid out again rather than held.
  static constexpr qsizetype kMaxBodyChars = 20000;

  struct Entry {
    ChatMarkdownRenderResultPtr result;
    MarkdownLayoutStyle style;
    qreal width = 0;  // the view's width when laid out (0: its natural width)
    MarkdownBodyLayout layout;
  };

  // Cleared when the theme or the application font changes.
  explicit MarkdownLayoutCache(std::size_t maxEntries = kMaxEntries, qsizetype maxCost = kMaxCost,
                               QObject* parent = nullptr);

  quint64 generation() const { return generation_; }
  // New bounds (0 entries: nothing is held); what is over them goes.
  void setBounds(std::size_t maxEntries, qsizetype maxCost);
  // Whether a layout can be held: complete (nothing waits for the
  // highlighter, the formula worker or the shaping steps), without drawings
  // (their zoom is the view's) and not too long. A picture not measured yet
  // keeps its placeholder; the taker checks it is still unmeasured.
  static bool cacheable(const MarkdownBodyLayout& layout);
  // Stores an entry (its boxes scrolled back to their start); an entry of
  // an older generation or an uncacheable layout is dropped.
  void put(Entry entry);
  // Takes the entry for `result` in `style`: at `width` when given, else
  // the one stored last at any width.
  std::optional<Entry> take(const ChatMarkdownRenderResultPtr& result, const MarkdownLayoutStyle& style,
                            std::optional<qreal> width);
  // Drops every entry and starts a new generation.
  void invalidate();
  // The widest line of a plain text at a pixel size of the application's
  // font, as a bubble's measure found it (its hug width): -1 when not known
  // in this generation. Bounded; it goes with the layouts.
  qreal measuredWidth(const QString& text, int pixelSize) const;
  void rememberMeasuredWidth(const QString& text, int pixelSize, qreal width);
  static constexpr int kMaxMeasures = 4096;
  std::size_t size() const { return order_.size(); }
  // Takes that found a layout and that did not, since the start.
  int hits() const { return hits_; }
  int misses() const { return misses_; }
  qsizetype cost() const { return cost_; }

 protected:
  // The application's font changed.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Stored {
    Entry entry;
    QString text;  // the render's normalised text, the index's key
    qsizetype cost = 0;
    quint64 stored = 0;  // the order of storing
  };
  using Order = std::list<Stored>;
  void drop(Order::iterator it);
  std::size_t maxEntries_;
  qsizetype maxCost_;
  quint64 generation_ = 1;
  qsizetype cost_ = 0;
  quint64 stores_ = 0;
  int hits_ = 0;
  int misses_ = 0;
  Order order_;  // oldest first
  std::unordered_multimap<QString, Order::iterator> byText_;
  QHash<std::pair<QString, int>, qreal> measures_;
};

}  // namespace nolu
