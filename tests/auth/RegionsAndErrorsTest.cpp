/*
 * Pins the rules for choosing a region, accepting endpoints, building locale tags and turning
 * failed requests into results, mostly as tables of input and expected value. The storage test
 * follows a region and its endpoints through a real profile file, from saving to reading back and
 * clearing. The error tests use no network: transportError() builds the failure by hand, and
 * authApiResultFromError() turns it into the code, status and message that are checked.
 */
#include "auth/AuthErrors.h"
#include "auth/AuthService.h"
#include "auth/AuthTestSupport.h"
#include "auth/Regions.h"
#include "core/i18n/Translations.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>

using namespace nolu;
using namespace nolu::test;
using Json = nlohmann::ordered_json;

TEST(RegionTest, RegionFollowsTheDeviceLocaleOnlyForMainlandOrSimplifiedChinese) {
  struct Case {
    const char* language;
    const char* script;
    const char* country;
    AppRegion expected;
  };
  // The language must be zh before anything else counts. Then the script Hans is enough, even with
  // TW, and with no script the country CN is. zh alone, en with CN and ja with Hans all stay
  // global.
  const Case cases[] = {
      {"zh", "Hans", "TW", AppRegion::cn},     {"zh", "", "TW", AppRegion::global},
      {"zh", "", "", AppRegion::global},       {"en", "", "CN", AppRegion::global},
      {"zh", "", "CN", AppRegion::cn},         {"zh", "Hant", "HK", AppRegion::global},
      {"ja", "Hans", "JP", AppRegion::global},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "-" + c.script + "-" + c.country);
    EXPECT_EQ(regionForLocale(c.language, c.script, c.country), c.expected);
  }
  EXPECT_EQ(defaultRegionForDeviceLocale(QLocale("zh_CN")), AppRegion::cn);
  EXPECT_EQ(defaultRegionForDeviceLocale(QLocale("zh_TW")), AppRegion::global);
  EXPECT_EQ(defaultRegionForDeviceLocale(QLocale("en_US")), AppRegion::global);
}

TEST(RegionTest, OnlyTheExactTextCnIsCn) {
  // The text is neither trimmed nor lower-cased, and anything unknown falls back to global instead
  // of failing.
  for (const char* text : {"CN", " cn", "", "global", "europe"})
    EXPECT_EQ(parseRegion(text), AppRegion::global) << text;
  EXPECT_EQ(parseRegion("cn"), AppRegion::cn);
  for (AppRegion r : {AppRegion::cn, AppRegion::global}) {
    EXPECT_TRUE(apiBaseUrlForRegion(r).endsWith("/v1"));
    EXPECT_TRUE(isSafeEndpoint(apiBaseUrlForRegion(r)));
    EXPECT_TRUE(isSafeEndpoint(builtInWsEndpoint(r)));
    // This says most for cn, because global is also what an unrecognised name would give.
    EXPECT_EQ(parseRegion(regionName(r)), r);
  }
}

TEST(RegionTest, EndpointsThatWouldCarryATokenInClearAreRefused) {
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://api.example.test/v1", true},
      {"wss://im.example.test/ws", true},
      {"http://127.0.0.1:27180/v1", true},
      {"ws://localhost:27180/ws", true},
      {"http://[::1]:8080/v1", true},
      {"http://api.example.test/v1", false},
      {"ws://10.0.0.5/ws", false},
      {"ftp://api.example.test", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeEndpoint(c.url), c.safe) << c.url;
}

TEST(RegionTest, StoredChoiceAndEndpointsAreReadBackSafely) {
  QTemporaryDir dir;
  auto file = ProfileLocalStore::load(sessionFile(dir));
  ProfileKeyValueStore store(file.get());
  EXPECT_EQ(loadStoredRegion(store, QLocale("zh_CN")), AppRegion::cn);  // nothing stored: the device's
  // Stored as given, in capitals. It does not parse as cn, yet being stored it overrides the
  // device's zh_CN, so the next line gives global.
  QCoro::waitFor(saveRegion(store, "CN"));
  EXPECT_EQ(loadStoredRegion(store, QLocale("zh_CN")), AppRegion::global);

  QCoro::waitFor(saveEndpoints(store, "https://api.example.test/v1", "wss://im.example.test/ws"));
  EXPECT_EQ(loadStoredApiEndpoint(store), QString("https://api.example.test/v1"));
  EXPECT_EQ(readStoredWsEndpoint(store), QString("wss://im.example.test/ws"));

  // Saving does not refuse these addresses; the check happens on reading, where both come back as
  // absent.
  QCoro::waitFor(saveEndpoints(store, "http://api.example.test/v1", "ws://im.example.test/ws"));
  LogCapture log;
  EXPECT_EQ(loadStoredApiEndpoint(store), std::nullopt);
  EXPECT_EQ(readStoredWsEndpoint(store), std::nullopt);

  QCoro::waitFor(clearStoredEndpoints(store));
  EXPECT_FALSE(file->containsKey("app_api_endpoint"));
  EXPECT_FALSE(file->containsKey("app_ws_endpoint"));
  // Clearing the endpoints leaves the region alone, and this read returns the raw text and not the
  // parsed region.
  EXPECT_EQ(readStoredRegion(store), QString("CN"));
}

TEST(RegionTest, AuthMethodFlagsAreTrueOnlyForTheJsonBooleanTrue) {
  // The text "true" and, below, the number 1 both count as false, and a missing region becomes an
  // empty text.
  EXPECT_EQ(AuthMethods::fromJson(
                Json::parse(R"({"region":"cn","phone_login_enabled":true,"phone_register_enabled":"true"})")),
            (AuthMethods{"cn", true, false}));
  EXPECT_EQ(AuthMethods::fromJson(Json::parse(R"({"phone_login_enabled":1})")), (AuthMethods{"", false, false}));
}

TEST(LocaleTagTest, CanonicalisesDeprecatedSubtagsAndDefaultsToChinese) {
  struct Case {
    const char* language;
    const char* country;
    const char* expected;
  };
  // Old codes are replaced on either side: iw becomes he, in becomes id, DD becomes DE and BU
  // becomes MM. A blank language gives zh-CN as a whole, so the US next to it is dropped.
  const Case cases[] = {{"en", "US", "en-US"}, {"iw", "", "he"},      {"in", "ID", "id-ID"}, {"", "", "zh-CN"},
                        {"de", "DD", "de-DE"}, {"my", "BU", "my-MM"}, {"ja", "", "ja"},      {" ", "US", "zh-CN"}};
  for (const Case& c : cases) EXPECT_EQ(localeTagFor(c.language, c.country), c.expected) << c.language << c.country;
}

namespace {

// Without a status the error carries no response at all, as when the connection failed before any
// reply.
HttpError transportError(HttpErrorKind kind, std::optional<int> status = std::nullopt, QByteArray body = {}) {
  HttpError e;
  e.kind = kind;
  e.message = "failure";
  if (status) {
    HttpResponse r;
    r.statusCode = *status;
    r.body = body;
    // With exceptions turned off, a body that is not JSON parses to a discarded value. It is then
    // kept as a JSON string, so an HTML page reaches the code as text and not as an envelope.
    r.data = Json::parse(body.toStdString(), nullptr, false);
    if (r.data.is_discarded()) r.data = Json(body.toStdString());
    e.response = r;
  }
  return e;
}

}  // namespace

TEST(AuthErrorsTest, TransportFailuresWithoutAnEnvelopeGetTheTextOfTheirKindOrStatus) {
  const QString fb = "fallback";
  struct Case {
    HttpError error;
    QString expected;
  };
  // Without a response the kind picks the text; with BadResponse the status does. Statuses with no
  // text of their own, such as 402 and 418, use the caller's fallback. Kind Other shows the
  // difference: with no reply it means a network error, but with a 200 reply it gives the
  // fallback.
  const Case cases[] = {
      {transportError(HttpErrorKind::ConnectTimeout), i18n("auth_error_timeout")},
      {transportError(HttpErrorKind::SendTimeout), i18n("auth_error_timeout")},
      {transportError(HttpErrorKind::ReceiveTimeout), i18n("auth_error_timeout")},
      {transportError(HttpErrorKind::BadCertificate), i18n("auth_error_network")},
      {transportError(HttpErrorKind::ConnectionError), i18n("auth_error_network")},
      {transportError(HttpErrorKind::Cancelled), i18n("auth_error_canceled")},
      {transportError(HttpErrorKind::Other), i18n("auth_error_network")},
      {transportError(HttpErrorKind::Other, 200, "text"), fb},
      {transportError(HttpErrorKind::BadResponse, 400), i18n("auth_error_bad_request")},
      {transportError(HttpErrorKind::BadResponse, 401), i18n("auth_error_unauthorized")},
      {transportError(HttpErrorKind::BadResponse, 403), i18n("auth_error_forbidden")},
      {transportError(HttpErrorKind::BadResponse, 404), i18n("auth_error_api_not_found")},
      {transportError(HttpErrorKind::BadResponse, 429, "<html>slow down</html>"), i18n("auth_error_rate_limit")},
      {transportError(HttpErrorKind::BadResponse, 502), i18n("auth_error_server")},
      {transportError(HttpErrorKind::BadResponse, 418), fb},
      {transportError(HttpErrorKind::BadResponse, 402), fb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(httpErrorKindName(c.error.kind).toStdString() + " " + std::to_string(c.error.statusCode()));
    const ApiResult<> r = authApiResultFromError(c.error, fb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, 50001);
    EXPECT_EQ(r.statusCode, c.error.statusCode());
    EXPECT_EQ(r.message, c.expected);
  }
}

TEST(AuthErrorsTest, AnEnvelopeInTheReplyWinsOverTheStatusText) {
  // On its own, 429 would give the rate-limit text, as in the table above. Here the envelope's
  // code and its trimmed message take over, while the HTTP status is still reported.
  const ApiResult<> withMsg = authApiResultFromError(
      transportError(HttpErrorKind::BadResponse, 429, R"({"code":42901,"msg":"  too many tries  "})"), "fb");
  EXPECT_EQ(withMsg.code, 42901);
  EXPECT_EQ(withMsg.statusCode, 429);
  EXPECT_EQ(withMsg.message, "too many tries");
  // A blank message leads to the caller's fallback and not to the text for status 500. The code is
  // accepted as text, so "7" becomes 7.
  const ApiResult<> blank =
      authApiResultFromError(transportError(HttpErrorKind::BadResponse, 500, R"({"code":"7","msg":"   "})"), "fb");
  EXPECT_EQ(blank.code, 7);
  EXPECT_EQ(blank.message, "fb");
}
