/*
 * Sends notifications as D-Bus calls to the session's notification service and turns its signals
 * back into this class's own. show() learns once whether the service reads markup, builds the
 * Notify call and returns the id the service gave. That id ties the rest together: withdraw()
 * takes it, and actionInvoked and closed carry it. Nothing here records which ids were shown, so a
 * receiver has to match them itself.
 */
#include "shell/desktop/linux/FreedesktopNotifications.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace nolu {

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry,
                                                   QObject* parent)
    : DesktopNotifications(parent),
      bus_(std::move(bus)),
      appName_(std::move(appName)),
      desktopEntry_(std::move(desktopEntry)) {
  // The slot's argument types must match the D-Bus signature of the signal (uint, string), or the
  // connection is not made and clicks never arrive.
  bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
  bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<PlatformResult<quint32>> FreedesktopNotifications::show(DesktopNotification notification) {
  if (!bus_.isConnected()) co_return PlatformError::unavailable(QStringLiteral("no session bus"));
  // The answer is kept only after a successful reply; after an error it stays unset, so the next
  // notification asks again.
  if (!bodyMarkup_) {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> capabilities = co_await bus_.asyncCall(ask);
    if (capabilities.isError()) co_return PlatformError::unavailable(capabilities.error().message());
    bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
  }
  // The body is someone's text: a service that reads markup in it gets it
  // escaped, so it shows as written.
  const QString body = *bodyMarkup_ ? notification.body.toHtmlEscaped() : notification.body;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  QStringList actions{QStringLiteral("default"), notification.openLabel};
  // The list is flat, id then label. Without buttons of its own a notification sends four entries:
  // "default", the open label, kOpenAction, the open label.
  if (notification.actions.isEmpty()) {
    actions << QString::fromLatin1(kOpenAction) << notification.openLabel;
  } else {
    for (const auto& [id, label] : notification.actions) actions << id << label;
  }
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
  hints.insert(QStringLiteral("category"), notification.urgent ? QStringLiteral("im") : QStringLiteral("im.received"));
  // The urgency hint must travel as a D-Bus byte, hence uchar; 2 is critical.
  if (notification.urgent) hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
  // Notify takes its arguments by position. The 0 replaces no earlier notification; the last value
  // is the timeout, where 0 never expires and -1 leaves it to the service.
  call << appName_ << uint(0) << desktopEntry_ << notification.title << body << actions << hints
       << int(notification.urgent ? 0 : -1);
  QDBusPendingReply<uint> reply = co_await bus_.asyncCall(call);
  if (reply.isError()) co_return PlatformError::failed(reply.error().message());
  co_return quint32(reply.value());
}

void FreedesktopNotifications::withdraw(quint32 id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
  call << uint(id);
  // The reply is not awaited, so a failure goes unreported.
  bus_.asyncCall(call);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& action) {
  // The notification's own click comes as "default".
  if (action == u"default" || action == QLatin1String(kOpenAction))
    Q_EMIT actionInvoked(id, QString::fromLatin1(kOpenAction));
  else
    Q_EMIT actionInvoked(id, action);
}

// The reason for closing (expired, dismissed, withdrawn) is dropped.
void FreedesktopNotifications::onClosed(uint id, uint) { Q_EMIT closed(id); }

}  // namespace nolu
