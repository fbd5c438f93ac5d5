#pragma once

#include "core/Clock.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// One tap on a notification of a new message: which chat, which message, and
// for which account it was meant (each trimmed; missing is empty).
struct PushTap {
  QString sessionId;
  QString messageId;
  QString recipientId;
};

// What the tap needs to know of a chat to open it.
struct PushTapSession {
  QString sessionId;
  QString title;
  QString type = QStringLiteral("private");
};

// Opens the chat a tapped notification told of, with the tapped message in
// view. A tap may come at any moment: before the first page, while nobody is
// signed in (it waits for the next sign-in), during another tap (the newest
// one waits for it), for a chat not yet in memory (it is fetched), or for
// another account than the signed-in one (dropped).
class PushTapHandler : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    Callback<bool()> isLoggedIn;
    Callback<QString()> currentUserId;
    Callback<bool()> navigatorReady;
    Callback<QString()> currentRoute;
    // The chat that is open (empty: none).
    Callback<QString()> currentSessionId;
    // Starts the link when it is down; not awaited.
    Callback<void()> ensureLinkConnected;
    // Every page removed, then the home page.
    Callback<void()> resetToHome;
    Callback<std::optional<PushTapSession>(const QString& sessionId)> findSession;
    // Asks the server; none when it does not know the chat or failed.
    Callback<QCoro::Task<std::optional<PushTapSession>>(QString sessionId)> fetchSession;
    // Pushes the chat page; does not wait for it to close.
    Callback<void(const PushTapSession& session)> openChat;
    // Whether the open chat's loaded messages hold this one.
    Callback<bool(const QString& messageId)> windowHasMessage;
    Callback<bool()> windowEmpty;
    // Loads the chat's latest messages from the server again.
    Callback<QCoro::Task<>(QString sessionId)> forceReload;
  };

  PushTapHandler(Clock& clock, Deps deps, QObject* parent = nullptr);

  // A tap from the desktop; an empty session id is logged and ignored.
  QCoro::Task<> onPushTapped(PushTap tap);
  // The sign-in came (or went): a tap held while signed out now runs.
  void onLoggedInChanged(bool loggedIn);

  bool isNavigating() const { return navigating_; }
  const std::optional<PushTap>& pendingSignedOutTap() const { return pendingSignedOut_; }

 Q_SIGNALS:
  // One tap's navigation ended (whatever its outcome).
  void navigationDone();

 private:
  QCoro::Task<> navigateToSession(PushTap tap);
  QCoro::Task<> navigateAfterSignIn(PushTap tap);
  QCoro::Task<> navigateGuarded(PushTap tap);
  QCoro::Task<> finishNavigation(PushTap tap, PushTapSession session);
  QCoro::Task<> ensureTargetMessage(QString sessionId, QString messageId);
  QCoro::Task<> ensureSessionWindow(QString sessionId);
  QCoro::Task<bool> waitUntil(std::function<bool()> condition, int tries, int intervalMs);
  QCoro::Task<> sleep(int ms);
  bool onTarget(const QString& sessionId) const;
  void log(const QString& text) const;

  Clock& clock_;
  Deps deps_;
  bool navigating_ = false;
  std::optional<PushTap> pendingSignedOut_;
  std::optional<PushTap> queued_;
};

}  // namespace nolu
