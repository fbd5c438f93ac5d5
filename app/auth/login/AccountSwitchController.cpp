/*
 * Keeps a sorted copy of the saved accounts for the page and turns taps into calls on the auth
 * service, each followed by a reload or a navigation. While busy_ is set, new switches, additions
 * and removals are refused. A step that leaves the current session asks holdLeave first; when
 * held, it gives up and is started afresh from the callback. Coroutines take a guard before they
 * wait and test it before touching members again, since the page may be gone by then.
 */
#include "auth/login/AccountSwitchController.h"

#include "auth/AuthService.h"
#include "auth/SavedAccountStore.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

#include <QVariantMap>
#include <algorithm>

namespace nolu {

AccountSwitchController::AccountSwitchController(AuthService& auth, AccountSwitchControllerDeps links, Clock& clock,
                                                 QObject* parent)
    : PageController(clock, parent), auth_(auth), links_(std::move(links)) {}

void AccountSwitchController::onInit() {
  // The current flag and signedIn are worked out when the view reads them, so a login change needs
  // only the signal, not a reload.
  addWorker(connect(&auth_, &AuthService::isLoggedInChanged, this, &AccountSwitchController::accountsChanged));
  loadAccounts();
}

bool AccountSwitchController::signedIn() const { return auth_.isLoggedIn(); }

bool AccountSwitchController::isCurrent(const SavedAccount& account) const {
  return signedIn() && auth_.currentUserId().value_or(QString()) == account.userId;
}

QString AccountSwitchController::subtitleOf(const SavedAccount& account) {
  for (const QString& text : {account.email, account.phoneE164, account.username}) {
    if (!text.trimmed().isEmpty()) return text.trimmed();
  }
  return QString();
}

// Blank text counts as absent: nickname "  " with username "ann" gives "ann". The chosen name
// itself is returned untrimmed, unlike the subtitle.
QString AccountSwitchController::displayNameOf(const SavedAccount& account) {
  const QString name = account.nickname.trimmed().isEmpty() ? account.username : account.nickname;
  return name.trimmed().isEmpty() ? account.userId : name;
}

QVariantList AccountSwitchController::accountsForView() const {
  QVariantList out;
  for (const SavedAccount& a : accounts_) {
    // Accounts whose tokens were blanked stay listed; the missing refresh token marks them, and
    // the hint takes the place of the subtitle.
    const bool expired = a.refreshToken.trimmed().isEmpty();
    // Unlike the title, this does not fall back to the user id, so it can be empty.
    const QString name = a.nickname.trimmed().isEmpty() ? a.username : a.nickname;
    out << QVariantMap{
        {QStringLiteral("userId"), a.userId},
        {QStringLiteral("title"), displayNameOf(a)},
        {QStringLiteral("initialSource"), name},
        {QStringLiteral("subtitle"), expired ? i18n("account_switch_expired_hint") : subtitleOf(a)},
        {QStringLiteral("expired"), expired},
        {QStringLiteral("avatarUrl"), a.avatarUrl.trimmed()},
        {QStringLiteral("current"), isCurrent(a)},
    };
  }
  return out;
}

std::optional<SavedAccount> AccountSwitchController::byId(const QString& userId) const {
  for (const SavedAccount& a : accounts_) {
    if (a.userId == userId) return a;
  }
  return std::nullopt;
}

void AccountSwitchController::setBusy(bool value) {
  if (busy_ == value) return;
  busy_ = value;
  Q_EMIT busyChanged();
}

QCoro::Task<> AccountSwitchController::loadAccounts() {
  const auto alive = guard();
  QList<SavedAccount> list;
  if (auth_.savedAccounts()) {
    SavedAccountStore* store = auth_.savedAccounts();
    // The queued read waits for changes already under way, so a removal just made is not shown
    // again.
    list = co_await store->readAllQueued();
  }
  if (!alive) co_return;
  std::stable_sort(list.begin(), list.end(),
                   [](const SavedAccount& a, const SavedAccount& b) { return a.lastActiveAtMs > b.lastActiveAtMs; });
  accounts_ = std::move(list);
  // Set even when there is no store: the page then shows an empty list instead of waiting.
  loaded_ = true;
  Q_EMIT accountsChanged();
}

void AccountSwitchController::addAccountIfIdle() {
  if (!busy_) addAccount(true);
}

QCoro::Task<> AccountSwitchController::addAccount(bool suspendCurrent) {
  // switchTo calls with false while it still holds busy_ itself, so only the true case is refused
  // here.
  if (busy_ && suspendCurrent) co_return;
  QPointer<AccountSwitchController> self(this);
  // The callback may run long after this call has ended, hence the QPointer instead of a plain
  // this.
  if (suspendCurrent && signedIn() && links_.holdLeave([self] {
        if (self) self->addAccount(true);
      }))
    co_return;
  const auto alive = guard();
  setBusy(true);
  AuthService& auth = auth_;
  if (suspendCurrent && auth.isLoggedIn()) co_await auth.suspendForAccountAdd();
  if (!alive) co_return;
  co_await loadAccounts();
  if (!alive) co_return;
  // Released before the login page opens, as that wait lasts until the user leaves it. This also
  // ends the busy state that switchTo began.
  setBusy(false);
  co_await links_.openLoginAndWait();
  if (!alive) co_return;
  co_await loadAccounts();
}

void AccountSwitchController::switchToUser(const QString& userId) {
  if (const std::optional<SavedAccount> a = byId(userId)) switchTo(*a);
}

QCoro::Task<> AccountSwitchController::switchTo(SavedAccount account) {
  if (busy_ || isCurrent(account)) co_return;
  QPointer<AccountSwitchController> self(this);
  if (links_.holdLeave([self, account] {
        if (self) self->switchTo(account);
      }))
    co_return;
  const auto alive = guard();
  // Without a refresh token a switch cannot work, so the user is sent to log in. busy_ is still
  // false here, which addAccount(true) requires.
  if (account.refreshToken.trimmed().isEmpty()) {
    links_.toast(i18n("account_switch_need_relogin"));
    co_await addAccount(true);
    co_return;
  }
  setBusy(true);
  AuthService& auth = auth_;
  AccountSwitchOutcome outcome = AccountSwitchOutcome::failed;
  outcome = co_await auth.switchToSavedAccount(account.userId);
  if (!alive) co_return;
  switch (outcome) {
    case AccountSwitchOutcome::failed:
      links_.toast(i18n("account_switch_failed"));
      co_await loadAccounts();
      break;
    case AccountSwitchOutcome::needLogin:
      links_.toast(i18n("account_switch_need_relogin"));
      co_await loadAccounts();
      if (!alive) co_return;
      // False, because holdLeave was already asked above and busy_ is still set.
      co_await addAccount(false);
      break;
    case AccountSwitchOutcome::success:
      links_.signIn.navigateToHome();
      break;
  }
  if (alive) setBusy(false);
}

void AccountSwitchController::confirmRemoveUser(const QString& userId) {
  if (const std::optional<SavedAccount> a = byId(userId)) confirmRemove(*a);
}

QCoro::Task<> AccountSwitchController::confirmRemove(SavedAccount account) {
  if (busy_) co_return;
  const auto alive = guard();
  const QString message =
      isCurrent(account) ? i18n("account_switch_remove_current_message") : i18n("account_switch_remove_message");
  const bool confirmed = co_await links_.confirm(i18n("account_switch_remove_title"), message);
  if (!alive || !confirmed) co_return;
  co_await remove(account);
}

QCoro::Task<> AccountSwitchController::remove(SavedAccount account) {
  if (busy_) co_return;
  const auto alive = guard();
  // Read before the removal, which can change who is signed in; the choice between login page and
  // reload depends on it.
  const bool wasCurrent = isCurrent(account);
  QPointer<AccountSwitchController> self(this);
  if (wasCurrent && links_.holdLeave([self, account] {
        if (self) self->remove(account);
      }))
    co_return;
  setBusy(true);
  AuthService& auth = auth_;
  co_await auth.removeSavedAccount(account.userId);
  if (!alive) co_return;
  if (wasCurrent) {
    links_.signIn.navigateToLogin();
  } else {
    co_await loadAccounts();
  }
  if (alive) setBusy(false);
}

void AccountSwitchController::goBack() {
  if (busy_) return;
  if (signedIn()) {
    links_.back();
  } else {
    links_.signIn.navigateToLogin();
  }
}

}  // namespace nolu
