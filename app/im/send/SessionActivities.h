#pragma once

#include "core/Clock.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// What one participant does in a session ("viewing" or "composing"), as the
// server reports it.
struct SessionActivity {
  QString session_id;
  QString kind;
  bool active = false;
  QString actor_id;
  QString actor_type;
  QString executor_id;
  QString executor_type;
  QString source;
  QString ref_msg_id;
  QString ref_event_id;
  QString status_text;
  qint64 updated_at = 0;
  qint64 expires_at = 0;  // 0: never

  static SessionActivity fromJson(const Json& map);
  Json toMap() const;
  bool isExpired(qint64 nowMs) const { return expires_at > 0 && nowMs >= expires_at; }
  // The actor or the executor is `id` of type `kind` ("human", "agent").
  bool matchesActor(const QString& id, const QString& kind) const;
};

// A group member that can be mentioned.
struct MentionMember {
  QString member_id;
  qint64 member_type = 0;  // 1 user, 2 agent
  QString display_name;
  QString avatar_url;

  static MentionMember fromJson(const Json& map);
  Json toMap() const;
};

// What the activities are given of the inbound bookkeeping: when a sender of
// a kind was last seen writing in a session (a message or the end of
// composing). Both are required.
struct ActivityDeps {
  Callback<void(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs)>
      recordSenderSeen;
  Callback<qint64(const QString& sessionId, const QString& senderId, const QString& kind)> senderSeenAt;
};

// Who is viewing and composing: the user's own activity (sent with
// session_activity_set, refreshed while it lasts) and the other participants'
// activities per session (session_activity_sync / _list_resp), pruned when
// their message arrives and when they expire.
class SessionActivities : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kViewingRefreshMs = 4000;
  static constexpr qint64 kComposingRefreshMs = 2000;
  static constexpr qint64 kComposingStopMs = 60000;
  static constexpr qint64 kExpiryMinMs = 100;
  static constexpr qint64 kExpiryMaxMs = 120000;

  SessionActivities(ImService& im, ActivityDeps deps);
  ~SessionActivities() override;

  const ActivityDeps& deps() const { return links_; }
  void resetForSignOut() override;
  // The own composing and viewing timers stop with the link.
  void onLinkLost(bool takenDown) override;

  // ---- the user's own activity ----
  void sendSessionActivity(const QString& sessionId, bool active, const QString& kind, bool reconnectIfDown = false);
  void markSessionViewing(const QString& sessionId);
  void setComposing(const QString& sessionId, bool active);
  // After the link signs in again: tells the server once more that the user
  // is composing in the session, when that is still so. No reconnect on a
  // failed send, and the composing timers are left as they run.
  void resendComposing(const QString& sessionId);
  void stopViewing(const QString& sessionId);
  void stopComposing(const QString& sessionId);
  QString viewingSessionId() const { return viewingSessionId_; }
  bool viewingActive() const { return viewingActive_; }
  QString composingSessionId() const { return composingSessionId_; }
  bool composingActive() const { return composingActive_; }

  // ---- the others' activities ----
  void applyActivity(const SessionActivity& activity);
  void replaceActivities(const QString& sessionId, const std::vector<SessionActivity>& activities);
  void clearComposingActivityOf(const QString& sessionId, const QString& msgId, const QString& senderId,
                                qint64 senderType);
  void removeSessionActivities(const QString& sessionId);
  const QHash<QString, std::vector<SessionActivity>>& sessionActivities() const { return activities_; }
  std::vector<SessionActivity> activitiesOf(const QString& sessionId) const { return activities_.value(sessionId); }
  // Re-arms the one expiry timer for the earliest expiry (100 ms to 120 s ahead).
  void scheduleActivityExpiry();
  bool isExpiryArmed() const { return expiryTimer_ != nullptr; }
  qint64 expiryDelayMs() const { return expiryDelayMs_; }

 Q_SIGNALS:
  void activitiesChanged(const QString& sessionId);

 private:
  Clock& clock() const { return im_.linkClock(); }
  void setList(const QString& sessionId, std::vector<SessionActivity> list);
  void expireNow();

  ImService& im_;
  ActivityDeps links_;
  QHash<QString, std::vector<SessionActivity>> activities_;
  std::unique_ptr<Timer> expiryTimer_;
  qint64 expiryDelayMs_ = 0;
  QString viewingSessionId_;
  bool viewingActive_ = false;
  std::unique_ptr<Timer> viewingTimer_;
  QString composingSessionId_;
  bool composingActive_ = false;
  std::unique_ptr<Timer> composingRefreshTimer_;
  std::unique_ptr<Timer> composingStopTimer_;
};

}  // namespace nolu
