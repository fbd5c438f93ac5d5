/*
 * Carries a tap through a chain of coroutines: navigateToSession runs, holds or drops it,
 * navigateGuarded waits for a usable page and finds the chat, and finishNavigation opens it and
 * checks its messages. navigating_ lets one navigation run at a time. queued_ and
 * pendingSignedOut_ hold one tap each, and a newer tap replaces the held one. The handler may be
 * destroyed while a coroutine is suspended, so code that goes on using it after an await first
 * checks a QPointer.
 */
#include "core/desktop/PushTapHandler.h"

#include "core/DiagnosticLog.h"

#include <QPointer>

namespace nolu {

namespace {
QString fields(const PushTap& tap) {
  return QStringLiteral(" session_id=%1 message_id=%2").arg(tap.sessionId, tap.messageId);
}
}  // namespace

PushTapHandler::PushTapHandler(Clock& clock, Deps deps, QObject* parent)
    : QObject(parent), clock_(clock), deps_(std::move(deps)) {}

void PushTapHandler::log(const QString& text) const {
  const QString line = QStringLiteral("[PushTap] ") + text;
  diagnosticLog(line);
}

QCoro::Task<> PushTapHandler::sleep(int ms) { co_await sleepFor(clock_, ms); }

// Tests before each sleep and once more after the last one: 30 tries of 100 ms make up to 31 tests
// in about 3 s. When the handler is gone it returns false without calling the condition again, as
// that may use the handler.
QCoro::Task<bool> PushTapHandler::waitUntil(std::function<bool()> condition, int tries, int intervalMs) {
  QPointer<PushTapHandler> self(this);
  for (int i = 0; i < tries; ++i) {
    if (condition()) co_return true;
    co_await sleep(intervalMs);
    if (!self) co_return false;
  }
  co_return condition();
}

// Both parts must hold: a chat that is still the current session while another page is shown does
// not count.
bool PushTapHandler::onTarget(const QString& sessionId) const {
  return deps_.currentRoute().startsWith(u"/chat") && deps_.currentSessionId() == sessionId;
}

QCoro::Task<> PushTapHandler::onPushTapped(PushTap tap) {
  tap.sessionId = tap.sessionId.trimmed();
  log(QStringLiteral("tap payload received") + fields(tap) + QStringLiteral(" recipient_id=") + tap.recipientId);
  if (tap.sessionId.isEmpty()) co_return;
  co_await navigateToSession(std::move(tap));
}

void PushTapHandler::onLoggedInChanged(bool loggedIn) {
  if (!loggedIn || !pendingSignedOut_) return;
  // The slot is emptied before the navigation starts, so that navigation can fill it again if the
  // user is signed out by then.
  PushTap tap = *std::exchange(pendingSignedOut_, std::nullopt);
  if (!tap.sessionId.isEmpty()) navigateAfterSignIn(std::move(tap));
}

QCoro::Task<> PushTapHandler::navigateAfterSignIn(PushTap tap) {
  // The sign-in page goes on to the home page once the user is in; the chat
  // opens over that, not under it.
  QPointer<PushTapHandler> self(this);
  const std::function<bool()> onHome = [this] { return deps_.currentRoute().startsWith(u"/home"); };
  // The result is not used: when home does not appear within about 3 s, the navigation goes on
  // from whatever page is shown.
  co_await waitUntil(onHome, 30, 100);
  if (!self) co_return;
  co_await navigateToSession(std::move(tap));
}

QCoro::Task<> PushTapHandler::navigateToSession(PushTap tap) {
  tap.messageId = tap.messageId.trimmed();
  tap.recipientId = tap.recipientId.trimmed();
  // Comes before the sign-in and recipient checks, so a queued tap is judged by the account that
  // is signed in when its turn comes.
  if (navigating_) {
    log(QStringLiteral("navigate queued: already navigating") + fields(tap));
    queued_ = std::move(tap);
    co_return;
  }
  if (!deps_.isLoggedIn()) {
    log(QStringLiteral("queued session (not logged in)") + fields(tap));
    pendingSignedOut_ = std::move(tap);
    co_return;
  }
  const QString userId = deps_.currentUserId().trimmed();
  // Only two known and different ids drop the tap; if either is empty, it goes ahead.
  if (!tap.recipientId.isEmpty() && !userId.isEmpty() && tap.recipientId != userId) {
    log(QStringLiteral("ignore tap: recipient mismatch session_id=%1 recipient_id=%2 current_user_id=%3")
            .arg(tap.sessionId, tap.recipientId, userId));
    co_return;
  }
  QPointer<PushTapHandler> self(this);
  // There is no await between the test of navigating_ and this line, so two taps cannot both get
  // past the test.
  navigating_ = true;
  log(QStringLiteral("start navigate") + fields(tap));
  co_await navigateGuarded(tap);
  if (!self) co_return;
  // Cleared before the queued tap is started; otherwise that call would find the flag set and
  // queue the tap again.
  navigating_ = false;
  log(QStringLiteral("navigate done route=") + deps_.currentRoute());
  Q_EMIT navigationDone();
  // If B and then C arrive while A is navigating, C has replaced B and is the one that runs here.
  if (std::optional<PushTap> next = std::exchange(queued_, std::nullopt); next && !next->sessionId.isEmpty())
    co_await navigateToSession(std::move(*next));
}

QCoro::Task<> PushTapHandler::navigateGuarded(PushTap tap) {
  QPointer<PushTapHandler> self(this);
  if (!deps_.navigatorReady()) {
    log(QStringLiteral("navigator not ready, waiting"));
    const bool ready = co_await waitUntil(deps_.navigatorReady, 30, 100);
    if (!self) co_return;
    if (!ready) {
      log(QStringLiteral("navigator still not ready after timeout, aborting"));
      co_return;
    }
    log(QStringLiteral("navigator ready"));
  }
  // With the chat already open no page changes and the link is left alone; only the tapped message
  // is looked for.
  if (onTarget(tap.sessionId)) {
    log(QStringLiteral("already on target session, skip navigation"));
    co_await ensureTargetMessage(tap.sessionId, tap.messageId);
    co_return;
  }
  deps_.ensureLinkConnected();
  if (deps_.currentRoute() == u"/") {
    log(QStringLiteral("waiting for splash to resolve"));
    const std::function<bool()> onHome = [this] { return deps_.currentRoute().startsWith(u"/home"); };
    // Waits about 1.5 s at most. The outcome is not tested, because the route is read afresh
    // below.
    co_await waitUntil(onHome, 15, 100);
    if (!self) co_return;
    log(QStringLiteral("splash wait done route=") + deps_.currentRoute());
  }
  // Asked again because the page and the open chat may have changed during the waits.
  if (onTarget(tap.sessionId)) {
    log(QStringLiteral("already on target session after waits, skip navigation"));
    co_await ensureTargetMessage(tap.sessionId, tap.messageId);
    co_return;
  }
  const QString route = deps_.currentRoute();
  // Home and chat pages can stay beneath the new chat; from any other page the stack is first
  // reset to home.
  if (!route.startsWith(u"/home") && !route.startsWith(u"/chat")) {
    log(QStringLiteral("forcing offAllNamed home from_route=") + route);
    deps_.resetToHome();
    // A fixed pause that returns to the event loop, so the page change can proceed before the chat
    // is opened.
    co_await sleep(50);
    if (!self) co_return;
    log(QStringLiteral("home settled route=") + deps_.currentRoute());
  }
  // A chat already in memory opens without a request to the server.
  if (std::optional<PushTapSession> local = deps_.findSession(tap.sessionId)) {
    log(QStringLiteral("navigating to chat (local) session_id=%1 type=%2").arg(tap.sessionId, local->type));
    co_await finishNavigation(tap, *local);
    co_return;
  }
  log(QStringLiteral("session not in local cache, fetching via API"));
  std::optional<PushTapSession> fetched = co_await deps_.fetchSession(tap.sessionId);
  if (!self) co_return;
  if (!fetched) {
    log(QStringLiteral("session not found via API sid=") + tap.sessionId);
    co_return;
  }
  co_await finishNavigation(tap, *fetched);
}

QCoro::Task<> PushTapHandler::finishNavigation(PushTap tap, PushTapSession session) {
  QPointer<PushTapHandler> self(this);
  deps_.openChat(session);
  co_await ensureTargetMessage(tap.sessionId, tap.messageId);
  if (!self) co_return;
  // Without a message id ensureTargetMessage returns at once, so the check for an empty window
  // takes its place.
  if (tap.messageId.isEmpty()) co_await ensureSessionWindow(tap.sessionId);
  if (!self) co_return;
  log(QStringLiteral("chat navigation complete route=") + deps_.currentRoute());
}

QCoro::Task<> PushTapHandler::ensureTargetMessage(QString sessionId, QString messageId) {
  if (sessionId.trimmed().isEmpty() || messageId.trimmed().isEmpty()) co_return;
  QPointer<PushTapHandler> self(this);
  // Named functions, not temporaries in the awaits (GCC 12 frees those early).
  const std::function<bool()> loaded = [this, sessionId, messageId] {
    return deps_.currentSessionId() == sessionId && deps_.windowHasMessage(messageId);
  };
  // Gives the page about 720 ms (12 x 60) to load by itself before a reload is forced.
  if (co_await waitUntil(loaded, 12, 60)) {
    log(QStringLiteral("target message already loaded session_id=%1 message_id=%2").arg(sessionId, messageId));
    co_return;
  }
  // False may also mean that the handler is gone, and loaded() must not be called then, since it
  // captures this.
  if (!self) co_return;
  log(QStringLiteral("target message missing, force reload session_id=%1 message_id=%2 current_session_id=%3")
          .arg(sessionId, messageId, deps_.currentSessionId()));
  co_await deps_.forceReload(sessionId);
  if (!self) co_return;
  if (loaded())
    log(QStringLiteral("target message loaded after force reload"));
  else
    log(QStringLiteral("target message still missing after force reload sid=%1 mid=%2").arg(sessionId, messageId));
}

QCoro::Task<> PushTapHandler::ensureSessionWindow(QString sessionId) {
  QPointer<PushTapHandler> self(this);
  const std::function<bool()> filledNow = [this, sessionId] {
    return deps_.currentSessionId() == sessionId && !deps_.windowEmpty();
  };
  const bool filled = co_await waitUntil(filledNow, 12, 60);
  // When the user has moved to another chat in the meantime, the empty window is no longer this
  // one's and no reload is made.
  if (!self || filled || deps_.currentSessionId() != sessionId) co_return;
  log(QStringLiteral("empty window without message_id, force reload session_id=") + sessionId);
  co_await deps_.forceReload(sessionId);
}

}  // namespace nolu
