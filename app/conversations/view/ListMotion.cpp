/*
 * Works out which rows should slide after a reorder, and from how far, by summing row heights to
 * get each row's top in the old and the new order. Heights come in through reportHeight; update()
 * then turns two key lists into offsets, raised tokens and settled rows for the view to read.
 * Heights reported before update() shape its distances, while later ones count only from the next
 * update.
 */
#include "conversations/view/ListMotion.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nolu {

bool ListMotion::reportHeight(const QString& key, double height) {
  const auto it = heights_.constFind(key);
  // The comparison is with the stored height, not the last report, so small steps add up: with 82
  // stored, 82.3 is ignored but 82.5 is stored. A first report is stored even if it equals the
  // default.
  if (it != heights_.cend() && std::abs(*it - height) < kMinDelta) return false;
  heights_.insert(key, height);
  return true;
}

double ListMotion::heightOf(const QString& key) const { return heights_.value(key, kDefaultRowHeight); }

namespace {

struct ListMotionPlace {
  int index = 0;
  double top = 0;
};

// Top and index of every candidate key present in the list.
QHash<QString, ListMotionPlace> listMotionPlaces(const QStringList& keys, const QSet<QString>& candidates,
                                                 const ListMotion& motion) {
  QHash<QString, ListMotionPlace> places;
  double top = 0;
  // Walks the whole list, since a candidate may sit far below the compared rows. With A measured
  // at 100 and B unmeasured, A, B, C get the tops 0, 100 and 182. A repeated key keeps its first
  // place, yet each occurrence adds its height.
  for (int i = 0; i < keys.size(); ++i) {
    const QString& key = keys.at(i);
    if (candidates.contains(key) && !places.contains(key)) places.insert(key, {i, top});
    top += motion.heightOf(key);
  }
  return places;
}

}  // namespace

void ListMotion::update(const QStringList& oldKeys, const QStringList& newKeys) {
  started_.clear();
  if (!oldKeys.isEmpty() && !newKeys.isEmpty()) {
    QSet<QString> candidates;
    // Candidates are the top rows of both lists together, so a row that drops from the top to far
    // below, or rises from there, is still compared.
    for (int i = 0; i < std::min<qsizetype>(kComparedRows, oldKeys.size()); ++i) candidates.insert(oldKeys.at(i));
    for (int i = 0; i < std::min<qsizetype>(kComparedRows, newKeys.size()); ++i) candidates.insert(newKeys.at(i));
    if (!candidates.isEmpty()) {
      const auto before = listMotionPlaces(oldKeys, candidates, *this);
      const auto after = listMotionPlaces(newKeys, candidates, *this);
      QSet<QString> settledNow;
      std::vector<std::pair<QString, double>> moved;
      QSet<QString> walked;
      for (const QString& key : newKeys) {
        if (!candidates.contains(key) || walked.contains(key)) continue;
        walked.insert(key);
        const auto from = before.constFind(key);
        const auto to = after.constFind(key);
        // A row found in only one of the lists has no distance to cover, so it appears or goes
        // without a slide.
        if (from == before.cend() || to == after.cend()) continue;
        if (from->index == 0 && to->index == 0) {
          settledNow.insert(key);
          continue;
        }
        // Old top minus new top: added to the new place, it puts the row back where it was. With
        // rows of 82, going from A, B, C to C, A, B gives C 164 and A and B -82 each.
        const double delta = from->top - to->top;
        if (std::abs(delta) < kMinDelta) continue;
        moved.emplace_back(key, delta);
      }
      // The longest moves win the limited slides; the stable sort keeps equal distances in the new
      // list's order.
      std::stable_sort(moved.begin(), moved.end(),
                       [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
      if (moved.size() > size_t(kMaxSlides)) moved.resize(kMaxSlides);
      QSet<QString> chosen;
      for (const auto& [key, delta] : moved) chosen.insert(key);
      // Candidates that do not slide now lose an offset left from an earlier update, but keep
      // their token, so nothing restarts for them.
      for (const QString& key : candidates)
        if (!chosen.contains(key)) offsets_.remove(key);
      for (const auto& [key, delta] : moved) {
        offsets_.insert(key, delta);
        // The token grows with every slide, so a row that gets the same offset twice in a row
        // still starts again.
        tokens_.insert(key, tokens_.value(key, 0) + 1);
        started_.insert(key);
      }
      for (const QString& key : candidates) settled_.remove(key);
      settled_.unite(settledNow);
    }
  }
  // Only rows of the new list keep anything: a row that comes back starts
  // afresh.
  const QSet<QString> present(newKeys.cbegin(), newKeys.cend());
  const auto prune = [&present](auto& map) {
    for (auto it = map.begin(); it != map.end();) it = present.contains(it.key()) ? std::next(it) : map.erase(it);
  };
  // Done last because the old order's tops above need the heights of rows that are now leaving.
  // With an empty new list this clears everything.
  prune(heights_);
  prune(offsets_);
  prune(tokens_);
  for (auto it = settled_.begin(); it != settled_.end();)
    it = present.contains(*it) ? std::next(it) : settled_.erase(it);
}

}  // namespace nolu
