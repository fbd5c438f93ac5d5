#pragma once

#include "core/prefs/PreferenceAccess.h"

#include <QObject>

namespace nolu {

class PreferenceStore;

// Whether the agents' thinking blocks start collapsed; stored as a boolean
// under "chat_thinking_collapsed".
class ChatThinkingCollapseService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
 public:
  static constexpr const char* kKey = "chat_thinking_collapsed";

  explicit ChatThinkingCollapseService(PreferenceStore* store, QObject* parent = nullptr);

  bool collapsed() const { return collapsed_; }
  // Sets the flag and, when it changed, stores it.
  Q_INVOKABLE void setCollapsed(bool collapsed);
  Q_INVOKABLE void toggle() { setCollapsed(!collapsed_); }

 Q_SIGNALS:
  void collapsedChanged();

 private:
  PreferenceAccess prefs_;
  bool collapsed_ = false;
};

}  // namespace nolu
