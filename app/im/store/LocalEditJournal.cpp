#include "im/store/LocalEditJournal.h"

#include <algorithm>

namespace nolu {

void LocalEditJournal::note(const QString& msgId, quint64 stamp) {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return;
  quint64& latest = latest_[id];
  latest = std::max(latest, stamp);
  noted_.emplace_back(id, stamp);
  while (noted_.size() > kRemembered) {
    const auto& [oldId, oldStamp] = noted_.front();
    const auto it = latest_.constFind(oldId);
    if (it != latest_.cend() && it.value() == oldStamp) latest_.erase(it);
    forgottenUpTo_ = std::max(forgottenUpTo_, oldStamp);
    noted_.pop_front();
  }
}

bool LocalEditJournal::changedAfter(const QString& msgId, quint64 mark) const {
  const auto it = latest_.constFind(msgId.trimmed());
  return it != latest_.cend() && it.value() > mark;
}

}  // namespace nolu
