#pragma once

#include "core/json/Json.h"
#include "im/ImService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// The agent output state of each session (session id -> the latest accepted
// run report as a map: state, run_id, stream_msg_id, can_stop, updated_at,
// ...): whether an agent shows as working on a session. The agent interaction
// rules fill it; the delivery rules read it and remove a session's entry once
// its delivery failed. Each entry also keeps when it arrived here, so a report
// without a server time still expires.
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
  void set(const QString& sessionId, Json state, qint64 receivedAtMs = 0) {
    states_.insert(sessionId, std::move(state));
    receivedAt_.insert(sessionId, receivedAtMs);
    bump();
  }
  // An in-place edit of the stored map (the stop acknowledgement); nothing
  // without a state.
  template <class Edit>
  void edit(const QString& sessionId, Edit&& change) {
    auto it = states_.find(sessionId);
    if (it == states_.end()) return;
    change(*it);
    bump();
  }
  void remove(const QString& sessionId) {
    receivedAt_.remove(sessionId);
    if (states_.remove(sessionId) > 0) bump();
  }
  // Removes several at once with one notification (an expiry pass).
  void removeAll(const QStringList& sessionIds) {
    bool removed = false;
    for (const QString& sid : sessionIds) {
      receivedAt_.remove(sid);
      removed = states_.remove(sid) > 0 || removed;
    }
    if (removed) bump();
  }
  QStringList sessionIds() const { return states_.keys(); }
  // Visits every stored state without copying it (the expiry scans run over
  // all sessions on each report).
  template <class Visit>
  void forEachState(Visit&& visit) const {
    for (auto it = states_.cbegin(); it != states_.cend(); ++it) visit(it.key(), it.value());
  }
  qint64 receivedAtOf(const QString& sessionId) const { return receivedAt_.value(sessionId); }
  int size() const { return int(states_.size()); }
  int version() const { return version_; }

  void resetForSignOut() override {
    receivedAt_.clear();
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
  QHash<QString, qint64> receivedAt_;
  int version_ = 0;
};

}  // namespace nolu
