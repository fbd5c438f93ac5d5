#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The demo agent's work queue, one per session: the agent answers one
// message at a time, and messages that arrive while it works wait in the
// queue in order. The client may cancel, clear, reorder, hold and edit
// waiting messages (event_cancel, queue_clear, queue_reorder, event_hold,
// queue_edit); every change is pushed to the session's people as a
// `queue_snapshot`, and `queue_snapshot_query` is answered with one.
class DevAgentQueue : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  DevAgentQueue(ImSocketServer& im, DevMessaging& messaging, QObject* parent = nullptr);
  ~DevAgentQueue() override;

  // How the agent takes a message up (its answer follows).
  void setStartTurn(std::function<void(const Json& trigger)> start) { startTurn_ = std::move(start); }
  // A message for the agent: taken up now when the agent is free, else it
  // waits its turn.
  void submit(const Json& trigger);
  // The agent finished (or was stopped in) its turn: the next waiting
  // message that is not held is taken up.
  void turnEnded(const QString& sessionId);
  bool isBusy(const QString& sessionId) const { return busy_.contains(sessionId); }

  struct Waiting {
    QString eventId;
    Json trigger;
    QString content;
    bool held = false;
    QString heldReason;
  };
  // The waiting messages in run order (the first runs next).
  const QList<Waiting> waitingOf(const QString& sessionId) const { return waiting_.value(sessionId); }
  Json snapshot(const QString& sessionId) const;

 Q_SIGNALS:
  // The session's queue or turn changed.
  void changed(const QString& sessionId);

 private:
  std::optional<Json> onCancel(const ImRequest& request);
  std::optional<Json> onClear(const ImRequest& request);
  std::optional<Json> onReorder(const ImRequest& request);
  std::optional<Json> onHold(const ImRequest& request);
  std::optional<Json> onEdit(const ImRequest& request);
  // The session the request names when the user belongs to it; empty otherwise.
  QString sessionOf(const ImRequest& request) const;
  void publish(const QString& sessionId);
  void startNext(const QString& sessionId);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  std::function<void(const Json&)> startTurn_;
  QHash<QString, QList<Waiting>> waiting_;
  QHash<QString, bool> busy_;
  int nextEvent_ = 1;
};

}  // namespace nolu::dev
