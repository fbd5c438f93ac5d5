#pragma once

#include "core/Liveness.h"
#include "core/http/ApiClientDefaults.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "social/records/FriendRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class FriendApi;
class FriendDirectory;
class FriendEventHandler;

// A public profile of another user, as the profile fetch stored it.
struct CachedUserProfile {
  QString nickname;
  QString username;
  QString introduction;
  QString avatarUrl;
  bool isVisitor = false;
};

struct FriendServiceDeps {
  // An error-style (error true) or success toast; none: nothing is shown.
  Callback<void(const QString& text, bool error)> toast;
};

// The signed-in user's friends and friend requests, kept current by the REST
// calls of FriendApi and by the friend events of the IM link
// (FriendEventHandler), and the directory of any user id: display name,
// avatar, whether a friend (FriendDirectory), over a cache of other users'
// public profiles. Its client is made at construction on the default API
// base URL (10 s connect and receive); the composition attaches it to the
// sign-in. Nothing is loaded at start: the screens that show the lists load
// them when they find them empty.
class FriendService : public ApiServiceBase {
  Q_OBJECT
  Q_PROPERTY(int profileVersion READ profileVersion NOTIFY profileVersionChanged)
  Q_PROPERTY(int pendingRequestCount READ pendingRequestCount NOTIFY requestsChanged)
  Q_PROPERTY(int friendCount READ friendCount NOTIFY friendsChanged)

 public:
  explicit FriendService(Clock& clock, FriendServiceDeps deps, QObject* parent = nullptr);
  ~FriendService() override;

  const QList<Friend>& friends() const { return friends_; }
  const QList<FriendRequest>& requests() const { return requests_; }
  int friendCount() const { return int(friends_.size()); }
  int profileVersion() const { return profileVersion_; }
  // Requests whose status is 0.
  int pendingRequestCount() const { return pendingRequests_; }
  const QSet<QString>& missingProfileIds() const { return missingProfileIds_; }
  const QHash<QString, CachedUserProfile>& profileCache() const { return profileCache_; }
  // Raised by every reset: an answer for the previous user is dropped.
  int userGeneration() const { return generation_; }

  // ---- REST (FriendApi) ----
  QCoro::Task<> loadFriends();
  QCoro::Task<> loadFriendRequests();
  QCoro::Task<FriendRequestOutcome> sendRequest(QString targetUserId);
  QCoro::Task<QList<UserSearchResult>> searchUsers(QString keyword);
  QCoro::Task<bool> handleRequest(QString requestId, bool accept);
  QCoro::Task<bool> blockUser(QString userId);
  QCoro::Task<bool> deleteFriend(QString userId);
  QCoro::Task<bool> updateRemark(QString userId, QString remark);
  QCoro::Task<bool> setFriendPinned(QString userId, bool pinned);
  // The user's display name after filling the profile cache; none when
  // unknown. One request per id at a time.
  QCoro::Task<std::optional<QString>> fetchUserProfile(QString userId);
  // Fetches, all at once, the profiles of the ids that are no friend, not
  // cached and not known to be missing.
  QCoro::Task<> prefetchProfiles(QStringList userIds);

  // ---- directory (FriendDirectory) ----
  std::optional<QString> displayNameOf(const QString& userId) const;
  std::optional<QString> avatarUrlOf(const QString& userId) const;
  std::optional<QString> userNameOf(const QString& userId) const;
  std::optional<QString> remarkNameOf(const QString& userId) const;
  std::optional<QString> introductionOf(const QString& userId) const;
  bool isFriend(const QString& userId) const;
  std::optional<Friend> friendOf(const QString& userId) const;

  // ---- events (FriendEventHandler) ----
  // Applies one friend event payload; false when its record cannot be read
  // (the event is then not applied and its sequence must not be noted).
  bool handleFriendEvent(const Json& payload);

  // Sign-out, account switch and a cleared local store: both lists, the
  // profile cache and the missing ids are emptied, the version is 0.
  void reset();

  FriendApi& api() { return *api_; }

 Q_SIGNALS:
  void friendsChanged();
  void requestsChanged();
  void profileVersionChanged();

 private:
  friend class FriendApi;
  friend class FriendEventHandler;

  void setFriends(QList<Friend> friends);
  void setRequests(QList<FriendRequest> requests);
  void storeProfile(const QString& userId, CachedUserProfile profile);
  void noteMissingProfile(const QString& userId) { missingProfileIds_.insert(userId); }
  void toast(const QString& text, bool error) const;

  FriendServiceDeps deps_;
  std::unique_ptr<FriendApi> api_;
  std::unique_ptr<FriendDirectory> directory_;
  std::unique_ptr<FriendEventHandler> eventHandler_;
  QList<Friend> friends_;
  QList<FriendRequest> requests_;
  int pendingRequests_ = 0;
  int profileVersion_ = 0;
  QSet<QString> missingProfileIds_;
  QHash<QString, CachedUserProfile> profileCache_;
  // One profile request per id: later callers await the first one's answer.
  struct ProfileFlight {
    std::optional<std::optional<QString>> value;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct ProfileFlightWait {
    std::shared_ptr<ProfileFlight> flight;
    bool await_ready() const noexcept { return flight->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    std::optional<QString> await_resume() const { return *flight->value; }
  };
  QHash<QString, std::shared_ptr<ProfileFlight>> profileFlights_;
  int generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
