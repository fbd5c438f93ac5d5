#pragma once

#include "core/http/HttpTypes.h"
#include "social/records/FriendRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class FriendService;

// The REST calls of the friend service: the lists, requests, block, delete,
// remark, pin, user search and the profile fetch. Each keeps the service's
// lists in step with the server after a success; none throws. An answer that
// arrives after a sign-out is dropped.
class FriendApi {
 public:
  explicit FriendApi(FriendService& service) : service_(service) {}

  QCoro::Task<> loadFriends();
  QCoro::Task<> loadRequests();
  QCoro::Task<FriendRequestOutcome> sendRequest(QString toUserId);
  QCoro::Task<bool> handleRequest(QString requestId, bool accept);
  QCoro::Task<bool> blockUser(QString userId);
  QCoro::Task<bool> deleteFriend(QString userId);
  QCoro::Task<bool> updateRemark(QString friendUserId, QString remarkName);
  QCoro::Task<bool> setFriendPinned(QString friendUserId, bool isPinned);
  QCoro::Task<QList<UserSearchResult>> searchUsers(QString keyword);
  QCoro::Task<std::optional<QString>> fetchUserProfile(QString userId);

  // The text of a failed exchange: the reply body's msg, else the error's
  // own message, else "common_unknown_error".
  static QString errorMessage(const HttpError& error);
  // A user id as one path segment: trimmed and percent-encoded.
  static QString userIdPathSegment(const QString& userId);

 private:
  QCoro::Task<bool> removeUser(QString userId, bool block);

  FriendService& service_;
};

}  // namespace nolu
