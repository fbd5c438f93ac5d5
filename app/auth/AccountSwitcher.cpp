/*
 * Switches between saved accounts by installing a saved session over the current one and
 * refreshing its token at once. A switch captures the settings and session in use, makes the
 * attempt, and puts the captured state back when the attempt ends without an outcome. The
 * isSwitching_ flag lets one switch run at a time. Since this object can be destroyed while a
 * coroutine is suspended, the methods that go on using members after a co_await check a liveness
 * guard first.
 */
#include "auth/AccountSwitcher.h"

#include "auth/AuthHttpInterceptors.h"
#include "auth/AuthSession.h"
#include "auth/AuthStorage.h"
#include "auth/Regions.h"
#include "auth/SavedAccountStore.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"

namespace nolu {

namespace {

std::string switcherUtf8(const QString& s) { return s.toStdString(); }

// A setting that was absent is removed again, not written as an empty text, so the store ends as
// it was captured. The parameters are taken by value because they must outlive the suspension.
QCoro::Task<> restoreSetting(ProfileKeyValueStore store, QString key, std::optional<QString> value) {
  if (value) {
    co_await store.setString(key, *value);
  } else {
    co_await store.remove(key);
  }
}

// The sign-in payload that installs a saved session (no region and no IM
// endpoint: the switch has set both already).
Json payloadOf(const SavedAccount& account, qint64 expiresInSec) {
  UserProfile user;
  user.id = account.userId;
  user.username = account.username;
  user.email = account.email;
  user.nickname = account.nickname;
  user.introduction = account.introduction;
  user.avatarUrl = account.avatarUrl;
  user.usernameModified = account.usernameModified;
  user.phoneE164 = account.phoneE164;
  user.phoneCountry = account.phoneCountry;
  Json payload = Json::object();
  payload["access_token"] = switcherUtf8(account.accessToken);
  payload["refresh_token"] = switcherUtf8(account.refreshToken);
  payload["expires_in"] = expiresInSec;
  payload["user"] = user.toJson();
  return payload;
}

}  // namespace

AccountSwitcher::AccountSwitcher(AuthSession& session, AuthHttpInterceptors& interceptors, HttpClient& ownClient,
                                 AuthStorage& storage, SavedAccountStore& savedAccounts, const AuthServiceDeps& deps,
                                 Clock& clock, QObject* parent)
    : QObject(parent),
      session_(session),
      interceptors_(interceptors),
      client_(ownClient),
      storage_(storage),
      savedAccounts_(savedAccounts),
      deps_(deps),
      clock_(clock) {}

AccountSwitcher::~AccountSwitcher() = default;

void AccountSwitcher::setSwitching(bool value) {
  if (isSwitching_ == value) return;
  isSwitching_ = value;
  Q_EMIT isSwitchingChanged();
}

// Ids are compared exactly after the argument is trimmed; a blank id gives nullopt without reading
// the saved list.
QCoro::Task<std::optional<SavedAccount>> AccountSwitcher::findSavedAccount(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  const QList<SavedAccount> accounts = co_await savedAccounts_.readAllQueued();
  for (const SavedAccount& a : accounts) {
    if (a.userId == id) co_return a;
  }
  co_return std::nullopt;
}

// The snapshot comes first because it has to be taken while the session still holds its tokens;
// clearing the credentials before it would leave nothing to save. Without a signed-in session
// nothing happens.
QCoro::Task<> AccountSwitcher::suspendForAccountAdd() {
  if (!session_.isLoggedIn()) co_return;
  const auto alive = alive_.guard();
  co_await session_.saveAccountSnapshot();
  if (!alive) co_return;
  session_.cancelRefreshTimer();
  co_await session_.clearCredentials();
  if (!alive) co_return;
  co_await session_.resetUserServices();
  if (!alive) co_return;
  co_await clearStoredEndpoints(storage_.keyValueStore());
  if (!alive) co_return;
  co_await session_.switchUserNamespace(std::nullopt);
  diagnosticLog(QStringLiteral("✅ Current session suspended locally for account add"));
}

QCoro::Task<AccountSwitchOutcome> AccountSwitcher::switchToSavedAccount(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty() || isSwitching_) co_return AccountSwitchOutcome::failed;
  // The account already in use counts as a success and is not checked with the server.
  if (session_.isLoggedIn() && session_.currentUserId().value_or(QString()) == id) {
    co_return AccountSwitchOutcome::success;
  }
  setSwitching(true);  // also guards the look-up below against a second switch
  const auto alive = alive_.guard();
  const std::optional<SavedAccount> account = co_await findSavedAccount(id);
  if (!alive) co_return AccountSwitchOutcome::failed;
  AccountSwitchOutcome outcome = AccountSwitchOutcome::needLogin;
  // An unknown account, or one lacking either token, ends as needLogin before anything of the
  // current session is touched.
  if (account && !account->refreshToken.trimmed().isEmpty() && !account->accessToken.trimmed().isEmpty()) {
    outcome = co_await runSwitch(*account);
    if (!alive) co_return outcome;
  }
  setSwitching(false);
  co_return outcome;
}

// Must run before attemptSwitch, which overwrites these values. The three stored settings stay
// optional so that restorePrevious can tell absent from empty; missing tokens become empty texts
// and a missing expiry becomes 0.
AccountSwitcher::Previous AccountSwitcher::capturePrevious() const {
  const ProfileKeyValueStore& store = storage_.keyValueStore();
  Previous p;
  p.region = store.getString(QString::fromLatin1(kAppRegionKey));
  p.apiEndpoint = store.getString(QString::fromLatin1(kAppApiEndpointKey));
  p.wsEndpoint = store.getString(QString::fromLatin1(kAppWsEndpointKey));
  p.baseUrl = client_.baseUrl();
  p.wasLoggedIn = session_.isLoggedIn();
  p.user = session_.currentUser();
  p.accessToken = session_.accessToken().value_or(QString());
  p.refreshToken = session_.refreshToken().value_or(QString());
  p.accessExpiresAtMs = session_.accessExpiresAtMs().value_or(0);
  return p;
}

// An attempt that carries an outcome is final, needLogin included, and the previous account is not
// put back. One without an outcome, or one that threw, is logged if it has a reason, then undone
// by restorePrevious and reported as failed.
QCoro::Task<AccountSwitchOutcome> AccountSwitcher::runSwitch(SavedAccount account) {
  const auto alive = alive_.guard();
  Previous previous = capturePrevious();
  Attempt attempt;
  try {
    attempt = co_await attemptSwitch(account);
  } catch (const std::exception& e) {
    // A collaborator failed outside its own error handling.
    attempt.failure = QString::fromUtf8(e.what());
  }
  if (!alive) co_return AccountSwitchOutcome::failed;
  if (attempt.outcome) co_return *attempt.outcome;
  if (!attempt.failure.isEmpty()) diagnosticLog(QStringLiteral("❌ Switch saved account error: ") + attempt.failure);
  co_await restorePrevious(std::move(previous));
  co_return AccountSwitchOutcome::failed;
}

QCoro::Task<AccountSwitcher::Attempt> AccountSwitcher::attemptSwitch(SavedAccount account) {
  const auto alive = alive_.guard();
  // Returned once this object is gone. It carries an outcome, so it never asks for a restore.
  const Attempt gone{AccountSwitchOutcome::failed, {}};
  ProfileKeyValueStore store = storage_.keyValueStore();
  // The outgoing account is saved while its tokens are still in the session, so that the user can
  // switch back to it later.
  if (session_.isLoggedIn()) {
    co_await session_.saveAccountSnapshot();
    if (!alive) co_return gone;
  }
  // Stops the outgoing account's refresh from firing in the middle of the switch; restorePrevious
  // schedules it again if that account stays signed in.
  session_.cancelRefreshTimer();
  const QString region = account.region.trimmed();
  if (!region.isEmpty()) co_await saveRegion(store, region);
  if (!alive) co_return gone;
  QString api = account.apiEndpoint.trimmed();
  if (!api.isEmpty() && !isSafeEndpoint(api)) {
    diagnosticLog(QStringLiteral("⚠️ Refused saved API endpoint without transport security: ") + api);
    api.clear();
  }
  // With no usable saved endpoint the switch stays on the server in use. A base URL that the
  // client refuses ends the attempt without an outcome, which leads to the restore.
  const QString apiBaseUrl = api.isEmpty() ? client_.baseUrl() : api;
  if (!interceptors_.setApiBaseUrl(apiBaseUrl)) co_return Attempt{std::nullopt, "invalid API base URL: " + apiBaseUrl};
  QString ws = account.wsEndpoint;
  if (!ws.trimmed().isEmpty() && !isSafeEndpoint(ws.trimmed())) {
    diagnosticLog(QStringLiteral("⚠️ Refused saved IM endpoint without transport security: ") + ws);
    ws.clear();
  }
  co_await saveEndpoints(store, apiBaseUrl, ws);
  if (!alive) co_return gone;
  // The endpoint goes to the link before the session is applied. A blank one is still stored
  // above, but leaves the link's current endpoint alone.
  if (!ws.trimmed().isEmpty()) deps_.link->setWsEndpoint(ws.trimmed());

  // Milliseconds left, as whole seconds and at least 1: an expiry 90,500 ms ahead gives 90, and
  // one that passed 5 seconds ago gives -5, raised to 1.
  const qint64 expiresIn = std::max<qint64>(1, (account.accessExpiresAtMs - clock_.nowMs()) / 1000);
  const bool applied = co_await session_.applyAuthPayload(payloadOf(account, expiresIn));
  if (!alive) co_return gone;
  if (!applied) co_return Attempt{};
  const TokenRefreshStatus status = co_await session_.ensureFreshToken(true);
  if (!alive) co_return gone;
  // With the saved tokens cleared, the next switch to this account stops at the token check in
  // switchToSavedAccount and reports needLogin without another attempt.
  if (status == TokenRefreshStatus::invalidSession) {
    co_await savedAccounts_.clearTokensOf(account.userId);
    if (!alive) co_return gone;
    co_await session_.logout(false);
    co_return Attempt{AccountSwitchOutcome::needLogin, {}};
  }
  // A temporary failure also counts as switched: the new account stays installed. The snapshot is
  // taken after the refresh so that the saved list gets the tokens now in use.
  co_await session_.saveAccountSnapshot();
  const QString statusName =
      status == TokenRefreshStatus::ready ? QStringLiteral("ready") : QStringLiteral("temporaryFailure");
  diagnosticLog(QStringLiteral("✅ Switched to saved account: %1 status=%2").arg(account.userId, statusName));
  co_return Attempt{AccountSwitchOutcome::success, {}};
}

QCoro::Task<> AccountSwitcher::restorePrevious(Previous previous) {
  // Back to the account the user was on: its region, server and endpoints,
  // and its session when the failed attempt had already put it aside.
  diagnosticLog(QStringLiteral("🔐 Switch failed, restoring the previous account's settings"));
  const auto alive = alive_.guard();
  ProfileKeyValueStore store = storage_.keyValueStore();
  co_await restoreSetting(store, QString::fromLatin1(kAppRegionKey), previous.region);
  co_await restoreSetting(store, QString::fromLatin1(kAppApiEndpointKey), previous.apiEndpoint);
  co_await restoreSetting(store, QString::fromLatin1(kAppWsEndpointKey), previous.wsEndpoint);
  if (!alive) co_return;
  interceptors_.setApiBaseUrl(previous.baseUrl);
  // Read after the settings are back, so both the stored endpoint and the region behind the
  // built-in one are those of the previous account.
  const QString ws = readStoredWsEndpoint(store).value_or(QString()).trimmed();
  deps_.link->setWsEndpoint(ws.isEmpty() ? builtInWsEndpoint(loadStoredRegion(store)) : ws);
  // An attempt can fail before the saved session is applied, for example on a refused base URL.
  // The previous session is then still in place and only needs its timer; otherwise it is signed
  // in again from the captured tokens.
  const bool stillSignedIn =
      previous.wasLoggedIn && session_.isLoggedIn() && previous.user && session_.currentUserId() == previous.user->id;
  if (stillSignedIn) {
    session_.scheduleTokenRefresh();
  } else if (previous.wasLoggedIn && previous.user && !previous.refreshToken.isEmpty()) {
    Json payload = Json::object();
    payload["access_token"] = switcherUtf8(previous.accessToken);
    payload["refresh_token"] = switcherUtf8(previous.refreshToken);
    payload["expires_in"] = std::max<qint64>(1, (previous.accessExpiresAtMs - clock_.nowMs()) / 1000);
    payload["user"] = previous.user->toJson();
    co_await session_.applyAuthPayload(payload);
  }
}

QCoro::Task<> AccountSwitcher::removeSavedAccount(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return;
  // Read before the removal suspends, because the session may change meanwhile. The saved record
  // goes first and the logout follows.
  const bool wasCurrent = session_.isLoggedIn() && session_.currentUserId().value_or(QString()) == id;
  const auto alive = alive_.guard();
  co_await savedAccounts_.remove(id);
  if (!alive) co_return;
  if (wasCurrent) co_await session_.logout(true);
}

}  // namespace nolu
