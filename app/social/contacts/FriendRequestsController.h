#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "social/records/FriendRecords.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QSet>
#include <functional>

namespace nolu {

class FriendService;

// The requests of the friend requests page, in the friend service's order
// (handled ones included), each with whether its answer is being sent.
class FriendRequestListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    RequestIdRole = Qt::UserRole + 1,  // text
    NameRole,                          // the trimmed nickname, else the trimmed username
    SubtitleRole,                      // "@" + the trimmed username
    MessageRole,                       // the trimmed message, may be empty
    StatusRole,                        // int: 0 pending, 1 accepted, other values rejected
    BusyRole,                          // bool: the answer is being sent
    InitialRole,                       // the name's first character upper-cased, "?" for none
  };
  Q_ENUM(Role)

  explicit FriendRequestListModel(QObject* parent = nullptr);
  void setRequests(QList<FriendRequest> requests, QSet<QString> busy);
  int count() const { return int(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<FriendRequest> rows_;
  QSet<QString> busy_;
};

struct FriendRequestsDeps {
  Callback<void(const QString& text, bool error)> toast;
};

// "/friend-requests": reloads the requests when it opens and answers them
// one at a time per request (a second press on a request being answered
// does nothing).
class FriendRequestsController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QObject* model READ model CONSTANT)

 public:
  FriendRequestsController(FriendService& friends, Clock& clock, FriendRequestsDeps deps, QObject* parent = nullptr);

  void onInit() override;

  bool loading() const { return loading_; }
  FriendRequestListModel* model() { return &model_; }
  bool isBusy(const QString& requestId) const { return processingIds_.contains(requestId.trimmed()); }

  Q_INVOKABLE void reload() { refresh(); }
  QCoro::Task<> refresh();
  Q_INVOKABLE void accept(const QString& requestId) { handleById(requestId, true); }
  Q_INVOKABLE void reject(const QString& requestId) { handleById(requestId, false); }
  QCoro::Task<bool> handle(FriendRequest request, bool accept);
  void toastAccepted(const FriendRequest& request);

 Q_SIGNALS:
  void loadingChanged();

 private:
  void handleById(const QString& requestId, bool accept);
  void follow();

  FriendService& friends_;
  FriendRequestsDeps deps_;
  FriendRequestListModel model_;
  QSet<QString> processingIds_;
  bool loading_ = false;
};

}  // namespace nolu
