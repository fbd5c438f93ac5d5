/*
 * Holds the signed-in user's social state and passes the work on: REST calls to the api object,
 * lookups to the directory, pushed events to the event handler. The helpers keep a reference back
 * to this object and change its state through the private setters, which pair each change with its
 * signal. Profile fetches are shared between callers through a table of running flights. A
 * generation number, raised by reset, separates the state of one user from that of the next.
 */
#include "social/friends/FriendService.h"

#include "social/friends/FriendApi.h"
#include "social/friends/FriendDirectory.h"
#include "social/friends/FriendEventHandler.h"

#include <algorithm>

namespace nolu {

// The helpers receive this object before it is fully built, which works because their constructors
// only store the reference.
FriendService::FriendService(Clock& clock, FriendServiceDeps deps, QObject* parent)
    : ApiServiceBase(clock, parent),
      deps_(std::move(deps)),
      api_(std::make_unique<FriendApi>(*this)),
      directory_(std::make_unique<FriendDirectory>(*this)),
      eventHandler_(std::make_unique<FriendEventHandler>(*this)) {}

// Defined here, where the helper types are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete its object.
FriendService::~FriendService() = default;

QCoro::Task<> FriendService::loadFriends() { return api_->loadFriends(); }
QCoro::Task<> FriendService::loadFriendRequests() { return api_->loadRequests(); }
QCoro::Task<FriendRequestOutcome> FriendService::sendRequest(QString targetUserId) {
  return api_->sendRequest(std::move(targetUserId));
}
QCoro::Task<QList<UserSearchResult>> FriendService::searchUsers(QString keyword) {
  return api_->searchUsers(std::move(keyword));
}
QCoro::Task<bool> FriendService::handleRequest(QString requestId, bool accept) {
  return api_->handleRequest(std::move(requestId), accept);
}
QCoro::Task<bool> FriendService::blockUser(QString userId) { return api_->blockUser(std::move(userId)); }
QCoro::Task<bool> FriendService::deleteFriend(QString userId) { return api_->deleteFriend(std::move(userId)); }
QCoro::Task<bool> FriendService::updateRemark(QString userId, QString remark) {
  return api_->updateRemark(std::move(userId), std::move(remark));
}
QCoro::Task<bool> FriendService::setFriendPinned(QString userId, bool pinned) {
  return api_->setFriendPinned(std::move(userId), pinned);
}

QCoro::Task<std::optional<QString>> FriendService::fetchUserProfile(QString userId) {
  const QString id = userId.trimmed();
  // The generation is part of the key, so a call after a reset does not join a flight of the
  // previous user: "0\n42" becomes "1\n42".
  const QString key = QString::number(generation_) + u'\n' + id;
  if (const auto it = profileFlights_.constFind(key); it != profileFlights_.constEnd()) {
    // A named awaitable: GCC 12 destroys a temporary one twice.
    ProfileFlightWait wait{*it};
    co_return co_await wait;
  }
  auto flight = std::make_shared<ProfileFlight>();
  // Entered before the first await, so that a second caller for the same id finds the flight
  // instead of sending its own request.
  profileFlights_.insert(key, flight);
  const LivenessGuard alive = alive_.guard();
  std::optional<QString> value = co_await api_->fetchUserProfile(id);
  // The service may be gone after the await, so its table is touched only while alive. The flight
  // is removed before the waiters run, so one that asks again starts a fresh request.
  if (alive && profileFlights_.value(key) == flight) profileFlights_.remove(key);
  // Must be set before the waiters resume, since they read it at once. The outer optional says
  // that an answer has come, the inner one whether it holds a name: an answer of none still
  // releases the waiters.
  flight->value = value;
  for (std::coroutine_handle<> h : std::exchange(flight->waiters, {})) h.resume();
  co_return value;
}

QCoro::Task<> FriendService::prefetchProfiles(QStringList userIds) {
  QStringList wanted;
  for (const QString& id : userIds) {
    if (isFriend(id) || profileCache_.contains(id) || missingProfileIds_.contains(id)) continue;
    wanted.append(id);
  }
  if (wanted.isEmpty()) co_return;
  std::vector<QCoro::Task<std::optional<QString>>> running;
  running.reserve(size_t(wanted.size()));
  // QCoro tasks start running when called, so all requests are under way before the loop below
  // awaits the first one. An id listed twice joins the flight of its first occurrence if that is
  // still running.
  for (const QString& id : wanted) running.push_back(fetchUserProfile(id));
  for (auto& task : running) co_await task;
}

std::optional<QString> FriendService::displayNameOf(const QString& userId) const {
  return directory_->displayNameOf(userId);
}
std::optional<QString> FriendService::avatarUrlOf(const QString& userId) const {
  return directory_->avatarUrlOf(userId);
}
std::optional<QString> FriendService::userNameOf(const QString& userId) const { return directory_->userNameOf(userId); }
std::optional<QString> FriendService::remarkNameOf(const QString& userId) const {
  return directory_->remarkNameOf(userId);
}
std::optional<QString> FriendService::introductionOf(const QString& userId) const {
  return directory_->introductionOf(userId);
}
bool FriendService::isFriend(const QString& userId) const { return directory_->isFriend(userId); }
std::optional<Friend> FriendService::friendOf(const QString& userId) const { return directory_->friendOf(userId); }

bool FriendService::handleFriendEvent(const Json& payload) { return eventHandler_->apply(payload); }

void FriendService::reset() {
  // Raised before anything is cleared or signalled, so code that runs from the signals below
  // already sees the new generation.
  ++generation_;
  const bool hadFriends = !friends_.isEmpty();
  const bool hadRequests = !requests_.isEmpty();
  friends_.clear();
  requests_.clear();
  pendingRequests_ = 0;
  profileCache_.clear();
  missingProfileIds_.clear();
  const bool hadVersion = profileVersion_ != 0;
  profileVersion_ = 0;
  // The signals come after all state is cleared, so a slot that reads another list finds it empty
  // too. Each is raised only if its part held something before.
  if (hadFriends) Q_EMIT friendsChanged();
  if (hadRequests) Q_EMIT requestsChanged();
  if (hadVersion) Q_EMIT profileVersionChanged();
}

void FriendService::setFriends(QList<Friend> friends) {
  friends_ = std::move(friends);
  Q_EMIT friendsChanged();
}

void FriendService::setRequests(QList<FriendRequest> requests) {
  requests_ = std::move(requests);
  // Recounted from the whole list each time, so the count cannot drift from it. It must be ready
  // before the signal, which also notifies pendingRequestCount.
  pendingRequests_ =
      int(std::count_if(requests_.begin(), requests_.end(), [](const FriendRequest& r) { return r.isPending(); }));
  Q_EMIT requestsChanged();
}

void FriendService::storeProfile(const QString& userId, CachedUserProfile profile) {
  profileCache_.insert(userId, std::move(profile));
  // The cache itself has no notify signal; the rising version is what tells bindings and listeners
  // to look names up again.
  ++profileVersion_;
  Q_EMIT profileVersionChanged();
}

void FriendService::toast(const QString& text, bool error) const {
  if (!text.trimmed().isEmpty()) deps_.toast(text, error);
}

}  // namespace nolu
