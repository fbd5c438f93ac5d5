#pragma once

#include "core/Liveness.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace nolu {

// The conversations page's own state: the one-at-a-time request for more
// conversations near the end of the list, and the numbers of the jump to the
// first unread conversation. The page binds its scroll view to it.
class ConversationsPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool loadMoreBusy READ loadMoreBusy NOTIFY loadMoreBusyChanged)
  Q_PROPERTY(int jumpDurationMs READ jumpDurationMs CONSTANT)
  // The list controller whose next conversations a scroll near the end asks
  // for (a ConversationListController).
  Q_PROPERTY(QObject* listController READ listController WRITE setListController NOTIFY listControllerChanged)

 public:
  using LoadMore = std::function<QCoro::Task<void>()>;

  explicit ConversationsPageState(QObject* parent = nullptr);

  bool loadMoreBusy() const { return loadMoreBusy_; }
  int jumpDurationMs() const;

  // What asks the list for more conversations; nothing is asked without one.
  void setLoadMore(LoadMore loadMore) { loadMore_ = std::move(loadMore); }
  QObject* listController() const { return listController_; }
  void setListController(QObject* controller);

  // A scroll change of the list: asks for more when it came within reach of
  // the end, one request at a time. True when it started one.
  Q_INVOKABLE bool onScroll(bool hasHomeController, int homeTabIndex, double maxOffset, double offset);

  // A session menu entry ("pin", "mute", "favorite") of one session of a
  // thread sheet, with the flags the menu opened with.
  Q_INVOKABLE bool runSessionAction(QObject* controller, const QString& sessionId, const QString& action,
                                    bool wasPinned, bool wasMuted);

  // An entry of the add menu ("scanUserQr", "addFriend", "newGroup").
  Q_INVOKABLE void onAddMenu(const QString& action);

  // The first row with unread messages (muted sessions included), or -1.
  Q_INVOKABLE static int firstUnreadIndex(QAbstractItemModel* model, const QString& unreadRole = "unreadCount");
  Q_INVOKABLE static double guessedOffsetOf(int index, double minOffset, double maxOffset);
  Q_INVOKABLE static double revealOffset(double itemTop, double minOffset, double maxOffset);
  Q_INVOKABLE static bool worthScrolling(double from, double to);

 Q_SIGNALS:
  void loadMoreBusyChanged();
  // The list moved or grew while a request ran: the page calls onScroll
  // again with where the list stands now.
  void recheckWanted();
  void listControllerChanged();

 private:
  QCoro::Task<void> runLoadMore();
  void setBusy(bool busy);

  LoadMore loadMore_;
  QPointer<QObject> listController_;
  bool loadMoreBusy_ = false;
  bool scrolledWhileBusy_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
