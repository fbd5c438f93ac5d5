/*
 * Shows the friend service's requests as list rows and sends the user's answers to them. The
 * service owns the requests; the controller owns only the set of ids whose answer is under way,
 * and follow passes both to the model. It runs once at construction, on each requestsChanged, and
 * on both sides of an answer. An answer goes from handleById through handle to the service, and
 * comes back to the rows by way of follow.
 */
#include "social/contacts/FriendRequestsController.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/views/AvatarRules.h"
#include "social/friends/FriendService.h"

namespace nolu {
namespace {

QString requestName(const FriendRequest& r) {
  const QString nickname = r.nickname.trimmed();
  return nickname.isEmpty() ? r.username.trimmed() : nickname;
}

}  // namespace

FriendRequestListModel::FriendRequestListModel(QObject* parent) : QAbstractListModel(parent) {}

void FriendRequestListModel::setRequests(QList<FriendRequest> requests, QSet<QString> busy) {
  const int before = int(rows_.size());
  // True only for the same ids in the same order. The size is compared first, and the loop stops
  // at the first difference, so requests[i] stays in range.
  bool sameIds = requests.size() == rows_.size();
  for (int i = 0; sameIds && i < rows_.size(); ++i) sameIds = rows_[i].id == requests[i].id;
  if (sameIds) {
    // Statuses and busy marks change in place, so the focused button stays.
    for (int i = 0; i < rows_.size(); ++i) {
      const bool wasBusy = busy_.contains(rows_[i].id);
      const bool isBusy = busy.contains(requests[i].id);
      if (rows_[i] == requests[i] && wasBusy == isBusy) continue;
      rows_[i] = requests[i];
      busy_ = busy;
      Q_EMIT dataChanged(index(i), index(i));
    }
    busy_ = std::move(busy);
    return;
  }
  // An id added, gone or moved replaces the whole list, without the row-by-row signals
  // FriendListModel gives.
  beginResetModel();
  rows_ = std::move(requests);
  busy_ = std::move(busy);
  endResetModel();
  if (rows_.size() != before) Q_EMIT countChanged();
}

int FriendRequestListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant FriendRequestListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const FriendRequest& r = rows_.at(index.row());
  switch (role) {
    case RequestIdRole:
      return r.id;
    case NameRole:
      return requestName(r);
    case SubtitleRole:
      return QStringLiteral("@") + r.username.trimmed();
    case MessageRole:
      return r.message.trimmed();
    case StatusRole:
      return int(r.status);
    case BusyRole:
      return busy_.contains(r.id);
    case InitialRole:
      return avatarInitial(requestName(r));
    default:
      return {};
  }
}

QHash<int, QByteArray> FriendRequestListModel::roleNames() const {
  return {{RequestIdRole, "requestId"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}, {MessageRole, "message"},
          {StatusRole, "status"},       {BusyRole, "busy"}, {InitialRole, "initial"}};
}

FriendRequestsController::FriendRequestsController(FriendService& friends, Clock& clock, FriendRequestsDeps deps,
                                                   QObject* parent)
    : PageController(clock, parent), friends_(friends), deps_(std::move(deps)) {
  // Fills the model with what the service already holds, before a load is asked for.
  follow();
  addWorker(connect(&friends_, &FriendService::requestsChanged, this, [this] { follow(); }));
}

void FriendRequestsController::follow() { model_.setRequests(friends_.requests(), processingIds_); }

void FriendRequestsController::onInit() { refresh(); }

QCoro::Task<> FriendRequestsController::refresh() {
  // The page can be destroyed while the reply is awaited, so members are touched afterwards only
  // if the guard still holds.
  const LivenessGuard alive = guard();
  loading_ = true;
  Q_EMIT loadingChanged();
  co_await friends_.loadFriendRequests();
  if (!alive) co_return;
  loading_ = false;
  Q_EMIT loadingChanged();
}

void FriendRequestsController::handleById(const QString& requestId, bool accept) {
  for (const FriendRequest& r : friends_.requests()) {
    if (r.id == requestId) {
      handle(r, accept);
      return;
    }
  }
}

// The request is taken by value: the coroutine needs it for the toast after the await, when the
// service may have replaced its list. Only a request with status 0 is answered.
QCoro::Task<bool> FriendRequestsController::handle(FriendRequest request, bool accept) {
  const QString id = request.id.trimmed();
  if (id.isEmpty() || request.status != 0 || processingIds_.contains(id)) co_return false;
  const LivenessGuard alive = guard();
  // Entered before the await, so a second call for the same id meets the contains check above and
  // returns false.
  processingIds_.insert(id);
  follow();
  const bool ok = co_await friends_.handleRequest(id, accept);
  if (!alive) co_return ok;
  processingIds_.remove(id);
  // The id is cleared on failure too, so the request can be answered again.
  follow();
  if (ok && accept) toastAccepted(request);
  co_return ok;
}

void FriendRequestsController::toastAccepted(const FriendRequest& request) {
  const QString name = requestName(request);
  // With neither a nickname nor a username there is nobody to name, so no toast is shown.
  if (name.isEmpty()) return;
  deps_.toast(i18n("friend_accepted") + u' ' + name, false);
}

}  // namespace nolu
