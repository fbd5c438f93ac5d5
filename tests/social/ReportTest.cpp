// Reports against the development back end: the form's checks, the picked
// screenshots' rules, and a submission that presigns and uploads every
// screenshot before it files the report, deleting what it uploaded when a
// later step fails.
#include "DevObjectStore.h"
#include "DevReports.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/oss/OssService.h"
#include "im/SignedInClient.h"
#include "social/reports/ReportController.h"
#include "social/reports/ReportService.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kReportWaitMs = 20'000;

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    Translations::app().setTables(loadTranslations());
    signedIn = test::startSignedInServer();
    ASSERT_TRUE(signedIn.server);
    server = signedIn.server.get();
    for (ApiServiceBase* s : std::initializer_list<ApiServiceBase*>{&reports, &oss})
      test::signClientIn(*s->httpClient(), signedIn);
  }
  void TearDown() override { Translations::app().setTables(AppTranslations{}); }

  std::unique_ptr<ReportController> controller(const QVariantMap& arguments) {
    ReportControllerDeps deps{
        .reports = reports,
        .oss = oss,
        .pickImage = [this]() -> QCoro::Task<std::optional<QString>> { co_return nextPick; },
        .toast = [this](const QString& text, bool error) { toasts << (error ? "!" : "+") + text; },
        .close = [this](bool filed) { closed << filed; },
        .nowMs = [] { return qint64(1'700'000'000'000); },
    };
    return std::make_unique<ReportController>(reportTargetFromArguments(arguments), std::move(deps));
  }
  static QVariantMap userTarget() {
    return {{"target_type", "USER"}, {"target_user_id", " 10003 "}, {"title", "Lin"}, {"source_session_id", "s1"}};
  }
  // A small picture on disk under the name.
  QString picture(const QString& name) {
    const QString path = dir.filePath(name);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    return path;
  }
  void submitAndWait(ReportController& c) {
    c.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.submitting(); }, kReportWaitMs));
  }

  SystemClock clock;
  test::SignedInServer signedIn;
  dev::DevServer* server = nullptr;
  ReportService reports{clock};
  OssService oss{clock};
  QTemporaryDir dir;
  std::optional<QString> nextPick;
  QStringList toasts;
  QList<bool> closed;
};

// The checks before anything is sent, in their order.
TEST_F(Reports, TheFormIsCheckedInOrderBeforeAnythingIsSent) {
  auto noTitle = controller({{"target_type", "group"}, {"target_session_id", "g1"}});
  submitAndWait(*noTitle);
  EXPECT_EQ(noTitle->statusMessage(), i18n("report_target_invalid"));
  auto groupWithoutSession = controller({{"target_type", "group"}, {"target_user_id", "u"}, {"title", "G"}});
  submitAndWait(*groupWithoutSession);
  EXPECT_EQ(groupWithoutSession->statusMessage(), i18n("report_target_invalid")) << "a group needs its session";

  auto c = controller(userTarget());
  EXPECT_FALSE(c->isGroup());
  submitAndWait(*c);
  EXPECT_EQ(c->statusMessage(), i18n("report_reason_required"));
  EXPECT_TRUE(c->statusIsError());
  c->selectReason(QStringLiteral(" spam "));
  EXPECT_EQ(c->statusMessage(), QString()) << "picking a reason clears the status";
  EXPECT_EQ(c->reason(), QStringLiteral("spam"));
  c->selectReason(QStringLiteral("  "));
  EXPECT_EQ(c->reason(), QStringLiteral("spam")) << "a reason cannot be cleared";
  submitAndWait(*c);
  EXPECT_EQ(c->statusMessage(), i18n("report_screenshot_required"));
  c->setDescription(QStringLiteral("x"));
  EXPECT_EQ(c->statusMessage(), QString()) << "editing clears the status";

  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("a.png"))));
  // 500 emoji are 500 code points (1000 UTF-16 units): allowed; 501 are not.
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  c->setDescription(emoji.repeated(501));
  submitAndWait(*c);
  EXPECT_EQ(c->statusMessage(), i18n("report_description_too_long").arg(500));
  EXPECT_EQ(server->callCount("/reports/assets/presign"), 0);
  c->setDescription(emoji.repeated(500));
  submitAndWait(*c);
  EXPECT_EQ(server->reports()->filed().size(), 1);
}

// The description field's hard limit, counted in code points: what comes in
// is cut to the room left wherever it lands, a pair is never split, and an
// edit that does not lengthen the text always stands.
TEST(ReportDescriptionLimit, AnEditIsCutToTheRoomLeftWhereverItLands) {
  const QString e = QString::fromUcs4(U"\U0001F600");
  struct Case {
    QString before, after;
    int max;
    QString text;
    int cursor;
  };
  const Case cases[] = {
      {"abc", "abcd", 5, "abcd", -1},                // room enough
      {"abcde", "abcdef", 5, "abcde", 5},            // typed at the end of a full field
      {"abcde", "abXcde", 5, "abcde", 2},            // typed in the middle
      {"abc", "abXYZc", 5, "abXYc", 4},              // a paste in the middle, cut to two
      {"ab", "ab" + e + e + e, 4, "ab" + e + e, 6},  // pairs count once and stay whole
      {"", e.repeated(3), 2, e.repeated(2), 4},      //
      {e, e + e, 1, e, 2},                           // the same pair again: the new one is cut
      {"abcdefg", "abcdef", 5, "abcdef", -1},        // over already (set by code): a deletion stands
      {"abcdefg", "abcdefgh", 5, "abcdefg", 7},      // ... but nothing more comes in
      {"abcde", "xyz", 5, "xyz", -1},                // a replacement of everything
      {"abcde", "abcdeabcde", 5, "abcde", 5},        // a repeat of the same text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.before + " -> " + c.after).toStdString());
    const LimitedEdit edit = limitTextEdit(c.before, c.after, c.max);
    EXPECT_EQ(edit.text, c.text);
    EXPECT_EQ(edit.cursor, c.cursor);
  }
}

// What a picked file must be: at most three, JPEG, PNG or WebP by its name
// (none: PNG), and bytes to read.
TEST_F(Reports, APickedPictureIsTakenByItsNameAndItsBytes) {
  auto c = controller(userTarget());
  const QString png = picture(QStringLiteral("shot.png"));
  EXPECT_FALSE(c->addScreenshotFile(picture(QStringLiteral("moving.GiF"))));
  EXPECT_EQ(toasts.takeLast(), "!" + i18n("report_screenshot_format_unsupported"));
  EXPECT_FALSE(c->addScreenshotFile(dir.filePath(QStringLiteral("missing.png"))));
  EXPECT_EQ(toasts.takeLast(), "!" + i18n("report_upload_failed"));
  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("plain"))));
  EXPECT_EQ(c->screenshots().last().contentType, QStringLiteral("image/png")) << "no extension: PNG";
  nextPick = picture(QStringLiteral("photo.JPEG"));
  c->addScreenshot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->screenshots().size() == 2; }, kReportWaitMs));
  EXPECT_EQ(c->screenshots().last().contentType, QStringLiteral("image/jpeg"));
  EXPECT_EQ(c->screenshots().last().fileName, QStringLiteral("photo.JPEG"));
  nextPick.reset();
  c->addScreenshot();  // cancelled: nothing, no message
  ASSERT_TRUE(c->addScreenshotFile(png));
  EXPECT_FALSE(c->canAddScreenshot());
  EXPECT_FALSE(c->addScreenshotFile(png));
  EXPECT_EQ(toasts.takeLast(), "!" + i18n("report_screenshot_limit").arg(3));
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join(',').toStdString();
  c->removeScreenshot(7);
  EXPECT_EQ(c->screenshots().size(), 3) << "no such tile";
  c->removeScreenshot(0);
  EXPECT_EQ(c->screenshotUrls().size(), 2);
  EXPECT_TRUE(c->canAddScreenshot());
}

// Two screenshots: presign and PUT each in turn, then the report with both
// keys in their order, the type by its name and the ids as given.
TEST_F(Reports, TwoScreenshotsAreUploadedInTurnAndTheReportNamesBoth) {
  auto c = controller(
      {{"target_type", "group"}, {"target_session_id", "g42"}, {"source_session_id", "g42"}, {"title", "Climbers"}});
  c->selectReason(QStringLiteral("fraud"));
  c->setDescription(QStringLiteral("   "));
  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("one.png"))));
  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("two.png"))));
  submitAndWait(*c);
  ASSERT_EQ(server->reports()->filed().size(), 1) << c->statusMessage().toStdString();
  EXPECT_EQ(server->callCount("/reports/assets/presign"), 2);
  EXPECT_EQ(server->objectStore()->putCount(), 2);
  const Json& report = server->reports()->filed().first();
  const Json keys = report["asset_keys"];
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].get<std::string>().find("one.png"), std::string::npos);
  EXPECT_NE(keys[1].get<std::string>().find("two.png"), std::string::npos);
  EXPECT_EQ(report["target_type"], "group");
  EXPECT_EQ(report["target_user_id"], "") << "not given: an empty string";
  EXPECT_EQ(report["target_session_id"], "g42");
  EXPECT_EQ(report["reason_code"], "fraud");
  EXPECT_EQ(report["description"], "") << "blanks only: empty";
  EXPECT_EQ(c->statusMessage(), i18n("report_submit_success"));
  EXPECT_FALSE(c->statusIsError());
  EXPECT_EQ(toasts, QStringList{"+" + i18n("report_submit_success")});
  EXPECT_EQ(closed, QList<bool>{true});
}

// The second upload fails: the first picture is deleted again, nothing is
// filed, the form keeps everything for another try, which uploads both
// again.
TEST_F(Reports, AFailedSecondUploadDeletesTheFirstAndFilesNothing) {
  auto c = controller(userTarget());
  c->selectReason(QStringLiteral("harassment"));
  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("one.png"))));
  ASSERT_TRUE(c->addScreenshotFile(picture(QStringLiteral("two.png"))));
  server->objectStore()->failNextPut(500, 1);
  submitAndWait(*c);
  EXPECT_EQ(c->statusMessage(), i18n("report_upload_failed"));
  EXPECT_TRUE(c->statusIsError());
  EXPECT_TRUE(server->reports()->filed().isEmpty());
  EXPECT_EQ(server->callCount("/reports"), 0);
  const QList<QStringList>& deletes = server->objectStore()->deleteRequests();
  ASSERT_EQ(deletes.size(), 1);
  ASSERT_EQ(deletes[0].size(), 2) << "the stored one and the one whose upload failed";
  EXPECT_FALSE(server->objectStore()->hasObject(deletes[0][0])) << "the first picture is gone";
  EXPECT_EQ(server->objectStore()->objectCount(), 0);
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_EQ(c->screenshots().size(), 2) << "kept for another try";

  submitAndWait(*c);
  EXPECT_EQ(server->callCount("/reports/assets/presign"), 4);
  ASSERT_EQ(server->reports()->filed().size(), 1);
  EXPECT_EQ(server->reports()->filed().first()["target_type"], "user");
  EXPECT_EQ(server->reports()->filed().first()["target_user_id"], "10003");
}

}  // namespace
}  // namespace nolu
