#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// The bookkeeping behind rows that slide to their new place when the list's
// order changes: each row's measured height, the start offset and token of
// its latest slide, and the rows that must stop sliding at once. Rows are
// known by their list key. The view only reads these values; a row starts a
// slide when its token changes.
class ListMotion {
 public:
  static constexpr double kDefaultRowHeight = 82;
  // Only the top of each list is compared and only a few rows slide per
  // change, so a long list never starts hundreds of animations.
  static constexpr int kComparedRows = 80;
  static constexpr int kMaxSlides = 12;
  static constexpr double kMinDelta = 0.5;

  // A size report: true when it changed the stored height (reports within
  // 0.5 of it change nothing).
  bool reportHeight(const QString& key, double height);
  // The measured height, else the default.
  double heightOf(const QString& key) const;
  bool hasMeasuredHeight(const QString& key) const { return heights_.contains(key); }

  // A new order of rows (old keys -> new keys).
  void update(const QStringList& oldKeys, const QStringList& newKeys);

  double offsetOf(const QString& key) const { return offsets_.value(key, 0.0); }
  int tokenOf(const QString& key) const { return tokens_.value(key, 0); }
  bool isSettled(const QString& key) const { return settled_.contains(key); }
  // Keys whose token the last update raised.
  const QSet<QString>& startedByLastUpdate() const { return started_; }

 private:
  QHash<QString, double> heights_;
  QHash<QString, double> offsets_;
  QHash<QString, int> tokens_;
  QSet<QString> settled_;
  QSet<QString> started_;
};

}  // namespace nolu
