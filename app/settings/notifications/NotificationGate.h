#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

namespace nolu {

class NotificationPrefsService;

// What the desktop notifications ask before they show one: whether the
// user still wants to hear of this chat (its notifications are on) and of
// this kind of agent event (its preference is on). Registered by the
// composition; the desktop notification service calls it.
class NotificationGate : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    // The chat's notifications are off (the session is muted).
    Callback<bool(const QString& sessionId)> isSessionMuted;
    Ref<NotificationPrefsService> prefs;
  };

  explicit NotificationGate(Deps deps, QObject* parent = nullptr);

  // False for a chat whose notifications the user turned off.
  bool shouldNotifyForSession(const QString& sessionId) const;
  // False for an agent event kind the user switched off; approval requests
  // always notify, and kinds without a preference (nothing loaded) do too.
  bool shouldNotifyForAgentEvent(const QString& eventKey) const;
  // Both: a message of a chat, about an agent event kind (may be empty).
  bool shouldNotify(const QString& sessionId, const QString& eventKey = {}) const;

 private:
  Deps deps_;
};

}  // namespace nolu
