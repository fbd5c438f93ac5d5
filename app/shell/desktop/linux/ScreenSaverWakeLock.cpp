/*
 * Keeps the screen awake by holding one inhibition at the session's screen saver service. enable()
 * stores the cookie the service returns, and disable() hands it back to end the inhibition. The
 * stored cookie is also what tells whether the lock is held.
 */
#include "shell/desktop/linux/ScreenSaverWakeLock.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace nolu {

ScreenSaverWakeLock::ScreenSaverWakeLock(QDBusConnection bus, QString appName, QString reason)
    : bus_(std::move(bus)), appName_(std::move(appName)), reason_(std::move(reason)) {}

QCoro::Task<PlatformResult<>> ScreenSaverWakeLock::enable() {
  // Already held: a second Inhibit would return another cookie, and only one can be stored to be
  // released.
  if (cookie_) co_return PlatformResult<>::success();
  if (!bus_.isConnected()) co_return PlatformError::unavailable(QStringLiteral("no session bus"));
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
  call << appName_ << reason_;
  QDBusPendingReply<uint> reply = co_await bus_.asyncCall(call);
  if (reply.isError()) co_return PlatformError::unavailable(reply.error().message());
  cookie_ = reply.value();
  co_return PlatformResult<>::success();
}

QCoro::Task<PlatformResult<>> ScreenSaverWakeLock::disable() {
  if (!cookie_) co_return PlatformResult<>::success();
  const uint cookie = *cookie_;
  // Cleared before the wait, so a second disable() meanwhile sends nothing, and a cookie from a
  // new enable() is not wiped when this reply arrives.
  cookie_.reset();
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("UnInhibit"));
  call << cookie;
  QDBusPendingReply<> reply = co_await bus_.asyncCall(call);
  if (reply.isError()) co_return PlatformError::failed(reply.error().message());
  co_return PlatformResult<>::success();
}

}  // namespace nolu
