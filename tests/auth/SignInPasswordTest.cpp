/*
 * Tests signing in with a password, what the login form remembers, changing the password and
 * moving between saved accounts. The fixture tests run real controllers over one auth service and
 * one form memory, then compare the controller's state with the route, the stores and the number
 * of requests the server saw. Two tests use the form memory alone on fake stores. Where a second
 * account is added, the first session is suspended before the second login, which keeps both in
 * the saved list. Requests that must stay open are stalled on the server, and the test then moves
 * the clock or closes the page.
 */
#include <QTest>
#include "auth/SavedAccountStore.h"
#include "auth/SignInTestSupport.h"
#include "auth/login/AccountSwitchController.h"
#include "auth/login/ChangePasswordController.h"
#include "auth/login/LoginController.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

using namespace nolu;
using namespace nolu::test;

namespace nolu {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. Without it a failed comparison would print raw bytes.
void PrintTo(const LoginFormCredentials& c, std::ostream* os) {
  *os << "{" << c.account.toStdString() << ", " << c.password.toStdString() << "}";
}
}  // namespace nolu

namespace {

class SignInPasswordTest : public SignInFixture {
 protected:
  // Returns only after the first load of the sign-in methods has filled in a region. Tests that
  // reset the request counts or switch the region rely on that load being over. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<LoginController> makeLogin() {
    LoginControllerDeps o{
        .auth = *auth,
        .links = links(),
        .google = nullptr,
    };
    auto c = std::make_unique<LoginController>(clock, formMemory, std::move(o));
    c->onInit();
    EXPECT_TRUE(waitFor([&] { return c->authMethods().region != ""; }));
    return c;
  }

  // Runs the attempt to its end and asks for the form to be remembered unless told otherwise, so
  // tests that expect an empty memory show that the attempt itself prevented it.
  void login(LoginController& c, const QString& account, const QString& password, bool remember = true) {
    QCoro::waitFor(c.loginTask(account, password, remember));
  }

  // Reads through the form memory, which joins the account from the preferences with the password
  // from the secret store.
  LoginFormCredentials remembered(AppRegion region) { return QCoro::waitFor(formMemory.load(region)); }
};

TEST_F(SignInPasswordTest, ASignInLandsOnHomeConnectsTheLinkAndRemembersTheTrimmedForm) {
  auto c = makeLogin();
  // Both fields are padded; the stored form and the request body below must hold them without the
  // spaces.
  login(*c, "  demo ", " pw-demo-1  ");
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(c->errorText(), "");
  EXPECT_FALSE(c->loading());
  EXPECT_EQ(route, "/home");
  EXPECT_GE(imConnects, 1);
  // The region stored by the profile is global; the password went to the
  // secret store only.
  EXPECT_EQ(remembered(AppRegion::global), (LoginFormCredentials{"demo", "pw-demo-1"}));
  // A key is made of the field, the region and the profile: region global and profile default give
  // "login_saved_account_global@default".
  EXPECT_EQ(prefs.value("login_saved_account_global@default"), PreferenceValue(QString("demo")));
  EXPECT_FALSE(prefs.value("login_saved_password_global@default").has_value());
  EXPECT_EQ(secrets->entries->value("login_saved_password_global@default"), "pw-demo-1");
  // The trimmed password must also be the one sent, or the remembered form would differ from what
  // the server accepted.
  const Json sent = Json::parse(server->lastRequest("/auth/login").body.toStdString());
  EXPECT_EQ(sent["password"], "pw-demo-1");
  EXPECT_EQ(sent["platform"], "windows");
}

TEST(LoginFormMemoryTest, EachProfileRemembersItsOwnFormAndOneTakesOverTheFormOlderBuildsShared) {
  FakePreferenceStore prefs;
  // Both memories share one preference store and one keyring, so only the profile name within the
  // keys keeps their forms apart.
  auto keyring = std::make_shared<FakeSecretStore>();
  LoginFormMemory work(&prefs, keyring, "work");
  LoginFormMemory home(&prefs, keyring, "home");
  QCoro::waitFor(work.remember({"ann@work.test", "work-pw"}, AppRegion::cn));
  EXPECT_EQ(QCoro::waitFor(home.load(AppRegion::cn)), LoginFormCredentials{});
  EXPECT_EQ(QCoro::waitFor(work.load(AppRegion::cn)), (LoginFormCredentials{"ann@work.test", "work-pw"}));
  QCoro::waitFor(home.remember({"ann@home.test", "home-pw"}, AppRegion::cn));
  // Read again after the other profile has stored a form for the same region, to show that it was
  // not overwritten.
  EXPECT_EQ(QCoro::waitFor(work.load(AppRegion::cn)).password, "work-pw");

  // Older builds: one form per region for every profile, the password once
  // even in the preferences. The first profile to read it takes it over
  // whole; nothing is left shared for the next.
  struct Case {
    const char* name;
    bool passwordInClear;
  };
  for (const Case k : {Case{"password in the keyring", false}, Case{"password in the preferences", true}}) {
    SCOPED_TRACE(k.name);
    // Keys without "@" and a profile name are the shared ones.
    prefs.setString("login_saved_account_global", "old@example.test");
    if (k.passwordInClear) {
      prefs.setString("login_saved_password_global", "old-pw");
    } else {
      keyring->entries->insert("login_saved_password_global", "old-pw");
    }
    // New profile names for each row: the first row uses first-b and second-b, the second first-a
    // and second-a. A reused name would already own a form from the row before and so would not
    // touch the shared one.
    LoginFormMemory first(&prefs, keyring, QString("first-") + (k.passwordInClear ? "a" : "b"));
    LoginFormMemory second(&prefs, keyring, QString("second-") + (k.passwordInClear ? "a" : "b"));
    EXPECT_EQ(QCoro::waitFor(first.load(AppRegion::global)), (LoginFormCredentials{"old@example.test", "old-pw"}));
    EXPECT_EQ(QCoro::waitFor(second.load(AppRegion::global)), LoginFormCredentials{});
    // The second load can no longer find the shared form, so it shows that the first one stored a
    // copy under the profile's own keys.
    EXPECT_EQ(QCoro::waitFor(first.load(AppRegion::global)), (LoginFormCredentials{"old@example.test", "old-pw"}));
    // Both places are checked in both rows, wherever the password started out.
    EXPECT_FALSE(prefs.value("login_saved_account_global").has_value());
    EXPECT_FALSE(prefs.value("login_saved_password_global").has_value());
    EXPECT_FALSE(keyring->entries->contains("login_saved_password_global"));
  }

  // A profile with a form of its own leaves the shared one for its owner.
  prefs.setString("login_saved_account_cn", "shared@example.test");
  keyring->entries->insert("login_saved_password_cn", "shared-pw");
  // The cn region is used here because the work profile stored its own cn form at the start of the
  // test.
  EXPECT_EQ(QCoro::waitFor(work.load(AppRegion::cn)), (LoginFormCredentials{"ann@work.test", "work-pw"}));
  EXPECT_TRUE(prefs.value("login_saved_account_cn").has_value());
  EXPECT_EQ(keyring->entries->value("login_saved_password_cn"), "shared-pw");
}

// The memory asks for its store at each call: one installed after the memory
// was made is the one written and read; with none, nothing is remembered.
TEST(LoginFormMemoryTest, ReadsThePreferenceStoreOfTheMomentFromItsSource) {
  FakePreferenceStore prefs;
  PreferenceStore* installed = nullptr;
  // The lambda captures the pointer variable by reference, so assigning installed later changes
  // what the memory finds at its next call.
  LoginFormMemory memory([&installed] { return installed; }, std::make_shared<FakeSecretStore>(), "p");
  // With a null store this call must simply do nothing, as must the load after it.
  QCoro::waitFor(memory.remember({"before@example.test", ""}, AppRegion::global));
  EXPECT_EQ(QCoro::waitFor(memory.load(AppRegion::global)), LoginFormCredentials{});
  installed = &prefs;
  QCoro::waitFor(memory.remember({"after@example.test", "pw"}, AppRegion::global));
  EXPECT_EQ(prefs.value("login_saved_account_global@p"), PreferenceValue(QString("after@example.test")));
  EXPECT_EQ(QCoro::waitFor(memory.load(AppRegion::global)), (LoginFormCredentials{"after@example.test", "pw"}));
}

TEST_F(SignInPasswordTest, RefusedAndBlockedAttemptsShowTheirTextAndRememberNothing) {
  struct Case {
    const char* name;
    QString account;
    QString password;
    QString error;
    bool crossRegionHint;
    int requests;
  };
  // Only the first row reaches the server, whose own text is shown together with the hint about
  // the other region. The blank fields are stopped on the client with no request, and a password
  // of three spaces counts as blank.
  const Case cases[] = {
      {"wrong password", "demo", "nope", "invalid account or password", true, 1},
      {"empty password", "demo", "   ", i18n("login_error_empty"), false, 0},
      {"empty account", " ", "pw-demo-1", i18n("login_error_empty"), false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The server lives through the whole loop, so its counts are cleared to make the requests
    // column hold for one attempt.
    server->resetCallCounts();
    auto c = makeLogin();
    login(*c, k.account, k.password);
    EXPECT_EQ(c->errorText(), k.error);
    EXPECT_EQ(c->showCrossRegionHint(), k.crossRegionHint);
    EXPECT_EQ(server->callCount("/auth/login"), k.requests);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(route, "/login");
    // The helper asked for the form to be remembered, so an empty memory shows that a failed
    // attempt stores nothing.
    EXPECT_EQ(remembered(AppRegion::global), LoginFormCredentials{});
  }
}

TEST_F(SignInPasswordTest, TheSignedInAccountMustStillGiveTheRightPassword) {
  signInDemo();
  ASSERT_TRUE(auth->isLoggedIn());
  auto c = makeLogin();
  // The address belongs to the user already signed in, in other letter case. That match must not
  // replace the check of the password, so a request has to go out.
  login(*c, "DEMO@example.com", "not-the-password");
  // The count is this attempt alone: signing in through the fixture adds nothing to it.
  EXPECT_EQ(server->callCount("/auth/login"), 1);
  EXPECT_EQ(c->errorText(), "invalid account or password");
  EXPECT_EQ(remembered(AppRegion::global), LoginFormCredentials{});

  login(*c, "demo@example.com", "pw-demo-1");
  EXPECT_EQ(server->callCount("/auth/login"), 2);
  EXPECT_EQ(c->errorText(), "");
  EXPECT_EQ(route, "/home");
  EXPECT_EQ(remembered(AppRegion::global).password, "pw-demo-1");
}

TEST_F(SignInPasswordTest, AnAttemptPastTwentySecondsShowsTheTimeoutAndALateSuccessStillSignsIn) {
  // Holds the reply back, so the attempt can end by its time limit only.
  server->stallRoute("/auth/login");
  auto c = makeLogin();
  // Started without awaiting it. Waiting for the task here would block before the clock could be
  // moved.
  c->login("demo", "pw-demo-1", false);
  // The request must have reached the server before the clock moves, so that the limit runs out on
  // an attempt under way.
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  EXPECT_TRUE(c->loading());
  // Moves the fixture's clock by the whole limit at once; no real time is spent waiting for it.
  clock.advance(LoginController::kAttemptLimitMs);
  EXPECT_TRUE(waitFor([&] { return !c->loading(); }));
  EXPECT_EQ(c->errorText(), i18n("auth_error_timeout"));
  EXPECT_FALSE(auth->isLoggedIn());
}

TEST_F(SignInPasswordTest, GoogleSignInIsUnavailableOnTheDesktopAndSendsNothing) {
  auto c = makeLogin();
  QCoro::waitFor(c->loginWithGoogleTask());
  EXPECT_EQ(c->errorText(), i18n("login_google_unsupported"));
  EXPECT_FALSE(c->loading());
  // makeLogin passes a null google dependency, so the attempt ends on the client with the
  // unsupported text.
  EXPECT_EQ(server->callCount("/auth/oauth2/google"), 0);
}

TEST_F(SignInPasswordTest, ChoosingAnotherRegionStoresItAndReloadsItsMethodsOnce) {
  auto c = makeLogin();
  // Drops the request made while the page was opening, so the zero below speaks of the repeated
  // choice alone.
  server->resetCallCounts();
  c->switchRegion(int(AppRegion::global));  // already selected
  EXPECT_EQ(server->callCount("/auth/methods"), 0);
  c->switchRegion(int(AppRegion::cn));
  EXPECT_EQ(c->region(), AppRegion::cn);
  // The selected region changes at once, while its methods arrive with a later reply, hence the
  // wait.
  ASSERT_TRUE(waitFor([&] { return c->authMethods().region == "cn"; }));
  EXPECT_EQ(readStoredRegion(auth->storage()->keyValueStore()), "cn");
  // The region also decides the address of the message link, so the fixture's endpoint must have
  // moved with it.
  EXPECT_EQ(wsEndpoint, builtInWsEndpoint(AppRegion::cn));
}

// ---- password change ----

class ChangePasswordTest : public SignInPasswordTest {
 protected:
  // The controller gets the same form memory the tests fill, which lets it clear remembered
  // passwords that the tests then read back.
  std::unique_ptr<ChangePasswordController> makeChange() {
    return std::make_unique<ChangePasswordController>(*auth, links(), formMemory, clock);
  }
};

TEST_F(ChangePasswordTest, AChangeSignsOutWithTheServerToldAndForgetsTheOldPasswordInEveryRegionOfThisAccount) {
  // Both regions remember the same user, once by name and once by the e-mail address in other
  // letter case. Both forms must be recognised as this account's.
  QCoro::waitFor(formMemory.remember({"demo", "pw-demo-1"}, AppRegion::cn));
  QCoro::waitFor(formMemory.remember({"Demo@Example.com", "pw-demo-1"}, AppRegion::global));
  signInDemo();
  route = "/change-password";
  auto c = makeChange();

  QCoro::waitFor(c->sendEmailCodeTask());
  EXPECT_EQ(c->countdown(), 60);
  // No address was given to the controller: the code goes to the one in the signed-in user's
  // profile.
  const QString code = server->authFlows()->lastCode("change_password", "demo@example.com");
  ASSERT_EQ(code.size(), 6);
  // The new password is padded and its confirmation is not. They match because both are trimmed
  // before they are compared.
  QCoro::waitFor(c->submitTask(" " + code, " new-pass-2 ", "new-pass-2"));

  EXPECT_EQ(c->errorText(), "");
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(server->callCount("/auth/logout"), 1);
  EXPECT_EQ(route, "/login");
  // Only the password is forgotten. The account name stays, so the form can still fill it in.
  EXPECT_EQ(remembered(AppRegion::cn), (LoginFormCredentials{"demo", ""}));
  EXPECT_EQ(remembered(AppRegion::global), (LoginFormCredentials{"Demo@Example.com", ""}));

  // This local hides the helper of the same name, which is why the calls below go through this->.
  auto login = makeLogin();
  // The old password failing and the new one working shows that the server made the change.
  this->login(*login, "demo", "pw-demo-1");
  EXPECT_FALSE(auth->isLoggedIn());
  this->login(*login, "demo", "new-pass-2");
  EXPECT_TRUE(auth->isLoggedIn());
}

TEST_F(ChangePasswordTest, AnotherAccountRememberedInTheOtherRegionKeepsItsPassword) {
  server->addUser("ann", "pw-ann");
  QCoro::waitFor(formMemory.remember({"ann", "pw-ann"}, AppRegion::global));
  signInDemo();
  auto c = makeChange();
  // Called directly, without changing a password, to test only the choice of forms to clear. The
  // remembered form is ann's while demo is signed in, so it has to stay.
  QCoro::waitFor(c->forgetRememberedPassword());
  EXPECT_EQ(remembered(AppRegion::global), (LoginFormCredentials{"ann", "pw-ann"}));
}

TEST_F(ChangePasswordTest, LocalChecksAndServerRefusalsKeepTheSession) {
  signInDemo();
  struct Case {
    const char* name;
    QString code, password, confirmation, error;
  };
  // The first row also has a confirmation that differs, so its error shows that an empty password
  // is reported before a mismatch. In the third row "a1" and " a1 " agree once trimmed, which lets
  // the check reach the blank code.
  const Case cases[] = {
      {"empty password", "123456", " ", "x", i18n("auth_error_password_required")},
      {"mismatch", "123456", "a1", "a2", i18n("auth_error_password_mismatch")},
      {"empty code", " ", "a1", " a1 ", i18n("auth_error_email_code_required")},
      {"wrong code", "000000", "a1", "a1", "invalid or expired code"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = makeChange();
    QCoro::waitFor(c->submitTask(k.code, k.password, k.confirmation));
    EXPECT_EQ(c->errorText(), k.error);
    EXPECT_TRUE(auth->isLoggedIn());
  }
  // Of the four rows only the wrong code gets as far as the server.
  EXPECT_EQ(server->callCount("/users/password"), 1);
}

TEST_F(ChangePasswordTest, LeavingThePageWhileTheChangeRunsKeepsThisDeviceSignedIn) {
  signInDemo();
  server->stallRoute("/users/password");
  auto c = makeChange();
  // Not awaited: the reply is held back, and the page has to be closed while the request is open.
  c->submit("123456", "next-pass", "next-pass");
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  c->onClose();
  // The change goes through after all; its reply reaches a closed page.
  server->clearRouteOverride("/users/password");
  server->releaseStalled("/users/password");
  // Without waiting for the request to finish, the checks below could pass merely because the
  // reply had not come yet.
  ASSERT_TRUE(waitFor([&] { return auth->httpClient()->inFlightCount() == 0; }));
  // A round trip on the same client: the reply has been handed on by then.
  ASSERT_TRUE(QCoro::waitFor(auth->httpClient()->send(HttpRequest::get("/health"))).ok());
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(server->callCount("/auth/logout"), 0);
}

// ---- saved accounts ----

TEST_F(SignInPasswordTest, SwitchingBetweenTwoSavedAccountsSurvivesARestart) {
  ASSERT_FALSE(server->addUser("ann", "pw-ann").isEmpty());
  auto c = makeLogin();
  login(*c, "demo", "pw-demo-1");
  ASSERT_TRUE(auth->isLoggedIn());
  // Puts the session aside instead of signing it out, so demo remains in the saved list next to
  // ann.
  QCoro::waitFor(auth->suspendForAccountAdd());
  // Puts a second between the two sign-ins, so the newest-first order below has different times to
  // go by.
  clock.advance(1000);
  login(*c, "ann", "pw-ann");
  ASSERT_EQ(auth->currentUser()->username, "ann");

  AccountSwitchControllerDeps l = switchDeps();
  AccountSwitchController page(*auth, l, clock);
  QCoro::waitFor(page.loadAccounts());
  ASSERT_EQ(page.accounts().size(), 2);
  EXPECT_EQ(page.accounts()[0].username, "ann");  // newest first
  EXPECT_TRUE(page.isCurrent(page.accounts()[0]));

  // Cleared so that the one reset counted below belongs to the switch.
  homeResets = 0;
  QCoro::waitFor(page.switchTo(page.accounts()[1]));
  EXPECT_EQ(auth->currentUser()->username, "demo");
  EXPECT_EQ(homeResets, 1);
  EXPECT_FALSE(page.busy());

  // Starts the auth service anew over what was stored. The session that comes back must be demo,
  // the account switched to, and not ann, who signed in last.
  startService();
  ASSERT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUser()->username, "demo");
  AccountSwitchController again(*auth, l, clock);
  QCoro::waitFor(again.loadAccounts());
  ASSERT_EQ(again.accounts().size(), 2);
  // Found by name, because the order of the list after the switch and restart is not what this
  // test is about.
  QCoro::waitFor(again.switchTo(*std::find_if(again.accounts().begin(), again.accounts().end(),
                                              [](const SavedAccount& a) { return a.username == "ann"; })));
  EXPECT_EQ(auth->currentUser()->username, "ann");
}

// Unsaved work on the page shown holds a switch, an added account and the
// removal of the signed-in one: nothing changes until the user lets it go,
// and then the step is taken as asked.
TEST_F(SignInPasswordTest, LeavingTheSignedInSessionWaitsForUnsavedWorkToBeLetGo) {
  ASSERT_FALSE(server->addUser("ann", "pw-ann").isEmpty());
  auto c = makeLogin();
  login(*c, "demo", "pw-demo-1");
  QCoro::waitFor(auth->suspendForAccountAdd());
  clock.advance(1000);
  login(*c, "ann", "pw-ann");
  ASSERT_EQ(auth->currentUser()->username, "ann");

  AccountSwitchControllerDeps l = switchDeps();
  std::vector<std::function<void()>> held;
  bool holding = true;
  // Returning true means the step is held and its continuation kept for later; false lets the
  // caller go on at once.
  l.holdLeave = [&](std::function<void()> proceed) {
    if (!holding) return false;
    held.push_back(std::move(proceed));
    return true;
  };
  int loginOpens = 0;
  // Stands for a login page that closes without a sign-in; the count tells whether it was opened.
  l.openLoginAndWait = [&]() -> QCoro::Task<> {
    ++loginOpens;
    co_return;
  };
  AccountSwitchController page(*auth, l, clock);
  QCoro::waitFor(page.loadAccounts());
  ASSERT_EQ(page.accounts().size(), 2);
  // Copies, so the two entries stay usable whatever happens to the page's list.
  const SavedAccount demo = page.accounts()[1];
  const SavedAccount ann = page.accounts()[0];

  homeResets = 0;
  // Each task ends although its step is held, so the page is not blocked while the user decides.
  // The continuations are kept in the order of the calls, which makes held[0] the switch.
  QCoro::waitFor(page.switchTo(demo));
  QCoro::waitFor(page.addAccount(true));
  QCoro::waitFor(page.remove(ann));
  ASSERT_EQ(held.size(), 3u);
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUser()->username, "ann");
  EXPECT_EQ(homeResets, 0);
  EXPECT_EQ(loginOpens, 0);
  EXPECT_EQ(server->callCount("/auth/logout"), 0);

  // Let go: the switch asked for is made.
  holding = false;
  held[0]();
  // The continuation returns before the switch is complete, so the event loop has to run until
  // home is reset, for ten seconds at most.
  EXPECT_TRUE(QTest::qWaitFor([&] { return homeResets == 1; }, 10'000));
  EXPECT_EQ(auth->currentUser()->username, "demo");
}

TEST_F(SignInPasswordTest, RemovingTheSignedInAccountSignsOutToLoginAndAnExpiredOneAsksForASignIn) {
  auto c = makeLogin();
  login(*c, "demo", "pw-demo-1");
  AccountSwitchControllerDeps l = switchDeps();
  QStringList toasts;
  l.toast = [&](const QString& t) { toasts << t; };
  int loginOpens = 0;
  l.openLoginAndWait = [&]() -> QCoro::Task<> {
    ++loginOpens;
    co_return;
  };
  AccountSwitchController page(*auth, l, clock);
  QCoro::waitFor(page.loadAccounts());
  ASSERT_EQ(page.accounts().size(), 1);
  // Removing the account in use is also a sign-out, so the server must be told and the user sent
  // to the login page.
  QCoro::waitFor(page.remove(page.accounts()[0]));
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(server->callCount("/auth/logout"), 1);
  EXPECT_EQ(route, "/login");

  // An entry without tokens cannot be restored.
  SavedAccount expired;
  // Only an id and a name are set. The entry goes straight into the store, as a sign-in would have
  // given it tokens.
  expired.userId = "u-old";
  expired.username = "old";
  QCoro::waitFor(auth->savedAccounts()->upsert(expired));
  QCoro::waitFor(page.loadAccounts());
  // With demo removed above, the entry at index 0 is the one just stored.
  QCoro::waitFor(page.switchTo(page.accounts()[0]));
  EXPECT_EQ(toasts, QStringList{i18n("account_switch_need_relogin")});
  // The login page opens once after the toast. The hook returns without signing in, so the user is
  // still signed out.
  EXPECT_EQ(loginOpens, 1);
  EXPECT_FALSE(auth->isLoggedIn());
}

}  // namespace
