// Agent notification preferences: how they are read and written, the page's
// rows and switches, and the gate the desktop notifications ask.
#include "settings/SettingsTestSupport.h"
#include "settings/notifications/NotificationGate.h"
#include "settings/notifications/NotificationPrefsService.h"
#include "settings/notifications/NotificationSettingsControllers.h"
#include "support/QtPrinters.h"
#include "support/platform/FakeDesktopServices.h"

#include <QAbstractItemModelTester>

namespace nolu {
namespace {

// Checks notification preferences from their JSON form through the service to the settings page
// and the notification gate, and then the permission watcher by itself. The service holds the list
// that the page and the gate consult, so a test changes it through load or updatePref and then
// asks them. The fixture attaches the service's HTTP client but loads nothing; a test awaits the
// load before it relies on an entry. Route overrides supply refusals and odd replies until they
// are replaced or cleared.
TEST(NotificationPrefTest, PreferencesAreReadLenientlyAndWrittenWithTheirThreeKeys) {
  const struct {
    const char* json;
    const char* key;
    bool enabled;
    QStringList channels;
  } cases[] = {
      {R"({"event_key":"task_failed","enabled":true,"channels":["push"," mail "]})",
       "task_failed",
       true,
       {"push", "mail"}},
      {R"({"event_key":"x","enabled":"true","channels":[]})", "x", false, {"push"}},
      {R"({"event_key":"x","enabled":1,"channels":["  ",null]})", "x", false, {"push"}},
      {R"({"event_key":" y ","channels":"push"})", " y ", false, {"push"}},
      {R"({"enabled":true})", "", true, {"push"}},
  };
  // Only the JSON value true enables: the string "true" and the number 1 are read as off. Channels
  // are trimmed and blank or null ones dropped; a list left empty, or a value that is no list,
  // becomes push. The event key is not trimmed, so " y " keeps its spaces.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const NotificationPref p = NotificationPref::fromJson(Json::parse(c.json));
    EXPECT_EQ(p.eventKey, QString::fromLatin1(c.key));
    EXPECT_EQ(p.enabled, c.enabled);
    EXPECT_EQ(p.channels, c.channels);
  }
  const NotificationPref p{"agent_online", true, {"push"}};
  // Compared as text, so the order of the keys is checked along with the values.
  EXPECT_EQ(p.toMap().dump(), R"({"event_key":"agent_online","enabled":true,"channels":["push"]})");
  // Both slashes at the end of the base go before the path is added, so the result has a single
  // one there.
  EXPECT_EQ(notificationCallbackUrl("http://h/v1//"), QStringLiteral("http://h/v1/notify-callback"));
}

class NotificationPrefsServiceTest : public test::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    service = std::make_unique<NotificationPrefsService>(clock);
    attach(service->httpClient());
  }
  std::unique_ptr<NotificationPrefsService> service;
};

TEST_F(NotificationPrefsServiceTest, AChangeIsKeptOnlyOnceTheServerTookItAndApprovalsStayOn) {
  QCoro::waitFor(service->load());
  ASSERT_EQ(service->prefs().size(), 7u);
  EXPECT_TRUE(QCoro::waitFor(service->updatePref("task_failed", false)));
  EXPECT_FALSE(service->find("task_failed")->enabled);
  // Read straight from the server's own list, where task_failed is at index 3: the change arrived
  // there as well as in the service.
  EXPECT_FALSE(api().notificationPrefsOf(userId())[3]["enabled"].get<bool>());
  // Approval requests cannot be switched off: sent enabled.
  EXPECT_TRUE(QCoro::waitFor(service->updatePref("approval_requested", false)));
  // The caller asked for false and true went out; the call still reports success, because the
  // server took what was sent.
  EXPECT_EQ(Json::parse(server->lastRequest("/notification-prefs").body.toStdString())["prefs"][0]["enabled"], true);
  EXPECT_TRUE(service->find("approval_requested")->enabled);

  answer("/notification-prefs", R"({"code":500,"msg":"down"})", 500);
  EXPECT_FALSE(QCoro::waitFor(service->updatePref("task_completed", false)));
  // The refused change leaves the kind on, as it was before the call.
  EXPECT_TRUE(service->find("task_completed")->enabled);
  const int calls = server->callCount("/notification-prefs");
  // An unknown kind fails without the server: the call count stays the same.
  EXPECT_FALSE(QCoro::waitFor(service->updatePref("no_such_event", false)));
  EXPECT_EQ(server->callCount("/notification-prefs"), calls);
}

TEST_F(NotificationPrefsServiceTest, LoadsReplaceTheListOnlyOnAcceptedReplies) {
  QCoro::waitFor(service->load());
  ASSERT_FALSE(service->prefs().empty());
  // The code 1 makes this a refusal, so its empty list does not wipe the seven entries already
  // loaded.
  answer("/notification-prefs", R"({"code":1,"msg":"no","data":[]})");
  QCoro::waitFor(service->load());
  EXPECT_EQ(service->prefs().size(), 7u);
  // With code 0 the reply replaces the list: null and {} leave it empty, and of the array's three
  // items 1 and "x" are skipped and the object is kept, which gives 1.
  for (const char* data : {"null", "{}", R"([1,"x",{"event_key":"agent_online","enabled":false}])"}) {
    SCOPED_TRACE(data);
    answer("/notification-prefs", QByteArray(R"({"code":0,"msg":"ok","data":)") + data + "}");
    QCoro::waitFor(service->load());
    EXPECT_EQ(service->prefs().size(), QByteArray(data).startsWith("[") ? 1u : 0u);
  }
}

TEST_F(NotificationPrefsServiceTest, ThePageShowsKnownKindsInItsOrderAndSwitchesFollowTheList) {
  // Set in the server's own store, out of the page's order and with an unknown kind: mystery gets
  // no row, and approval_requested comes before task_failed.
  api().notificationPrefsOf(userId()) = Json::parse(
      R"([{"event_key":"task_failed","enabled":true},{"event_key":"mystery","enabled":true},
          {"event_key":"approval_requested","enabled":false}])");
  bool signedIn = true;
  QStringList toasts;
  AgentNotificationSettingsController::Deps deps{*service, [&] { return signedIn; },
                                                 [&](const QString& t, bool) { toasts << t; }};
  AgentNotificationSettingsController page(std::move(deps));
  // Watches the model through the changes below and reports row changes whose signals do not fit
  // them.
  QAbstractItemModelTester tester(&page);
  page.onReady();
  // onReady starts the load without being awaited, so the test waits for the rows to appear.
  ASSERT_TRUE(waitFor([&] { return page.rowCount() == 2; }));
  auto row = [&](int i, int role) { return page.data(page.index(i), role); };
  EXPECT_EQ(row(0, AgentNotificationSettingsController::EventKeyRole).toString(), QStringLiteral("approval_requested"));
  // The stored value is false, yet the row shows on and is locked, because approval requests
  // cannot be switched off.
  EXPECT_TRUE(row(0, AgentNotificationSettingsController::EnabledRole).toBool());
  EXPECT_TRUE(row(0, AgentNotificationSettingsController::LockedRole).toBool());
  EXPECT_EQ(row(1, AgentNotificationSettingsController::EventKeyRole).toString(), QStringLiteral("task_failed"));

  answer("/notification-prefs", R"({"code":500,"msg":"down"})", 500);
  EXPECT_FALSE(QCoro::waitFor(page.runSetEnabled("task_failed", false)));
  EXPECT_TRUE(row(1, AgentNotificationSettingsController::EnabledRole).toBool());
  EXPECT_EQ(toasts, QStringList{i18n("agent_notif_save_failed")});
  server->clearRouteOverrides();
  EXPECT_TRUE(QCoro::waitFor(page.runSetEnabled("task_failed", false)));
  EXPECT_FALSE(row(1, AgentNotificationSettingsController::EnabledRole).toBool());

  // Signed out, the page empties the list.
  signedIn = false;
  page.onReady();
  EXPECT_TRUE(page.isEmpty());
}

TEST_F(NotificationPrefsServiceTest, TheGateSaysNoForMutedChatsAndSwitchedOffKinds) {
  QCoro::waitFor(service->load());
  QSet<QString> muted{"s-muted"};
  // The gate is given the service itself and not a copy of its list, so the later updatePref
  // changes its answers without a new gate.
  NotificationGate gate({[&](const QString& id) { return muted.contains(id); }, *service});
  EXPECT_FALSE(gate.shouldNotifyForSession("s-muted"));
  EXPECT_TRUE(gate.shouldNotifyForSession("s-open"));
  EXPECT_TRUE(gate.shouldNotifyForAgentEvent("task_completed"));
  ASSERT_TRUE(QCoro::waitFor(service->updatePref("task_completed", false)));
  EXPECT_FALSE(gate.shouldNotifyForAgentEvent("task_completed"));
  // Both halves must agree: the chat is not muted, but its kind is off, so the answer is no. With
  // a kind that is on, the same chat gets a yes.
  EXPECT_FALSE(gate.shouldNotify("s-open", "task_completed"));
  EXPECT_TRUE(gate.shouldNotify("s-open", "approval_requested"));
  // A kind missing from the list is let through; only an entry that is switched off holds a
  // notification back.
  EXPECT_TRUE(gate.shouldNotifyForAgentEvent("never_heard_of"));
}

TEST(NotificationPermissionTest, TheStatusIsReadAgainOnResumeAndTheRequestIsOfferedUntilGranted) {
  test::FakePermissions permissions;
  permissions.statuses[Permission::Notifications] = PermissionStatus::NotDetermined;
  QStringList toasts;
  // Stays false, so the attempt to open the system settings reports failure and brings the toast
  // checked below.
  bool opened = false;
  NotificationSettingsDeps deps{
      .permissions = permissions,
      .openSystemSettings = [&]() -> QCoro::Task<bool> { co_return opened; },
      .navigateToRoute = [](const QString&) {},
      .toast = [&](const QString& t, bool) { toasts << t; },
  };
  NotificationPermissionWatcher watcher(std::move(deps));
  EXPECT_TRUE(watcher.loading());
  watcher.onInit();
  EXPECT_FALSE(watcher.loading());
  EXPECT_FALSE(watcher.granted());
  // The tones checked here are 1 for not determined, 0 for granted, and 2 for limited and
  // provisional.
  EXPECT_EQ(watcher.statusTone(), 1);
  // Granted in the system settings meanwhile: the page follows on resume.
  permissions.statuses[Permission::Notifications] = PermissionStatus::Granted;
  watcher.onApplicationResumed();
  EXPECT_TRUE(watcher.granted());
  EXPECT_EQ(watcher.statusTone(), 0);
  QCoro::waitFor(watcher.runOpenSystemSettings());
  EXPECT_EQ(toasts, QStringList{i18n("settings_notification_open_settings_failed")});
  EXPECT_EQ(notificationStatusTone(NotificationPermissionStatus::limited), 2);
  EXPECT_EQ(notificationStatusTone(NotificationPermissionStatus::provisional), 2);
}

}  // namespace
}  // namespace nolu
