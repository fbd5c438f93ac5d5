#pragma once

#include "core/prefs/PreferenceAccess.h"

#include <QObject>
#include <QStringList>

namespace nolu {

class PreferenceStore;

// The skills used most recently, newest first, no duplicates, at most 50;
// stored whole as a list of strings under "chat_skill_recent_used". Skill
// pickers read it to order skills by recent use.
class ChatSkillUsageService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kKey = "chat_skill_recent_used";
  static constexpr int kMaxEntries = 50;

  explicit ChatSkillUsageService(PreferenceStore* store, QObject* parent = nullptr);

  const QStringList& recentSkills() const { return recent_; }
  // Moves the skill to the front (ignores an empty name) and stores the list.
  Q_INVOKABLE void recordUsage(const QString& skillName);

 private:
  PreferenceAccess prefs_;
  QStringList recent_;
};

}  // namespace nolu
