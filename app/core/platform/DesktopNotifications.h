#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace nolu {

// One notification on the desktop: a title, a body in plain text, and the
// label of its action that opens what it tells of.
struct DesktopNotification {
  QString title;
  QString body;
  QString openLabel;
  // Buttons of their own (id, label) in place of the "open" button; a click
  // on the notification itself still reports "open". An urgent one stays
  // until it is answered or withdrawn (a call that rings).
  QList<QPair<QString, QString>> actions = {};
  bool urgent = false;
};

// The desktop's notifications. An action the user invokes is reported with
// the id show() answered; "open" is both the notification's own action and
// a click on the notification itself.
class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kOpenAction = "open";

  using QObject::QObject;

  // The id the desktop gave the notification.
  virtual QCoro::Task<PlatformResult<quint32>> show(DesktopNotification notification) = 0;
  // Takes a notification back (the chat it told of was read).
  virtual void withdraw(quint32 id) = 0;

 Q_SIGNALS:
  void actionInvoked(quint32 id, const QString& action);
  // Closed by the user, on expiry or withdrawn.
  void closed(quint32 id);
};

}  // namespace nolu
