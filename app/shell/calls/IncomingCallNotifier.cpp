/*
 * Mirrors a ringing call as one desktop notification. Changes of the view or the dialogs lead to
 * `follow`, which shows or withdraws it, and the user's choice comes back through `onAction`.
 * `showing_` covers the time until the desktop answers, `shownId_` the time after.
 */
#include "shell/calls/IncomingCallNotifier.h"

#include "calls/screens/CallDialogs.h"
#include "calls/screens/CallView.h"
#include "core/i18n/Translations.h"
#include "core/platform/DesktopNotifications.h"

namespace nolu {

IncomingCallNotifier::IncomingCallNotifier(Deps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
  Q_ASSERT(d_.windowShown && d_.showWindow);
  QObject::connect(&d_.dialogs, &CallDialogs::changed, this, &IncomingCallNotifier::follow);
  QObject::connect(&d_.view, &CallView::changed, this, &IncomingCallNotifier::follow);
  QObject::connect(&d_.notifications, &DesktopNotifications::actionInvoked, this, &IncomingCallNotifier::onAction);
  QObject::connect(&d_.notifications, &DesktopNotifications::closed, this, [this](quint32 id) {
    if (shownId_ == id) shownId_.reset();
  });
}

void IncomingCallNotifier::follow() {
  const bool ringing = d_.view.ringing() && d_.dialogs.incomingShown();
  if (!ringing) {
    withdraw();
    return;
  }
  // A pending request counts as shown, so repeated change signals while the call rings do not ask
  // for a second notification.
  if (isShown() || d_.windowShown()) return;
  DesktopNotification n;
  n.title = d_.translations.text(QString::fromLatin1(textKey("call_incoming_voice")));
  n.body = d_.view.peerName().isEmpty() ? d_.translations.text(QString::fromLatin1(textKey("call_unknown_caller")))
                                        : d_.view.peerName();
  n.openLabel = d_.translations.text(QString::fromLatin1(textKey("call_answer")));
  n.actions = {
      {QString::fromLatin1(kAnswerAction), n.openLabel},
      {QString::fromLatin1(kDeclineAction), d_.translations.text(QString::fromLatin1(textKey("call_reject")))}};
  n.urgent = true;
  showing_ = true;
  // The values are coroutine parameters, not captures: parameters are kept in the coroutine's
  // frame, while the closure is gone after this statement. `alive` is tested before `self` is used
  // again.
  [](IncomingCallNotifier* self, DesktopNotification note, QPointer<IncomingCallNotifier> alive) -> QCoro::Task<> {
    const PlatformResult<quint32> shown = co_await self->d_.notifications.show(std::move(note));
    if (!alive) co_return;
    self->showing_ = false;
    if (!shown) co_return;
    self->shownId_ = shown.value();
    // It stopped ringing while the desktop answered.
    if (!self->d_.view.ringing()) self->withdraw();
  }(this, std::move(n), QPointer<IncomingCallNotifier>(this));
}

void IncomingCallNotifier::withdraw() {
  if (!shownId_) return;
  const quint32 id = *shownId_;
  // Cleared first, so a `closed` signal for this id finds nothing left to reset.
  shownId_.reset();
  d_.notifications.withdraw(id);
}

void IncomingCallNotifier::onAction(quint32 id, const QString& action) {
  // An empty `shownId_` equals no id, so actions on other notifications, or on one already
  // withdrawn, are ignored.
  if (shownId_ != id) return;
  shownId_.reset();
  if (action == QLatin1String(kAnswerAction)) {
    d_.showWindow();
    d_.view.answer();
  } else if (action == QLatin1String(kDeclineAction)) {
    d_.view.reject();
  } else {
    d_.showWindow();
  }
}

}  // namespace nolu
