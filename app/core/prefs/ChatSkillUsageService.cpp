/*
 * Keeps a most-recently-used list of skill names, read once at construction and written back whole
 * after each recorded use.
 */
#include "core/prefs/ChatSkillUsageService.h"

#include "core/platform/PreferenceStore.h"

namespace nolu {

ChatSkillUsageService::ChatSkillUsageService(PreferenceStore* store, QObject* parent)
    : QObject(parent), prefs_(store, QStringLiteral("skip skill usage persistence: ")) {
  if (PreferenceStore* s = prefs_.get()) {
    if (auto stored = s->getStringList(QString::fromLatin1(kKey))) recent_ = *stored;
  }
}

void ChatSkillUsageService::recordUsage(const QString& skillName) {
  if (skillName.isEmpty()) return;
  // Removed before it is prepended, so a, b, c becomes c, a, b when c is used.
  recent_.removeAll(skillName);
  recent_.prepend(skillName);
  // A new name on a full list makes 51 entries; the oldest drops off.
  if (recent_.size() > kMaxEntries) recent_.resize(kMaxEntries);
  if (PreferenceStore* s = prefs_.get()) s->setStringList(QString::fromLatin1(kKey), recent_);
}

}  // namespace nolu
