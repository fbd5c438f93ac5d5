/*
 * Keeps the newest stamp of each prefixed key in a hash, next to a bounded queue of notes by which
 * old keys are dropped.
 */
#include "im/store/LocalEditJournal.h"

#include <algorithm>

namespace nolu {

void LocalEditJournal::noteKey(const QString& kind, const QString& rawId, quint64 stamp) {
  const QString trimmed = rawId.trimmed();
  if (trimmed.isEmpty()) return;
  const QString id = kind + trimmed;
  quint64& latest = latest_[id];
  latest = std::max(latest, stamp);
  noted_.emplace_back(id, stamp);
  while (noted_.size() > kRemembered) {
    const auto& [oldId, oldStamp] = noted_.front();
    const auto it = latest_.constFind(oldId);
    // A key noted again holds a larger stamp, so dropping its older note must not erase it.
    if (it != latest_.cend() && it.value() == oldStamp) latest_.erase(it);
    forgottenUpTo_ = std::max(forgottenUpTo_, oldStamp);
    noted_.pop_front();
  }
}

bool LocalEditJournal::after(const QString& kind, const QString& id, quint64 mark) const {
  const auto it = latest_.constFind(kind + id.trimmed());
  return it != latest_.cend() && it.value() > mark;
}

}  // namespace nolu
