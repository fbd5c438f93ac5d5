#pragma once

#include "core/json/Json.h"
#include "im/ImService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace nolu {

// The agent output state of each session (session id -> state map with at
// least `trigger_msg_id`): whether an agent shows as working on a session.
// The agent interaction rules fill it; the delivery rules read it and remove
// a session's entry once its delivery failed.
class AgentOutputStates : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(int version READ version NOTIFY changed)

 public:
  using QObject::QObject;

  std::optional<Json> stateOf(const QString& sessionId) const {
    auto it = states_.constFind(sessionId);
    return it == states_.cend() ? std::nullopt : std::optional<Json>(*it);
  }
  bool contains(const QString& sessionId) const { return states_.contains(sessionId); }
  void set(const QString& sessionId, Json state) {
    states_.insert(sessionId, std::move(state));
    bump();
  }
  void remove(const QString& sessionId) {
    if (states_.remove(sessionId) > 0) bump();
  }
  int version() const { return version_; }

  void resetForSignOut() override {
    if (states_.isEmpty()) return;
    states_.clear();
    bump();
  }

 Q_SIGNALS:
  void changed();

 private:
  void bump() {
    ++version_;
    Q_EMIT changed();
  }

  QHash<QString, Json> states_;
  int version_ = 0;
};

}  // namespace nolu
