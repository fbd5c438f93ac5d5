/*
 * Runs the register, password reset and phone sign-in controllers against the fixture's test
 * server, from asking for a code to using it. A test awaits a controller task, reads the code or
 * captcha answer back from the server's auth flows and hands it to the next task. Results show in
 * the controller's own state, in the fixture's route and notices, and in what the server counted
 * or received. Countdowns follow the fixture's clock, which moves when a test advances it. The
 * later tests cover the prompt to bind a phone and the binding itself, and one fixture-free test
 * checks the text helpers.
 */
#include "auth/SignInTestSupport.h"
#include "auth/login/AuthRequests.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/RegisterController.h"
#include "auth/login/ResetPasswordController.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QImage>

using namespace nolu;
using namespace nolu::test;

namespace {

class SignInCodesTest : public SignInFixture {
 public:
  // Gives what a user would read in a mail, a text message or a picture: the last code sent and
  // the answer to a captcha.
  dev::DevAuthFlows& flows() { return *server->authFlows(); }
};

TEST_F(SignInCodesTest, RegistrationWithAnEmailedCodeSignsInAndGoesHome) {
  RegisterController c(*auth, links(), clock);
  c.onInit();
  // The address is padded on purpose: the lookup of the code below uses the bare address, so it
  // has to be trimmed before it is sent.
  QCoro::waitFor(c.sendCodeTask("  new.user@example.com "));
  EXPECT_EQ(c.errorText(), "");
  EXPECT_EQ(c.countdown(), RegisterController::kResendSeconds);
  EXPECT_FALSE(c.canSendCode());
  clock.advance(1000);
  EXPECT_EQ(c.countdown(), RegisterController::kResendSeconds - 1);

  const QString code = flows().lastCode("register", "new.user@example.com");
  ASSERT_EQ(code.size(), 6);
  // A refused attempt must not use up the code: the real one is still accepted in the next submit.
  QCoro::waitFor(c.submitTask("new.user@example.com", "000000", "p"));
  EXPECT_EQ(c.errorText(), "invalid or expired code");
  EXPECT_FALSE(auth->isLoggedIn());

  QCoro::waitFor(c.submitTask(" new.user@example.com", code + " ", " p "));
  EXPECT_EQ(c.errorText(), "");
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUser()->email, "new.user@example.com");
  EXPECT_EQ(route, "/home");
  EXPECT_EQ(imConnects, 1);
  // The body as the server received it shows that the password was trimmed before sending, " p "
  // arriving as "p".
  const Json sent = Json::parse(server->lastRequest("/auth/register").body.toStdString());
  EXPECT_EQ(sent["password"], "p");
  EXPECT_EQ(sent["region"], "global");
}

TEST_F(SignInCodesTest, RegistrationChecksTheFormBeforeAnyRequest) {
  struct Case {
    const char* name;
    QString email, code, password, error;
  };
  // Each row spoils one field and fills the others, so the error can only come from that field. A
  // password or code made of spaces counts as empty.
  const Case cases[] = {
      {"bad e-mail", "user@", "123456", "p", i18n("auth_error_email_invalid")},
      {"no password", "u@example.com", "123456", "  ", i18n("auth_error_password_required")},
      {"no code", "u@example.com", " ", "p", i18n("auth_error_email_code_required")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RegisterController c(*auth, links(), clock);
    QCoro::waitFor(c.submitTask(k.email, k.code, k.password));
    EXPECT_EQ(c.errorText(), k.error);
    EXPECT_EQ(notices.last(), i18n("common_error") + ": " + k.error);
  }
  // Counted once after the loop, so the zero covers every row.
  EXPECT_EQ(server->callCount("/auth/register"), 0);
}

TEST_F(SignInCodesTest, ChangingTheRegionEndsTheCountdownAndAsksForANewCode) {
  RegisterController c(*auth, links(), clock);
  c.onInit();
  QCoro::waitFor(c.sendCodeTask("x@example.com"));
  // The countdown must be running first, or the zero after the region change would prove nothing.
  ASSERT_GT(c.countdown(), 0);
  c.switchRegion(int(AppRegion::cn));
  EXPECT_EQ(c.countdown(), 0);
  EXPECT_EQ(c.errorText(), i18n("region_switched_resend_code"));
  EXPECT_EQ(readStoredRegion(auth->storage()->keyValueStore()), "cn");
}

// The region is kept in the auth service's store and read back from it by
// the next page.
TEST_F(SignInCodesTest, TheChosenRegionGoesToTheAuthStoreAndTheNextPageReadsIt) {
  AppRegion chosen = AppRegion::cn;
  {
    // The inner block destroys this page before the next one is made, so the region can reach the
    // second page through the store alone.
    RegisterController c(*auth, links(), clock);
    c.onInit();
    // The other region than the device's, so that reading it back shows.
    if (c.region() == AppRegion::cn) chosen = AppRegion::global;
    c.switchRegion(int(chosen));
  }
  EXPECT_EQ(readStoredRegion(auth->storage()->keyValueStore()), regionName(chosen));
  RegisterController again(*auth, links(), clock);
  again.onInit();
  EXPECT_EQ(again.region(), chosen);
}

TEST_F(SignInCodesTest, ResetNeedsASolvedCaptchaThenTheCodeAndLandsOnLogin) {
  // Starting away from /login makes the route check at the end show a real move.
  route = "/reset-password";
  ResetPasswordController c(*auth, links(), clock);
  c.onInit();
  // onInit starts the captcha load by itself. Both conditions are needed, as the picture checked
  // next belongs to a finished load.
  ASSERT_TRUE(waitFor([&] { return !c.captchaId().isEmpty() && !c.isLoadingCaptcha(); }));
  EXPECT_FALSE(decodeDataUrlImage(c.captchaImage()).value_or(QByteArray()).isEmpty());

  // An empty answer never reaches the server; a wrong one costs the captcha.
  QCoro::waitFor(c.sendCodeTask(" ", "demo@example.com"));
  EXPECT_EQ(c.errorText(), i18n("auth_error_captcha_required"));
  EXPECT_EQ(server->callCount("/auth/send-code"), 0);
  const QString first = c.captchaId();
  QCoro::waitFor(c.sendCodeTask("wrong", "demo@example.com"));
  EXPECT_EQ(c.errorText(), "captcha incorrect");
  EXPECT_NE(c.captchaId(), first);

  // The wrong answer replaced the captcha, so the answer is looked up under the current id and not
  // under the one kept in first.
  QCoro::waitFor(c.sendCodeTask(flows().captchaAnswer(c.captchaId()), "demo@example.com"));
  EXPECT_EQ(c.errorText(), "");
  EXPECT_EQ(c.countdown(), ResetPasswordController::kResendSeconds);
  const QString code = flows().lastCode("reset", "demo@example.com");
  ASSERT_EQ(code.size(), 6);

  QCoro::waitFor(c.submitTask("demo@example.com", code, "fresh-pass"));
  EXPECT_EQ(c.errorText(), "");
  EXPECT_EQ(route, "/login");
  EXPECT_FALSE(auth->isLoggedIn());
  // A reset does not sign the user in, so the new password is proved with a plain login request.
  const HttpResult signIn =
      QCoro::waitFor(auth->postWithTimeout("/auth/login", Json{{"account", "demo"}, {"password", "fresh-pass"}}));
  EXPECT_TRUE(signIn.ok());
}

TEST_F(SignInCodesTest, PhoneSignInAsksForTheCaptchaTheServerWantsThenSignsIn) {
  PhoneLoginControllerDeps o = phoneDeps();
  int homeReplacements = 0;
  // The hook has to be set before the dependencies are moved into the controller.
  o.replaceWithHome = [&] { ++homeReplacements; };
  PhoneLoginController c(clock, std::move(o));
  c.onInit();
  ASSERT_TRUE(waitFor([&] { return c.authMethodsLoaded(); }));
  // Only the digits are kept, giving 13800138000, and the country code +86 stands in front
  // although the test sets none.
  c.setPhoneText("138-0013 8000 ab");
  EXPECT_EQ(c.phoneE164(), "+8613800138000");
  ASSERT_TRUE(c.canSendCode());

  QCoro::waitFor(c.sendCodeTask());  // the server wants a captcha (10010)
  EXPECT_TRUE(c.captchaRequired());
  EXPECT_FALSE(c.captchaId().isEmpty());
  EXPECT_EQ(notices.last(), i18n("phone_login_code_send_failed") + ": " + i18n("auth_error_captcha_required"));
  EXPECT_EQ(c.countdown(), 0);

  // Cleared so that the single notice counted below is the one from the second attempt. The send
  // count of 1 is still the first attempt.
  notices.clear();
  QCoro::waitFor(c.sendCodeTask());  // no answer typed: nothing sent
  EXPECT_EQ(server->callCount("/auth/sms/send"), 1);
  EXPECT_EQ(notices.size(), 1);

  c.setCaptchaValue(flows().captchaAnswer(c.captchaId()));
  // Kept because a successful send also replaces the captcha and empties the typed answer.
  const QString solved = c.captchaId();
  QCoro::waitFor(c.sendCodeTask());
  EXPECT_EQ(c.countdown(), PhoneLoginController::kResendSeconds);
  EXPECT_EQ(c.captchaValue(), "");
  EXPECT_NE(c.captchaId(), solved);  // a fresh picture for the next send
  const QString code = flows().lastCode("login", "+8613800138000");
  ASSERT_EQ(code.size(), 6);

  c.setSmsCode(code);
  ASSERT_TRUE(c.canSubmit());
  QCoro::waitFor(c.submitTask());
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(homeReplacements, 1);
}

TEST_F(SignInCodesTest, ASecondCodeWithinAMinuteShowsTheServersRateLimit) {
  flows().setSmsCaptchaRequired(false);
  // Each call builds and destroys its own controller, so no countdown carries over and the refusal
  // can only come from the server. EXPECT is used because ASSERT cannot return from a lambda that
  // yields a value.
  auto send = [&] {
    PhoneLoginControllerDeps o = phoneDeps();
    PhoneLoginController c(clock, std::move(o));
    c.onInit();
    EXPECT_TRUE(waitFor([&] { return c.authMethodsLoaded(); }));
    c.setPhoneText("13800138000");
    QCoro::waitFor(c.sendCodeTask());
    return c.countdown();
  };
  EXPECT_EQ(send(), PhoneLoginController::kResendSeconds);
  EXPECT_EQ(send(), 0);  // a new page, the same number: the server refuses
  EXPECT_EQ(notices.last(), i18n("phone_login_code_send_failed") + ": too many requests, try again later");
}

TEST_F(SignInCodesTest, PhoneNumbersAndTheirLimits) {
  PhoneLoginControllerDeps o = phoneDeps();
  PhoneLoginController c(clock, std::move(o));
  struct Case {
    QString country, typed, e164;
    bool longEnough;
  };
  // The length counts the plus sign and the country code: "+1123456" has 8 characters and just
  // passes, "+112345" has 7 and fails. Input without digits gives an empty string, not a bare
  // "+44".
  const Case cases[] = {
      {"+86", "12345678", "+8612345678", true},
      {"+1", "123456", "+1123456", true},
      {"+1", "12345", "+112345", false},
      {"+44", " - ", "", false},
  };
  for (const Case& k : cases) {
    c.setCountryCode(k.country);
    c.setPhoneText(k.typed);
    EXPECT_EQ(c.phoneE164(), k.e164) << k.typed.toStdString();
    EXPECT_EQ(c.phoneE164().size() >= 8, k.longEnough);
  }
  // An exact count: adding or removing a country means changing this number too.
  EXPECT_EQ(PhoneLoginController::countryCodes().size(), 21);
}

TEST(SignInTextRulesTest, EmailPatternAndCaptchaPictures) {
  // Quoted names and bracketed IP addresses pass as well as the everyday forms.
  for (const char* good : {"a@b.co", "first.last@sub.example.org", "\"odd name\"@example.com", "x@[1.2.3.4]"}) {
    EXPECT_TRUE(isValidEmail(good)) << good;
  }
  for (const char* bad : {"", "a@b", "a b@example.com", "a@example.c", "a@@example.com", ".a@example.com"}) {
    EXPECT_FALSE(isValidEmail(bad)) << bad;
  }
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  {
    // The buffer writes straight into png, so the block ends it before the bytes are read.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
  }
  EXPECT_EQ(decodeDataUrlImage("data:image/png;base64," + png.toBase64()), png);
  // Bare base64 without the data URL prefix is accepted too, with spaces around it. Text that does
  // not decode, or is blank, gives nullopt.
  EXPECT_EQ(decodeDataUrlImage(" " + png.toBase64() + " "), png);
  EXPECT_EQ(decodeDataUrlImage("not base64!"), std::nullopt);
  EXPECT_EQ(decodeDataUrlImage("   "), std::nullopt);
  EXPECT_EQ(maskAccount("alice@example.com"), "a***e@example.com");
  // A name of two letters shows only its first, since showing both ends would spell it out. From
  // three letters on, first and last are kept.
  EXPECT_EQ(maskAccount("ab"), "a***");
  EXPECT_EQ(maskAccount("bob"), "b***b");
}

}  // namespace

#include "auth/login/PhoneBindPrompt.h"

namespace {

TEST_F(SignInCodesTest, ThePhonePromptAsksOnceUntilDismissedAndNeverWithAPhone) {
  signInDemo();
  int asked = 0;
  int opened = 0;
  bool answer = false;
  // Holds references to the test's locals, so the answer can be changed between prompts and the
  // counts read afterwards. The locals are declared earlier and outlive it.
  struct Asks final : PhoneBindAsk {
    int& asked;
    int& opened;
    bool& answer;
    Asks(int& a, int& o, bool& r) : asked(a), opened(o), answer(r) {}
    QCoro::Task<bool> ask() override {
      ++asked;
      co_return answer;
    }
    QCoro::Task<> openBind() override {
      ++opened;
      co_return;
    }
  } asks(asked, opened, answer);
  PhoneBindPromptDeps l{.prefs = prefs, .asks = asks};
  answer = true;  // "now": opens the bind page, asks again next time
  QCoro::waitFor(maybePromptPhoneBind(auth.get(), l));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(opened, 1);
  answer = false;  // "later": never again for this user
  // The first of these two calls asks and stores the dismissal, the second finds it and stays
  // silent: 1 + 1 + 0 makes the 2 below.
  QCoro::waitFor(maybePromptPhoneBind(auth.get(), l));
  QCoro::waitFor(maybePromptPhoneBind(auth.get(), l));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(prefs.value(phoneBindPromptDismissedKey(*auth->currentUserId())), PreferenceValue(true));

  // A user with a phone number is never asked.
  prefs.remove(phoneBindPromptDismissedKey(*auth->currentUserId()));
  // The dismissal was removed just before, so the phone number is the only thing left that can
  // keep the prompt away.
  UserProfile withPhone = *auth->currentUser();
  withPhone.phoneE164 = "+8613800138000";
  QCoro::waitFor(auth->replaceCurrentUser(withPhone));
  QCoro::waitFor(maybePromptPhoneBind(auth.get(), l));
  EXPECT_EQ(asked, 2);
}

}  // namespace

namespace {

TEST_F(SignInCodesTest, BindingAPhoneClosesThePageAndTheSignedInUserHasIt) {
  signInDemo();
  flows().setSmsCaptchaRequired(false);
  PhoneLoginControllerDeps o = phoneDeps();
  // In bind mode the code is filed under "bind" instead of "login", which is why the lookup below
  // names that purpose.
  o.isBindMode = [] { return true; };
  // Empty until the page closes, so a page that never closed differs from one closed with false.
  std::optional<bool> closedWith;
  o.closePage = [&](bool result) { closedWith = result; };
  PhoneLoginController c(clock, std::move(o));
  c.setCountryCode("+44");
  c.setPhoneText("7700900123");
  QCoro::waitFor(c.sendCodeTask());
  c.setSmsCode(flows().lastCode("bind", "+447700900123"));
  QCoro::waitFor(c.submitTask());
  EXPECT_EQ(closedWith, true);
  // The profile of the running session carries the number at once, without a new sign-in.
  EXPECT_EQ(auth->currentUser()->phoneE164, "+447700900123");
  EXPECT_EQ(notices.last(), i18n("phone_bind_success_title") + ": " + i18n("phone_bind_success_body"));
}

}  // namespace
