// Device management and session webhooks against the development back end:
// the replies' rules (a code that is 0, lenient flags, ISO times), ids
// percent-encoded into paths, the 10 s time-out, and the pages' actions.
#include "core/http/ApiClientDefaults.h"
#include "settings/SettingsTestSupport.h"
#include "settings/devices/DeviceSessions.h"
#include "settings/webhooks/SessionWebhooks.h"
#include "settings/webhooks/WebhookControllers.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QTemporaryDir>

namespace nolu {
namespace {

using test::SettingsFixture;

// Exercises device sessions and session webhooks, from the parsing of replies up to the actions of
// their pages. The plain tests check rules that need no server, such as platform labels, lenient
// flags, time formats and the help text. The two fixtures build a client attached to the fixture's
// server, hand it to a page controller and record confirmations, toasts, copied text and opened
// chats through callbacks. A test sets the server's state or overrides a route, awaits an action
// and compares what was sent with what is shown. The last one moves the fixture's clock to reach a
// time-out.
TEST(DevicePlatformTest, PlatformsMapToTheirLabelsAndIcons) {
  const struct {
    const char* platform;
    const char* label;
    // True when label is a translation key. For a platform without a key, such as harmony, label
    // is the trimmed name itself and this is false.
    bool isKey;
    const char* icon;
  } cases[] = {
      {"ios", "device_management_platform_ios", true, "phone"},
      {" IOS ", "device_management_platform_ios", true, "phone"},
      {"android", "device_management_platform_android", true, "android"},
      {"android_fcm", "device_management_platform_android", true, "android"},
      {"android_jpush", "device_management_platform_android", true, "android"},
      {"macos", "device_management_platform_macos", true, "desktop"},
      {"windows", "device_management_platform_windows", true, "desktop"},
      {"linux", "device_management_platform_linux", true, "desktop"},
      {"web", "device_management_platform_web", true, "web"},
      {"", "common_unknown_error", true, "device"},
      {" harmony ", "harmony", false, "device"},
  };
  for (const auto& c : cases) {
    const DevicePlatform p = devicePlatform(QString::fromLatin1(c.platform));
    EXPECT_EQ(p.label, QString::fromLatin1(c.label)) << c.platform;
    EXPECT_EQ(p.labelIsKey, c.isKey) << c.platform;
    EXPECT_EQ(p.icon, QString::fromLatin1(c.icon)) << c.platform;
  }
}

TEST(DeviceSessionTest, FlagsAreLenientAndTimesAreIso) {
  // The id is trimmed, and online and current are read as true from the string "true" and the
  // number 1. A time that cannot be parsed becomes an empty optional, not some default date.
  const DeviceSession d = DeviceSession::fromJson(Json::parse(
      R"({"session_id":" s1 ","device_id":"linux_x","platform":"linux","online":"true","current":1,
          "last_seen_at":"2024-03-01T10:20:30.123Z","created_at":"not a time"})"));
  EXPECT_EQ(d.session_id, QStringLiteral("s1"));
  EXPECT_TRUE(d.online);
  EXPECT_TRUE(d.current);
  ASSERT_TRUE(d.last_seen_at.has_value());
  // Compared in UTC, so the machine's zone plays no part; the 123 milliseconds must survive the
  // parse.
  EXPECT_EQ(d.last_seen_at->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 123), Qt::UTC));
  EXPECT_FALSE(d.created_at.has_value());
  // The second argument is shown when there is no time. A time that is present is written in local
  // time down to the minute.
  EXPECT_EQ(formatLocalTime(d.created_at, "--"), QStringLiteral("--"));
  EXPECT_EQ(formatLocalTime(QDateTime(QDate(2024, 3, 1), QTime(9, 5), Qt::LocalTime), "--"),
            QStringLiteral("2024-03-01 09:05"));
  const DeviceSession off = DeviceSession::fromJson(Json::parse(R"({"session_id":"s2","online":"no","current":0})"));
  EXPECT_FALSE(off.online);
  EXPECT_FALSE(off.current);
}

class DevicesTest : public SettingsFixture {
 protected:
  // Each page owns the client it is given. The HTTP client is attached while this function still
  // holds it, before it moves into the DeviceSessionsClient.
  std::unique_ptr<DeviceSessionsClient> client() {
    std::unique_ptr<HttpClient> http = createApiHttpClient(clock);
    attach(http.get());
    return std::make_unique<DeviceSessionsClient>(std::move(http));
  }
  DeviceManagementDeps deps() {
    DeviceManagementDeps d{
        .confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
          // Only the title is recorded. confirmAnswer is read when the question is asked, so a
          // test can change it between two calls on the same page.
          asked << title;
          co_return confirmAnswer;
        },
        .confirmLogout = [this] { ++logouts; },
        .toast = [this](const QString& text, bool error) { toasts << QPair<QString, bool>(text, error); },
    };
    return d;
  }
  QStringList asked;
  bool confirmAnswer = true;
  int logouts = 0;
  QList<QPair<QString, bool>> toasts;
};

TEST_F(DevicesTest, TheListMarksThisDeviceAndAnotherIsRemovedAfterTheConfirmation) {
  // A second sign-in of the same account: another device.
  ASSERT_FALSE(server->issueSessionFor("demo").isEmpty());
  // The account now has two sessions, the fixture's own and the one just issued, which make the
  // two rows expected below.
  DeviceManagementController page(client(), deps());
  QCoro::waitFor(page.reload());
  ASSERT_EQ(page.rowCount(), 2);
  EXPECT_FALSE(page.loading());
  // The order of the rows is not assumed. Once this device's row is found, 1 - current is the
  // other one: row 1 when current is 0, row 0 when it is 1.
  int current = -1;
  for (int i = 0; i < 2; ++i)
    if (page.data(page.index(i), DeviceManagementController::CurrentRole).toBool()) current = i;
  ASSERT_GE(current, 0);
  const QString other = page.devices()[std::size_t(1 - current)].session_id;
  EXPECT_TRUE(page.data(page.index(1 - current), DeviceManagementController::OnlineRole).toBool());
  EXPECT_NE(page.data(page.index(0), DeviceManagementController::LastSeenRole).toString(), QStringLiteral("--"));

  confirmAnswer = false;
  EXPECT_FALSE(QCoro::waitFor(page.runRemove(other)));
  // Calls are counted by path, so 0 here means that no removal of that device was sent after the
  // answer no.
  EXPECT_EQ(server->callCount("/devices/sessions/" + other), 0);

  confirmAnswer = true;
  EXPECT_TRUE(QCoro::waitFor(page.runRemove(other)));
  // The question was asked on both attempts, the declined one included.
  EXPECT_EQ(asked, (QStringList{i18n("device_management_remove_title"), i18n("device_management_remove_title")}));
  EXPECT_EQ(page.rowCount(), 1);
  EXPECT_TRUE(page.data(page.index(0), DeviceManagementController::CurrentRole).toBool());
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_EQ(toasts.last().first, i18n("device_management_remove_success"));

  // This device signs out through the me tab's logout, not a removal.
  page.logoutThisDevice();
  EXPECT_EQ(logouts, 1);
}

TEST_F(DevicesTest, IdsArePercentEncodedAndAReplyWithoutACodeIsAFailure) {
  DeviceManagementController page(client(), deps());
  // Left raw, each part of this id would change the address: ? starts a query, # starts a
  // fragment, %41 decodes to A and / splits the path segment.
  const QString odd = QStringLiteral("s?x#1%41/2");
  EXPECT_FALSE(QCoro::waitFor(page.runRemove(odd)));
  // The id arrived whole: nothing of it was read as a query, a fragment or an escape.
  EXPECT_EQ(server->callCount("/devices/sessions/" + odd), 1);
  EXPECT_EQ(server->lastRequest("/devices/sessions/" + odd).method, QByteArray("DELETE"));
  ASSERT_FALSE(toasts.isEmpty());
  // The server's own message is what the toast shows; the failed load further down shows the
  // page's text instead.
  EXPECT_EQ(toasts.last().first, QStringLiteral("no such device"));

  // The item is well formed, but the reply carries no code, so the whole load fails: no row
  // appears and one error toast is shown.
  answer("/devices/sessions", R"({"msg":"ok","data":{"items":[{"session_id":"s1"}]}})");
  toasts.clear();
  QCoro::waitFor(page.reload());
  EXPECT_EQ(page.rowCount(), 0);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_TRUE(toasts[0].second);

  // For the device list a code sent as the string "0" is as good as the number; the webhooks
  // client tested below does not accept it.
  answer("/devices/sessions", R"({"code":"0","msg":"ok","data":{"items":[{"session_id":"s1","online":"1"}]}})");
  QCoro::waitFor(page.reload());
  ASSERT_EQ(page.rowCount(), 1);
  EXPECT_TRUE(page.devices()[0].online);

  // A bare string among the items is not skipped: it fails the whole load even though the code is
  // 0.
  answer("/devices/sessions", R"({"code":0,"msg":"ok","data":{"items":["s1"]}})");
  toasts.clear();
  QCoro::waitFor(page.reload());
  EXPECT_EQ(page.rowCount(), 1);  // a failed load keeps what was shown
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].first, i18n("device_management_load_failed"));

  // A removal follows the same rule: without a code it did not succeed, whatever msg says.
  answer("/devices/sessions/s1", R"({"msg":"removed"})");
  EXPECT_FALSE(QCoro::waitFor(page.client().remove("s1")).ok);
}

TEST(WebhookRulesTest, ExpiryTimesHelpTextAndReplies) {
  const QDateTime local(QDate(2025, 1, 2), QTime(3, 4, 0), Qt::LocalTime);
  const QString text = webhookExpiryText(local);
  EXPECT_TRUE(text.endsWith(u'Z')) << text.toStdString();
  // The length of 2025-01-02T03:04:00.000Z: the milliseconds are written even when they are zero.
  EXPECT_EQ(text.size(), 24);
  // Reading the text back and comparing in UTC lets the check hold in whatever zone the test runs.
  EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs), local.toUTC());
  const QDateTime utc(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
  EXPECT_EQ(webhookExpiryText(utc), QStringLiteral("2025-01-02T03:04:05.006Z"));

  // The address is trimmed before it goes between the single quotes of the curl line.
  const QString help = webhookHelpText(" https://h.example/hooks/abc ");
  EXPECT_TRUE(help.contains("curl -X POST 'https://h.example/hooks/abc'"));
  EXPECT_TRUE(help.contains("\"msg_type\": \"text\""));
  EXPECT_TRUE(help.startsWith(i18n("chat_webhook_help_intro")));

  const QDateTime now(QDate(2025, 5, 5), QTime(12, 0), Qt::UTC);
  // The time passed in fills the missing created_at. The webhook counts as expired through its
  // status, since the reply has no expires_at.
  const ChatWebhook w = ChatWebhook::fromJson(Json::parse(R"({"id":"w1","url":"u","status":"expired"})"), now);
  EXPECT_EQ(w.created_at, now.toLocalTime());
  EXPECT_TRUE(w.expired());
  EXPECT_FALSE(w.expires_at.has_value());
  // A session_type of the wrong JSON type rejects the record, while an absent one is read as 2.
  EXPECT_FALSE(WebhookIntegration::fromJson(Json::parse(R"({"id":"w","session_type":"2"})")).has_value());
  EXPECT_EQ(WebhookIntegration::fromJson(Json::parse(R"({"id":"w"})"))->session_type, 2);
}

class WebhooksTest : public SettingsFixture {
 protected:
  // The group is created once the base has set up the server, with the fixture's user as its
  // member. Its title and type come back when the integrations page opens the chat.
  void SetUp() override {
    SettingsFixture::SetUp();
    session = server->messaging()->createSession("group", {userId()}, "Builds");
  }
  // Two pages in one test get separate clients, both attached to the same server, so one sees what
  // the other created.
  std::unique_ptr<SessionWebhooksClient> client() {
    std::unique_ptr<HttpClient> http = createApiHttpClient(clock);
    attach(http.get());
    return std::make_unique<SessionWebhooksClient>(std::move(http));
  }
  WebhookViewDeps deps() {
    WebhookViewDeps d{
        .clock = clock,
        .copyText = [this](const QString& text) { copied << text; },
        .confirmDelete = [this](QString, QString, QString) -> QCoro::Task<bool> {
          ++confirms;
          co_return true;
        },
        .toast = [this](const QString& text, bool error) { toasts << QPair<QString, bool>(text, error); },
        .showHelp = [this](QString document) -> QCoro::Task<bool> {
          // The answer true is followed by a copy of the same document, which is why the test
          // expects copied to equal shown.
          shown << document;
          co_return true;
        },
        .openChat = [this](const QString& id, const QString& title,
                           const QString& type) { opened << id + "|" + title + "|" + type; },
    };
    return d;
  }
  QString session;
  QStringList copied, shown, opened;
  int confirms = 0;
  QList<QPair<QString, bool>> toasts;
};

TEST_F(WebhooksTest, CreatePermanentThenWithAnExpiryListHelpAndDelete) {
  // The test does not delete this controller: it goes by itself after dialogClosed, and the
  // QPointer turns null when that has happened.
  auto* dialog = new ChatWebhooksDialogController(session, client(), deps());
  QPointer<ChatWebhooksDialogController> alive(dialog);
  QCoro::waitFor(dialog->reload());
  EXPECT_TRUE(dialog->isEmpty());
  EXPECT_TRUE(dialog->permanent());
  // Local noon of each day: no zone's midnight moves it to the day before.
  const QDate today = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).date();
  EXPECT_EQ(dialog->firstDate(), QDateTime(today, QTime(12, 0), Qt::LocalTime));
  EXPECT_EQ(dialog->initialDate(), QDateTime(today.addDays(7), QTime(12, 0), Qt::LocalTime));
  EXPECT_EQ(dialog->lastDate(), QDateTime(today.addDays(3650), QTime(12, 0), Qt::LocalTime));

  EXPECT_TRUE(QCoro::waitFor(dialog->createWebhook()));
  // A permanent webhook leaves the field out altogether; it is not sent as null.
  EXPECT_FALSE(Json::parse(server->webhookApi()->lastCreateBody().toStdString()).contains("expires_at"));
  EXPECT_EQ(dialog->rowCount(), 1);

  // Day and time arrive apart: the midnight of the date is replaced by 8 and 30. The choice can be
  // made while permanent is still set, and it is sent by the create that follows
  // setPermanent(false).
  dialog->chooseExpiry(QDateTime(QDate(2031, 6, 7), QTime(0, 0), Qt::LocalTime), 8, 30);
  dialog->chooseExpiry(QDateTime(QDate(2031, 6, 7), QTime(0, 0), Qt::LocalTime), 24, 0);  // no such hour: unchanged
  EXPECT_EQ(dialog->expiryText(), QStringLiteral("2031-06-07 08:30"));
  dialog->setPermanent(false);
  EXPECT_TRUE(QCoro::waitFor(dialog->createWebhook()));
  const Json sent = Json::parse(server->webhookApi()->lastCreateBody().toStdString());
  // The body carries local 08:30 converted to UTC, while the row checked below shows it in local
  // time again.
  EXPECT_EQ(QString::fromStdString(sent["expires_at"].get<std::string>()),
            webhookExpiryText(QDateTime(QDate(2031, 6, 7), QTime(8, 30), Qt::LocalTime)));
  ASSERT_EQ(dialog->rowCount(), 2);
  // The order of the two rows is not assumed; an empty expiry text marks the permanent one.
  int timed = -1;
  for (int i = 0; i < 2; ++i)
    if (!dialog->data(dialog->index(i), ChatWebhooksDialogController::ExpiresRole).toString().isEmpty()) timed = i;
  ASSERT_GE(timed, 0);
  EXPECT_EQ(dialog->data(dialog->index(timed), ChatWebhooksDialogController::ExpiresRole).toString(),
            QStringLiteral("2031-06-07 08:30"));

  // Kept as a copy, because deleteWebhook later removes this entry from the list.
  const QString id = dialog->webhooks()[0].id;
  QCoro::waitFor(dialog->showHelpDialog(id));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains(dialog->webhooks()[0].url));
  EXPECT_EQ(copied, shown);

  // The integrations page sees both, with the session's title.
  WebhookIntegrationsController all(client(), deps());
  QCoro::waitFor(all.reload());
  ASSERT_EQ(all.rowCount(), 2);
  EXPECT_EQ(all.data(all.index(0), WebhookIntegrationsController::TitleRole).toString(), QStringLiteral("Builds"));
  // The page takes the webhook's id and passes on the session's id, title and type.
  all.openChat(all.rows()[0].id);
  EXPECT_EQ(opened, QStringList{session + "|Builds|group"});

  EXPECT_TRUE(QCoro::waitFor(dialog->deleteWebhook(id)));
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(dialog->rowCount(), 1);
  EXPECT_EQ(server->webhookApi()->webhooks().size(), 1u);

  // Closed with nothing running, it goes.
  dialog->dialogClosed();
  // A deferred delete is only a posted event, so it is delivered by hand here before the pointer
  // is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

// The copied curl call run by a real shell, with `curl` standing for a
// function that writes the address it was given: nothing else may run.
QString runCopiedCurl(const QString& document, const QString& folder) {
  // The command runs from curl -X POST to the }' that closes its body before a line break; end + 2
  // keeps the brace and the quote and leaves the line break out.
  const qsizetype start = document.indexOf(QStringLiteral("curl -X POST"));
  const qsizetype end = document.indexOf(QStringLiteral("}'\n"), start);
  // Each way to fail returns its own marked text, so the comparison with the address fails and
  // names the step.
  if (start < 0 || end < 0) return QStringLiteral("<no curl call>");
  const QString command = document.mid(start, end + 2 - start);
  QProcess sh;
  sh.setWorkingDirectory(folder);
  // The function is defined ahead of the command and takes the place of the real curl. Of its
  // arguments $1 is -X, $2 is POST and $3 is the address once the shell has removed the quoting;
  // printf '%s' writes it unchanged, with no line break added.
  sh.start(QStringLiteral("/bin/sh"),
           {QStringLiteral("-c"), QStringLiteral("curl() { printf '%s' \"$3\" > url.txt; }\n") + command});
  if (!sh.waitForFinished(10'000)) return QStringLiteral("<shell hung>");
  QFile url(QDir(folder).filePath(QStringLiteral("url.txt")));
  return url.open(QIODevice::ReadOnly) ? QString::fromUtf8(url.readAll()) : QStringLiteral("<curl not called>");
}

TEST_F(WebhooksTest, AHostileAddressNeverBecomesACommandThatRunsMoreThanCurl) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // This file appears only if a touch inside one of the addresses is run.
  const QString marker = folder.filePath(QStringLiteral("pwned"));
  // Quotes, semicolons and $IFS survive a strict URL parse; a line break does not.
  const QString quoted = QStringLiteral("https://h.example/x';touch$IFS") + marker + QStringLiteral(";echo$IFS'");
  // Pasted into a shell outside quotes, the line break would end the curl line and make touch a
  // command of its own.
  const QString broken = QStringLiteral("https://h.example/a\ntouch ") + marker;
  Json items = Json::array();
  items.push_back(Json{{"id", "q"}, {"url", quoted.toStdString()}});
  items.push_back(Json{{"id", "n"}, {"url", broken.toStdString()}});
  Json body = {{"code", 0}, {"msg", "ok"}, {"data", {{"items", items}}}};
  // Both pages get the same two items, the dialog through the session's route and the integrations
  // page through the route for all webhooks.
  answer("/api/sessions/" + session + "/webhooks", QByteArray::fromStdString(body.dump()));
  answer("/api/webhooks", QByteArray::fromStdString(body.dump()));

  auto* dialog = new ChatWebhooksDialogController(session, client(), deps());
  QCoro::waitFor(dialog->reload());
  ASSERT_EQ(dialog->rowCount(), 2);
  dialog->copyHelp("q");
  ASSERT_EQ(copied.size(), 1);
  // The address must leave the shell exactly as it went in, with its quotes and $IFS. Together
  // with the missing marker this shows that it stayed a single argument.
  EXPECT_EQ(runCopiedCurl(copied[0], folder.path()), quoted);
  EXPECT_FALSE(QFile::exists(marker));

  // An address with a line break is copied nowhere, in neither page, and said so.
  toasts.clear();
  dialog->copyHelp("n");
  QCoro::waitFor(dialog->showHelpDialog("n"));
  WebhookIntegrationsController all(client(), deps());
  QCoro::waitFor(all.reload());
  ASSERT_EQ(all.rowCount(), 2);
  all.copy("n");
  // Still the one entry from q: the three attempts with n added nothing.
  EXPECT_EQ(copied.size(), 1);
  EXPECT_TRUE(shown.isEmpty());
  // One refusal each from copyHelp, showHelpDialog and the integrations page's copy.
  ASSERT_EQ(toasts.size(), 3);
  for (const auto& toast : toasts) EXPECT_EQ(toast, qMakePair(i18n("chat_webhook_url_refused"), true));
  all.copy("q");
  ASSERT_EQ(copied.size(), 2);
  EXPECT_EQ(runCopiedCurl(copied[1], folder.path()), quoted);
  EXPECT_FALSE(QFile::exists(marker));
  dialog->dialogClosed();
}

TEST_F(WebhooksTest, IdsAreEncodedCodesMustBeZeroAndAStalledServerEndsIn10Seconds) {
  std::unique_ptr<SessionWebhooksClient> hooks = client();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
  // A list that fails has no value in first and the server's message in second. The count by path
  // shows that ? and # arrived as part of the id.
  const auto listed = QCoro::waitFor(hooks->listOfSession("s?1#2", now));
  EXPECT_FALSE(listed.first.has_value());
  EXPECT_EQ(server->callCount("/api/sessions/s?1#2/webhooks"), 1);
  EXPECT_EQ(listed.second, QStringLiteral("not a member of this session"));

  EXPECT_FALSE(QCoro::waitFor(hooks->remove("wh?x/1", "gone")).ok);
  EXPECT_EQ(server->callCount("/api/webhooks/wh?x/1"), 1);
  EXPECT_FALSE(QCoro::waitFor(hooks->remove("  ", "gone")).ok);

  answer("/api/webhooks", R"({"msg":"ok","data":{"items":[]}})");
  const auto noCode = QCoro::waitFor(hooks->listAll());
  EXPECT_FALSE(noCode.first.has_value());
  // Of the three replies only the one with the number 0 passes: neither a missing code nor the
  // string "0" does.
  answer("/api/webhooks", R"({"code":"0","msg":"ok","data":{"items":[]}})");
  EXPECT_FALSE(QCoro::waitFor(hooks->listAll()).first.has_value());
  answer("/api/webhooks", R"({"code":0,"msg":"ok","data":{"items":[{"id":"w","session_type":1}]}})");
  const auto ok = QCoro::waitFor(hooks->listAll());
  ASSERT_TRUE(ok.first.has_value());
  EXPECT_EQ(ok.first->size(), 1u);
  // The fixed replies are dropped, so the create below is met by the stall and not by an override.
  server->clearRouteOverrides();

  EXPECT_EQ(hooks->httpClient()->options().receiveTimeoutMs, SessionWebhooksClient::kTimeoutMs);
  EXPECT_EQ(hooks->httpClient()->options().connectTimeoutMs, SessionWebhooksClient::kTimeoutMs);
  server->stallRoute("/api/webhooks");
  bool done = false;
  WebhookOutcome outcome;
  // A named closure: the coroutine reads its captures through it after resuming.
  const auto taskBody = [&]() -> QCoro::Task<> {
    outcome = co_await hooks->create(session, std::nullopt);
    done = true;
  };
  // The task starts at once and runs until it waits for the reply; it is not awaited here, so the
  // test can move the clock meanwhile.
  auto task = taskBody();
  // The request must have reached the server before the clock moves, so that the advance counts
  // against a time-out already running.
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  clock.advance(9'000);
  // The real 50 ms give the event loop a chance to deliver a time-out that came too early. After
  // 9000 ms there must be none; the next 1500 make 10500, past the limit of 10 seconds.
  QTest::qWait(50);
  EXPECT_FALSE(done);
  clock.advance(1'500);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_FALSE(outcome.ok);
  // The stalled server sent no message, so the outcome carries the client's own text.
  EXPECT_EQ(outcome.message, i18n("chat_webhook_create_failed"));
}

}  // namespace
}  // namespace nolu
