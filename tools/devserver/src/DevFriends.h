#pragma once

#include "DevMessaging.h"
#include "DevStateStore.h"
#include "ImSocketServer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

struct DevHttpRequest;

// A person as the friend side knows them.
struct DevPerson {
  QString id;
  QString userName;
  QString nickname;
  QString email;
};

// The friend side of the development back end: friendships, friend requests
// with a per-user event log (friend_event pushed live, friend_sync pages for
// a cursor), blocks, remarks and pins, the user search and the friend QR
// codes. Its state outlives a restart as the part "friends"
// (DevFriendsState.cpp).
class DevFriends : public DevStatePart {
 public:
  using Json = nlohmann::ordered_json;
  struct Host {
    // Every account (people and agents); agents are never found by search.
    std::function<QList<DevPerson>()> people;
    std::function<bool(const QString& userId)> isAgent;
    // "http://127.0.0.1:<port>": where share links point.
    std::function<QString()> shareBase;
    std::function<qint64()> nowMs;
    std::function<void(int delayMs, std::function<void()> task)> schedule;
  };

  DevFriends(ImSocketServer& im, Host host);

  // Whether a REST path is the friend side's ("/friends/...", "/users/search").
  static bool claims(const QString& path);
  DevRestResult route(const QString& path, const DevHttpRequest& request, const QString& userId);

  // ---- script ----
  // The user answers every request sent to them: accepts after `delayMs`
  // (0: at once, inside the request), or never (-1, the default).
  void setAcceptsRequests(const QString& userId, int delayMs) { acceptDelays_.insert(userId, delayMs); }
  // Makes two users friends (both event logs note it).
  void befriend(const QString& a, const QString& b);
  bool areFriends(const QString& a, const QString& b) const;
  // When the user pinned the friend; none when not pinned (or no friend).
  std::optional<qint64> pinnedAt(const QString& userId, const QString& friendId) const;
  // A pending request from one user to another; its id.
  QString addRequest(const QString& from, const QString& to, const QString& message = {});
  // Events of a user's log after a cursor, per friend_sync page.
  void setSyncPageSize(int size) { syncPageSize_ = qMax(1, size); }
  // The next `count` friend_sync requests get no answer (a link that went
  // before it came).
  void leaveSyncsUnanswered(int count) { unansweredSyncs_ = count; }
  int syncsAsked() const { return syncsAsked_; }
  int eventCount(const QString& userId) const { return int(events_.value(userId).size()); }
  QString qrCodeOf(const QString& userId);

  // ---- REST ----
  DevRestResult list(const QString& userId) const;
  DevRestResult requests(const QString& userId) const;
  DevRestResult sendRequest(const QString& userId, const QString& toUserId, const QString& message);
  DevRestResult handleRequest(const QString& userId, const QString& requestId, bool accept);
  DevRestResult block(const QString& userId, const QString& blockedId);
  DevRestResult remove(const QString& userId, const QString& friendId);
  DevRestResult setRemark(const QString& userId, const QString& friendId, const QString& remark);
  DevRestResult setPinned(const QString& userId, const QString& friendId, bool pinned);
  DevRestResult search(const QString& userId, const QString& keyword) const;
  DevRestResult myQr(const QString& userId);
  DevRestResult resolveQr(const QString& userId, const QString& code) const;

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  struct Link {
    QString remark;
    bool pinned = false;
    qint64 pinnedAt = 0;
    qint64 since = 0;  // order of the friendship's start
  };
  struct Request {
    QString id;
    QString from;
    QString to;
    QString message;
    int status = 0;
    qint64 createdAt = 0;
  };

  std::optional<DevPerson> person(const QString& userId) const;
  Json friendJson(const QString& owner, const QString& friendId) const;
  Json requestJson(const Request& r) const;
  // Appends to the user's log and pushes it as friend_event.
  void emitEvent(const QString& userId, Json event);
  void accept(const QString& requestId);
  std::optional<Json> onFriendSync(const ImRequest& request);

  ImSocketServer& im_;
  Host host_;
  QHash<QString, QHash<QString, Link>> links_;  // user -> friend -> link
  QList<Request> requests_;
  QSet<QString> blocks_;                // blocker + '\n' + blocked
  QHash<QString, QList<Json>> events_;  // per user, event_seq = index + 1
  QHash<QString, int> acceptDelays_;
  QHash<QString, QString> qrCodes_;  // user -> code
  int syncPageSize_ = 50;
  int unansweredSyncs_ = 0;
  int syncsAsked_ = 0;
  qint64 nextRequestId_ = 70001;
  qint64 linkOrder_ = 0;
};

}  // namespace nolu::dev
