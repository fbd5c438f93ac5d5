// QR codes: share links and their codes, the services' reply rules, the
// saved pictures (which zbarimg reads back), and the scanner's choice of
// the code it accepts.
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/qr/QrCodeItem.h"
#include "core/qr/QrImageDecoder.h"
#include "im/SignedInClient.h"
#include "social/qr/QrImageFiles.h"
#include "social/qr/QrPageControllers.h"
#include "social/qr/QrReplies.h"
#include "social/qr/QrScannerController.h"
#include "social/qr/QrServices.h"
#include "social/qr/ShareLinks.h"
#include "support/LongestStall.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

// Each link is matched against the user base and the group base, and an empty column says that
// this base must give no code. The rows fix the rules: scheme and host ignore case while the path
// does not ("/U/abc" fails), a trailing slash, a query and a fragment are dropped, and another
// port, scheme, host or extra segment gives nothing.
TEST(ShareLinks, OnlyALinkOfTheBasesFormWithOneMoreSegmentGivesACode) {
  // The origin has a path of its own, "/v1", yet the links below match directly under the host, so
  // only the origin's scheme, host and port count towards a base.
  const ShareLinkBases bases = ShareLinkBases::forOrigin(QStringLiteral("https://share.example.com/v1"));
  struct Case {
    const char* link;
    const char* userCode;
    const char* groupCode;
  };
  const Case cases[] = {
      {"https://share.example.com/u/abc", "abc", ""},
      {"https://share.example.com/u/abc/", "abc", ""},
      {"https://share.example.com/u/abc?x=1#f", "abc", ""},
      {"HTTPS://Share.Example.COM/u/abc", "abc", ""},
      {"https://share.example.com/g/G42", "", "G42"},
      {"https://share.example.com/u/abc/def", "", ""},
      {"https://share.example.com/U/abc", "", ""},
      {"https://share.example.com:8443/u/abc", "", ""},
      {"http://share.example.com/u/abc", "", ""},
      {"https://other.example.com/u/abc", "", ""},
      {"https://share.example.com/u/", "", ""},
      {"nolu://open/u/abc", "", ""},
  };
  for (const Case& c : cases) {
    const QUrl link(QString::fromLatin1(c.link));
    // A null QString equals an empty Latin-1 string, so "no match" may come back in either form.
    EXPECT_EQ(matchShareLink(link, bases.user), QLatin1String(c.userCode)) << c.link;
    EXPECT_EQ(matchShareLink(link, bases.group), QLatin1String(c.groupCode)) << c.link;
  }
  EXPECT_EQ(matchShareLink(QUrl(QStringLiteral("https://x/u/a")), ShareLinkBases::forOrigin(QString()).user), QString())
      << "a base without a host matches nothing";
}

TEST(QrReplies, CodesMapToTheirErrorTypeAndText) {
  struct Case {
    const char* body;
    int status;
    bool success;
    QrErrorType type;
    // Both kinds go through i18n in the check below, so a row with a literal such as "busy" relies
    // on i18n handing back a text it has no entry for.
    const char* message;  // a text key, or the literal server message
  };
  // The body's code decides, as a number or as the string "0", and the 403 row shows that the
  // status does not overrule it here. A zero code still fails without data. For 10001 a non-empty
  // msg wins over the text key, whereas for 10004 the msg "gone" is replaced by the key's text.
  const Case cases[] = {
      {R"({"code":0,"data":{"user_id":"1"}})", 200, true, QrErrorType::unknown, ""},
      {R"({"code":"0","data":{}})", 200, true, QrErrorType::unknown, ""},
      {R"({"code":10004,"msg":"gone"})", 200, false, QrErrorType::invalidCode, "conversations_scan_invalid_qr"},
      {R"({"code":10001,"msg":""})", 200, false, QrErrorType::unauthorized, "auth_error_unauthorized"},
      {R"({"code":10001,"msg":"sign in again"})", 200, false, QrErrorType::unauthorized, "sign in again"},
      {R"({"code":0,"data":{}})", 403, true, QrErrorType::unknown, ""},
      {R"({"code":7,"msg":"busy"})", 200, false, QrErrorType::server, "busy"},
      {R"({"msg":"no code"})", 200, false, QrErrorType::server, "no code"},
      {R"({"code":0})", 200, false, QrErrorType::unknown, "common_unknown_error"},
      {R"([1])", 200, false, QrErrorType::unknown, "common_unknown_error"},
  };
  for (const Case& c : cases) {
    const QrReplyVerdict v = judgeQrReply(Json::parse(c.body), c.status);
    EXPECT_EQ(v.data.has_value(), c.success) << c.body;
    // Success rows carry filler in the type and message columns, which is never compared.
    if (c.success) continue;
    EXPECT_EQ(v.errorType, c.type) << c.body;
    EXPECT_EQ(v.message, i18n(c.message)) << c.body;
  }
  // An HTTP 403 whose body says success is still refused.
  HttpError forbidden;
  // This is the same body and status as the 403 row above, which judgeQrReply accepts. Arriving as
  // an HttpError it must be judged by its status instead.
  forbidden.kind = HttpErrorKind::BadResponse;
  forbidden.response = HttpResponse{};
  forbidden.response->statusCode = 403;
  forbidden.response->data = Json::parse(R"({"code":0,"data":{}})");
  EXPECT_EQ(judgeQrError(forbidden).errorType, QrErrorType::unauthorized);
  HttpError timeout;
  // No response is set, so the verdict has to come from the kind alone. The type tells a network
  // failure apart although the text is the general one.
  timeout.kind = HttpErrorKind::ReceiveTimeout;
  EXPECT_EQ(judgeQrError(timeout).errorType, QrErrorType::network);
  EXPECT_EQ(judgeQrError(timeout).message, i18n("common_unknown_error"));
}

TEST(QrImageFiles, NamesAreSafeAndTwoSavesInOneMomentKeepBoth) {
  // The outer blanks go first, then the inner space becomes an underscore and the two characters
  // "/é" end as a single one. An id of blanks only falls back to "group", so the file name never
  // has an empty part.
  EXPECT_EQ(sanitizedQrSessionId(QStringLiteral(" ab c/\u00e9 ")), QStringLiteral("ab_c_"));
  EXPECT_EQ(sanitizedQrSessionId(QStringLiteral("   ")), QStringLiteral("group"));
  EXPECT_EQ(groupQrFileName(QStringLiteral("s-1"), 1700000000123), QStringLiteral("group_qr_s-1_1700000000123.png"));
  EXPECT_EQ(friendQrFileName(1700000000123), QStringLiteral("friend_qr_1700000000123.png"));

  QTemporaryDir root;
  const QString blocked = root.path() + QStringLiteral("/not-a-folder");
  // A folder cannot be created beneath a plain file, so this entry fails whatever rights the test
  // runs with. The temporary QFile closes at the end of the statement and leaves the empty file
  // behind.
  QFile(blocked).open(QIODevice::WriteOnly);  // a file where the first folder should be
  const QStringList folders{blocked + QStringLiteral("/Downloads"), root.path() + QStringLiteral("/Documents")};
  const auto first = saveBytesToOutputDirectory("one", QStringLiteral("friend_qr_1.png"), folders);
  const auto second = saveBytesToOutputDirectory("two", QStringLiteral("friend_qr_1.png"), folders);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->startsWith(root.path() + QStringLiteral("/Documents/"))) << "the next folder takes it";
  // With no usable folder left in the list the result is empty, which callers must check before
  // using the path.
  EXPECT_FALSE(saveBytesToOutputDirectory("x", QStringLiteral("a.png"), {blocked + QStringLiteral("/x")}));
}

// Runs the page controllers against a real development server with a signed-in user. Toasts and
// copied text are recorded in members through the callbacks in deps, and pictures go to a
// temporary folder.
class QrPages : public ::testing::Test {
 protected:
  void SetUp() override {
    signedIn = test::startSignedInServer();
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    // Each service has an HTTP client of its own, so both need the sign-in before a page can load.
    for (ApiServiceBase* s : std::initializer_list<ApiServiceBase*>{&friendQr, &groupQr})
      test::signClientIn(*s->httpClient(), signedIn);
  }
  // Reads the picture with an outside program, so a mistake shared by our own encoder and decoder
  // cannot hide. It needs zbarimg on the path; if that does not start or finish, the returned text
  // matches no link and shows up in the failed comparison. --raw leaves out the code type's
  // prefix, and trimming removes the final newline.
  static QString zbar(const QString& path) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(20'000)) return QStringLiteral("(zbarimg did not finish)");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
  }
  // Declared ahead of the services because members are built in order and both services are
  // constructed with it.
  SystemClock clock;
  test::SignedInServer signedIn;
  // Borrowed from signedIn, which owns the server; null until SetUp has run.
  dev::DevServer* server = nullptr;
  FriendQrService friendQr{clock};
  GroupQrService groupQr{clock};
  QStringList toasts;
  QString copied;
  QTemporaryDir out;
  QrPageDeps deps{
      .toast = [this](const QString& text, bool error) { toasts << (error ? "!" : "+") + text; },
      .copyToClipboard = [this](const QString& text) { copied = text; },
      .outputDirectories = [this] { return QStringList{out.path()}; },
  };
};

TEST_F(QrPages, MyCodeLoadsSavesAsAPictureThatDecodesToTheLinkAndResolvesToMe) {
  MyQrController page(&friendQr, clock, deps);
  // Loading is true even before onInit, so the wait below cannot end before the page has its
  // answer.
  EXPECT_TRUE(page.loading());
  page.onInit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 10'000));
  ASSERT_TRUE(page.hasCode());
  const QString link = page.shareUrl();
  EXPECT_TRUE(link.startsWith(QStringLiteral("http://127.0.0.1:"))) << link.toStdString();

  const std::optional<QString> first = QCoro::waitFor(page.save(2.0));
  const std::optional<QString> second = QCoro::waitFor(page.save(2.0));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "two saves in one moment are two files";
  EXPECT_TRUE(QFileInfo(*first).fileName().startsWith(QStringLiteral("friend_qr_")));
  EXPECT_EQ(zbar(*first), link);
  EXPECT_EQ(toasts.first(), QStringLiteral("+") + i18n("conversations_my_qr_download_saved").arg(*first));

  // The code leads back to the user.
  const QString code = link.section(u'/', -1);
  // The code is what follows the link's last slash, so a link ending in "/u/abc" gives "abc".
  const FriendQrResolveResult me = QCoro::waitFor(friendQr.resolveCodeDetailed(code));
  ASSERT_TRUE(me.value.has_value());
  EXPECT_EQ(me.value->user_id, signedIn.userId);
  const FriendQrResolveResult none = QCoro::waitFor(friendQr.resolveCodeDetailed(QStringLiteral(" ")));
  EXPECT_EQ(none.errorType, QrErrorType::invalidCode);
}

TEST_F(QrPages, ABlankShareLinkShowsTheFailureAndRetryLoadsAgain) {
  // The reply is a success by its code and has data, so only the page's own check of the blank
  // link can turn it into a failure.
  server->overrideRoute(QStringLiteral("/friends/qr"),
                        dev::DevHttpResponse::json(200, R"({"code":0,"msg":"ok","data":{"share_url":"   "}})"));
  MyQrController page(&friendQr, clock, deps);
  page.onInit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 10'000));
  EXPECT_FALSE(page.hasCode());
  EXPECT_EQ(QCoro::waitFor(page.save(1.0)), std::nullopt) << "nothing to save";
  server->clearRouteOverrides();
  page.retry();
  // Retry sets loading at once; otherwise the next wait could end on the state left by the failed
  // load.
  EXPECT_TRUE(page.loading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 10'000));
  EXPECT_TRUE(page.hasCode());
}

TEST_F(QrPages, AGroupsCodeShowsItsLineCopiesItsLinkAndSavesUnderTheGroupsName) {
  // The signed-in user is the group's only listed member, which is why the resolved invite reports
  // is_member further down.
  const QString group =
      server->messaging()->createSession(QStringLiteral("group"), {signedIn.userId}, QStringLiteral("Climbers"));
  GroupQrController page(&groupQr, group, QStringLiteral(" Climbers "), clock, deps);
  page.onInit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 10'000));
  ASSERT_TRUE(page.hasCode());
  EXPECT_FALSE(page.code().isEmpty());
  EXPECT_EQ(page.groupTitle(), QStringLiteral("Climbers"));
  page.copyShareLink();
  EXPECT_EQ(copied, page.shareUrl());
  const std::optional<QString> saved = QCoro::waitFor(page.save(1.0));
  ASSERT_TRUE(saved);
  // The name carries the session id, not the title "Climbers".
  EXPECT_TRUE(QFileInfo(*saved).fileName().startsWith(QStringLiteral("group_qr_") + group + u'_'));
  EXPECT_EQ(zbar(*saved), page.shareUrl());

  const GroupQrResolveResult invite = QCoro::waitFor(groupQr.resolveCodeDetailed(page.code()));
  ASSERT_TRUE(invite.value.has_value());
  EXPECT_EQ(invite.value->session_id, group);
  EXPECT_TRUE(invite.value->is_member);
  const GroupQrResolveResult unknown = QCoro::waitFor(groupQr.resolveCodeDetailed(QStringLiteral("nope")));
  EXPECT_EQ(unknown.errorType, QrErrorType::invalidCode);
  EXPECT_EQ(unknown.message, i18n("conversations_scan_invalid_qr"));
}

TEST(QrScanner, TheFirstCodeWithTextIsAcceptedOnceAndAPictureWithoutOneSaysSo) {
  ManualClock clock;
  QStringList toasts;
  QTemporaryDir dir;
  QStringList picks;
  QrScannerDeps deps{
      .pickImage = [&]() -> QCoro::Task<std::optional<QString>> {
        if (picks.isEmpty()) co_return std::nullopt;
        co_return picks.takeFirst();
      },
      .toast = [&](const QString& text, bool) { toasts << text; },
  };
  QrScannerController scanner(clock, deps);
  QSignalSpy accepted(&scanner, &QrScannerController::acceptedText);

  const QString blank = dir.path() + QStringLiteral("/blank.png");
  QImage(200, 200, QImage::Format_RGB32).save(blank);
  picks << blank;
  QCoro::waitFor(scanner.scanFromGallery());
  EXPECT_EQ(toasts, QStringList{i18n("conversations_scan_invalid_qr")});
  QCoro::waitFor(scanner.scanFromGallery());  // cancelled: nothing said
  EXPECT_EQ(toasts.size(), 1);
  EXPECT_FALSE(scanner.busy());

  // Values are tried in order: the blank one is skipped, " first " is trimmed and accepted, and
  // "second" is ignored.
  scanner.onDetect(QrScanCapture{{QStringLiteral("  "), QStringLiteral(" first "), QStringLiteral("second")}});
  ASSERT_EQ(accepted.size(), 1);
  EXPECT_EQ(accepted.first().first().toString(), QStringLiteral("first"));
  // Live detection and the gallery share one finished state, so neither this value nor the picture
  // below may emit again.
  scanner.onDetect(QrScanCapture{{QStringLiteral("third")}});
  const QString code = dir.path() + QStringLiteral("/code.png");
  renderQrImage(QrMatrix::encode(QStringLiteral("later")), 300, 20).save(code);
  picks << code;
  QCoro::waitFor(scanner.scanFromGallery());
  EXPECT_EQ(accepted.size(), 1) << "nothing after the first accepted code";

  // The decoder reads a frame: a code drawn into a larger picture.
  QImage frame(640, 480, QImage::Format_RGB32);
  frame.fill(Qt::white);
  // The temporary painter is destroyed at the end of the statement, which finishes the drawing
  // before the frame is decoded.
  QPainter(&frame).drawImage(200, 100, renderQrImage(QrMatrix::encode(QStringLiteral("in a frame")), 240, 16));
  EXPECT_EQ(firstScannedValue(decodeQrImage(frame)), QStringLiteral("in a frame"));
}

// A picture of 6,000 x 6,000 pixels with a code in it is read on a worker,
// decoded straight at a bounded size: the window keeps turning meanwhile and
// the code is found.
TEST(QrScanner, ALargePictureIsReadOffTheUiThreadAtABoundedSize) {
  ManualClock clock;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.png"));
  {
    // At four bytes a pixel this takes 144,000,000 bytes; the inner block frees it before the scan
    // starts.
    QImage large(6000, 6000, QImage::Format_RGB32);
    large.fill(Qt::white);
    QPainter(&large).drawImage(1000, 1000,
                               renderQrImage(QrMatrix::encode(QStringLiteral("in a large picture")), 3000, 150));
    ASSERT_TRUE(large.save(path));
  }
  QrScannerDeps deps{
      .pickImage = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; },
      .toast = [](const QString&, bool) {},
  };
  QrScannerController scanner(clock, deps);
  QSignalSpy accepted(&scanner, &QrScannerController::acceptedText);
  // Created after the picture is drawn and saved, so that slow work does not count towards the
  // measured gap.
  test::LongestStall stall;
  // waitFor turns the event loop while the scan is suspended, so decoding on this thread would
  // show as one long gap.
  QCoro::waitFor(scanner.scanFromGallery());
  ASSERT_EQ(accepted.size(), 1);
  EXPECT_EQ(accepted.first().first().toString(), QStringLiteral("in a large picture"));
  EXPECT_LT(stall.longestMs(), 250.0) << "the longest gap between two turns of the event loop";
}

}  // namespace
}  // namespace nolu
