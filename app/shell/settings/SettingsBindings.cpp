/*
 * Connects the settings pages to the services of the app. A binding name is turned into a
 * RouteBinding; when its route is set up, dependencies() gathers callbacks into a deps struct,
 * gives the scope a controller built on them and exposes it under the name the page reads. The me
 * tab's controller and the account deletion dialog are wired the same way from their own
 * functions. Many callbacks look a service up when they run, or hold it in a QPointer, because it
 * may be absent or gone by then. Captured container references need the container to outlive the
 * controllers.
 */
#include "shell/settings/SettingsBindings.h"

#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/desktop/AppUpdateService.h"
#include "core/dialogs/DialogService.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/links/LinkSafety.h"
#include "core/media/MediaCaches.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/oss/OssService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/MediaCapture.h"
#include "core/platform/Permissions.h"
#include "core/platform/Platform.h"
#include "core/platform/UrlLauncher.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/prefs/ThemePreferenceService.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/store/LocalDb.h"
#include "media/avatar/AvatarCropperService.h"
#include "sessions/rest/SessionService.h"
#include "settings/about/SettingsLinksController.h"
#include "settings/account/AccountDeletion.h"
#include "settings/account/AccountSettingsController.h"
#include "settings/account/ChatBackgroundUpload.h"
#include "settings/devices/DeviceSessions.h"
#include "settings/language/AppLanguage.h"
#include "settings/me/MeTabController.h"
#include "settings/notifications/NotificationPrefsService.h"
#include "settings/notifications/NotificationSettingsControllers.h"
#include "settings/storage/StoragePageController.h"
#include "settings/user/UserSettingsService.h"
#include "settings/webhooks/WebhookControllers.h"
#include "settings/widgets/WidgetSitesControllers.h"
#include "shell/audit/AuditSkillsBindings.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/links/AppLinks.h"
#include "shell/login/SignInBindings.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/settings/SettingsServices.h"
#include "shell/social/SocialSetup.h"
#include "shell/webhooks/ChatWebhooksDialogs.h"
#include "social/friends/FriendService.h"

#include <QGuiApplication>
#include <QPointer>

namespace nolu {
namespace {

// Empty when there is no root navigator, so callers need no null check of their own.
QString currentRoute() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav ? nav->currentRoute() : QString();
}

void toast(const QString& text, bool error) { showPageToast(text, error); }

// An empty map is sent as an invalid QVariant, so the page sees no arguments at all instead of a
// map without entries.
void goTo(const QString& route, const QVariantMap& arguments) {
  // The page's result is not waited for.
  navigateToRoute(route, arguments.isEmpty() ? QVariant() : QVariant(arguments));
}

// A platform without file dialogs gives nullopt, so a caller has to treat a missing result as "no
// image" whatever the cause.
QCoro::Task<std::optional<QString>> pickImage(bool fromCamera) {
  FileDialogs* dialogs = Platform::app().get<FileDialogs>();
  if (!dialogs) co_return std::nullopt;
  co_return co_await dialogs->pickImage(fromCamera ? ImagePickSource::Camera : ImagePickSource::Gallery);
}

// The user's cached pictures, then the tables of the user's database: what an
// account deletion removes on this device.
AccountLocalCleanup localCleanup() {
  // The owner of the picture cache is asked from LocalDb, so this comes first, while the tables
  // are still there.
  return []() -> QCoro::Task<LocalCleanupReport> {
    LocalCleanupReport report;
    const std::optional<QString> user = co_await LocalDb::app().activeUserId();
    if (user && !user->isEmpty()) MediaCaches::app().removeUserImageCache(*user);
    // Set even when no active user was found, since there is then no user cache to remove. The
    // report's error can come from the table drop alone.
    report.imagesCleared = true;
    const DbResult<Done> dropped = co_await LocalDb::app().dropAllTables();
    report.tablesDropped = !dropped.failed();
    if (dropped.failed()) report.error = dropped.error();
    co_return report;
  };
}

// After the local data is cleared: the friend and agent lists are emptied
// and loaded again from the server. Coroutines over their own arguments, so
// nothing they read lives in a closure.
QCoro::Task<> reloadFriendsOf(QPointer<FriendService> friends) {
  if (!friends) co_return;
  // The lists are emptied before the load, so entries of the cleared state do not stay visible
  // while the server is asked.
  friends->reset();
  co_await friends->loadFriends();
  // Checked a second time because the service may have been destroyed while the first load was
  // suspended. The QPointer is null in that case and the requests are not loaded.
  if (friends) co_await friends->loadFriendRequests();
}

// Same order as for the friends, reset before load. Nothing follows the one co_await, so a single
// check is enough.
QCoro::Task<> reloadAgentsOf(QPointer<AgentService> agents) {
  if (!agents) co_return;
  agents->reset();
  co_await agents->loadAgents();
}

// Builds two objects that work on the same services: the chat section and the page's controller,
// which takes ownership of the section.
class AccountSettingsBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container& c = scope.container();
    // need() yields a reference, so the service has to be registered before this page opens. The
    // QPointer beside it is for the upload, which may run much later.
    ChatBackgroundService& background = c.need<ChatBackgroundService>();
    QPointer<ChatBackgroundService> backgroundService(&background);
    // The confirm callback swaps its arguments: the section passes title and then message, while
    // showConfirmDialog takes the message first.
    ChatSettingsDeps section{
        .settings = userSettingsService(c),
        .agents = settingsAgentSource(c),
        .flags = c.need<FeatureFlagService>(),
        .fontSize = c.need<ChatFontSizeService>(),
        .background = background,
        .uploadBackground = [backgroundService, &c]() -> QCoro::Task<ChatBackgroundUploadResult> {
          // With the background service already destroyed, the upload ends as failed before any
          // picker is shown.
          if (!backgroundService) co_return ChatBackgroundUploadResult::failed;
          // The picture comes from the gallery, as pickImage(false) selects. The OssService is
          // looked up when the upload asks for it, so it may be registered after the page was
          // opened, and the lookup may give null.
          ChatBackgroundUploadDeps deps{
              .pickImage = [] { return pickImage(false); },
              .oss = [&c] { return c.find<OssService>(); },
          };
          co_return co_await pickAndUploadBackgroundImage(*backgroundService, Clock::app(), std::move(deps));
        },
        .toast = &toast,
        .confirm = [](QString title,
                      QString message) { return showConfirmDialog(std::move(message), std::move(title)); },
    };
    // The switcher belongs to the container, so the raw pointer may be captured as long as the
    // container keeps it.
    AppLocaleSwitcher* switcher = &appLocaleSwitcher(c);
    AccountSettingsDeps deps{
        .auth = c.need<AuthService>(),
        .theme = c.need<ThemePreferenceService>(),
        .settings = section.settings,
        .background = background,
        .agents = section.agents,
        .applyAppLocale = [switcher](SupportedLocale locale) { return switcher->applyAppLocale(std::move(locale)); },
        .navigateToRoute = &goTo,
        .openSkillLibrary = Callback<void()>([&c] { openSkillLibrary(c); }),
        .toast = &toast,
    };
    // Moved as late as this because the deps above still read settings and agents from section.
    auto sectionObject = std::make_unique<ChatSettingsSection>(std::move(section));
    // The scope receives the controller first and exposes it by type afterwards. The other
    // bindings follow the same order.
    scope.now(
        std::make_unique<AccountSettingsController>(Translations::app(), std::move(deps), std::move(sectionObject)));
    scope.expose<AccountSettingsController>(QStringLiteral("accountSettings"));
  }
};

class NotificationSettingsBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    // Captured as a pointer by value, since the callbacks run after this function has returned and
    // its locals are gone.
    Permissions* permissions = &Platform::app().need<Permissions>();
    NotificationSettingsDeps deps{
        .permissions = *permissions,
        .openSystemSettings = [permissions]() -> QCoro::Task<bool> {
          co_return co_await permissions->openSettings(Permission::Notifications);
        },
        .navigateToRoute = [](const QString& route) { goTo(route, {}); },
        .toast = &toast,
    };
    // The scope owns the watcher; the returned pointer is kept just to connect it below.
    NotificationPermissionWatcher* watcher = scope.now(std::make_unique<NotificationPermissionWatcher>(deps));
    // Back from the system settings: the status is read again.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      // The watcher is also the context object, so Qt drops the connection when the watcher is
      // destroyed and the captured pointer cannot dangle. Without a QGuiApplication the cast gives
      // null and nothing is connected.
      QObject::connect(app, &QGuiApplication::applicationStateChanged, watcher, [watcher](Qt::ApplicationState s) {
        // Going to the system settings and back may pass through Inactive and then Active; the
        // read happens on Active, when the user's choice has been made.
        if (s == Qt::ApplicationActive) watcher->onApplicationResumed();
      });
    }
    scope.expose<NotificationPermissionWatcher>(QStringLiteral("notificationWatcher"));
  }
};

class AgentNotificationsBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container& c = scope.container();
    QPointer<AuthService> auth(c.find<AuthService>());
    // Signed in means a user id that is not blank. No AuthService, no id and an id of spaces such
    // as "  " all count as signed out. The id is read at each call, so a later sign-in or sign-out
    // is noticed while the page is open.
    AgentNotificationSettingsController::Deps deps{
        .prefs = notificationPrefsService(c),
        .isSignedIn = [auth] { return auth && !auth->currentUserId().value_or(QString()).trimmed().isEmpty(); },
        .toast = &toast,
    };
    scope.now(std::make_unique<AgentNotificationSettingsController>(std::move(deps)));
    scope.expose<AgentNotificationSettingsController>(QStringLiteral("agentNotifications"));
  }
};

class SettingsLinksBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container& c = scope.container();
    // The desktop updater's interactive check; the page toasts a failure.
    SettingsLinksDeps deps{
        .apiBaseUrl = defaultApiBaseUrl(),
        .openExternalLink = [&c](QString url) -> QCoro::Task<bool> {
          // The link deps are built anew for each link, so they reflect the container as it is at
          // that moment.
          co_return co_await openExternalLink(appExternalLinkDeps(c), std::move(url));
        },
        .checkForUpdates = [&c]() -> QCoro::Task<bool> {
          // Without an update service in the container the check answers false, the same as a
          // check that did not succeed.
          QPointer<AppUpdateService> updates(c.find<AppUpdateService>());
          if (!updates) co_return false;
          co_return co_await updates->checkForUpdates();
        },
        .openAccountDeletion = [&c] { showAccountDeletionDialog(c); },
        .toast = &toast,
    };
    scope.now(std::make_unique<SettingsLinksController>(std::move(deps)));
    scope.expose<SettingsLinksController>(QStringLiteral("settingsLinks"));
  }
};

// Supplies the storage page with the separate steps to measure local data, clear it and load it
// again. Each callback does one step and knows nothing of the others; their order is up to the
// controller.
class StorageBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container& c = scope.container();
    // Auth and IM may be missing, and their callbacks then do nothing or work without a user.
    // Friends and agents are required, but are held in QPointers too, because a reload may outlive
    // them.
    QPointer<AuthService> auth(c.find<AuthService>());
    QPointer<ImService> im(c.find<ImService>());
    QPointer<FriendService> friends(&c.need<FriendService>());
    QPointer<AgentService> agents(&c.need<AgentService>());
    StorageDeps deps{
        .countRows = []() -> QCoro::Task<StorageCounts> {
          // A failed count is not passed on as an error: the caller gets a default StorageCounts.
          // The values are filled by position, in the order sessions, messages, users.
          const DbResult<LocalDbRowCounts> counts = co_await LocalDb::app().countRows();
          StorageCounts out;
          if (counts.hasValue()) out = {counts.value().sessions, counts.value().messages, counts.value().users};
          co_return out;
        },
        .activeUserId = [] { return LocalDb::app().activeUserId(); },
        .cacheFolders =
            [auth] {
              // The user is read at each call. For a signed-in user the list holds that user's
              // image folder and then the chat media folder; when signed out it holds the chat
              // media folder alone.
              const QString user = auth ? auth->currentUserId().value_or(QString()) : QString();
              QStringList folders{MediaCaches::app().chatMediaCache().folder()};
              if (!user.isEmpty()) folders.prepend(MediaCaches::app().userImageCache(user).folder());
              return folders;
            },
        .clearUserImageCache = [](const QString& user) { MediaCaches::app().removeUserImageCache(user); },
        .dropLocalTables = []() -> QCoro::Task<std::optional<QString>> {
          // The result is inverted here: nullopt means the tables were dropped, a string is the
          // reason they were not.
          const DbResult<Done> dropped = co_await LocalDb::app().dropAllTables();
          if (dropped.failed()) co_return dropped.error();
          co_return std::nullopt;
        },
        .resetIm = [im]() -> QCoro::Task<> {
          // With no IM service the step completes at once, so the controller can await it in
          // either case.
          if (im) co_await im->resetAll();
        },
        .switchNamespace = [](QString user) -> QCoro::Task<> {
          co_await LocalDb::app().switchUserNamespace(std::move(user));
        },
        .reloadIm = [im]() -> QCoro::Task<> {
          if (im) co_await im->reloadForUser();
        },
        .reconnectIm =
            [im] {
              // Unlike the two IM steps above, this one is not awaited: the caller goes on without
              // knowing whether a connection came up.
              if (im) im->reconnectIfConfigured();
            },
        .reloadFriends = [friends] { return reloadFriendsOf(friends); },
        .reloadAgents = [agents] { return reloadAgentsOf(agents); },
        .confirm =
            [](QString title, QString message) {
              // The empty third argument is the place of the cancel label; the confirm label is
              // given explicitly.
              return showConfirmDialog(std::move(message), std::move(title), {}, i18n("common_confirm"), true);
            },
        .toast = &toast,
    };
    scope.now(std::make_unique<StoragePageController>(std::move(deps)));
    scope.expose<StoragePageController>(QStringLiteral("storage"));
  }
};

// Shows the signed-in devices through a client that the controller owns and that is built from the
// signed-in page client.
class DevicesBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container& c = scope.container();
    Container* container = &c;
    DeviceManagementDeps deps{
        .confirm = &confirmPageAction,
        .confirmLogout =
            [container] {
              // Logging out is left to the me tab's controller, which has the callbacks for IM and
              // the login page. If none is found, nothing happens.
              if (MeTabController* me = container->find<MeTabController>()) me->confirmLogout();
            },
        .toast = &toast,
    };
    scope.now(std::make_unique<DeviceManagementController>(
        std::make_unique<DeviceSessionsClient>(signedInPageClient(c)), std::move(deps)));
    scope.expose<DeviceManagementController>(QStringLiteral("devices"));
  }
};

// Adds to the shared webhook deps the one thing they take from outside: how a chat is opened from
// its session id, title and type.
WebhookViewDeps webhookViewDeps() {
  return baseWebhookViewDeps([](const QString& sessionId, const QString& title, const QString& type) {
    openChatPage(sessionId, title, type);
  });
}

class WebhookIntegrationsBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    auto controller = std::make_unique<WebhookIntegrationsController>(
        std::make_unique<SessionWebhooksClient>(signedInPageClient(scope.container())), webhookViewDeps());
    // Loading is started while this function still owns the controller. After the move below the
    // local pointer is null and must not be used.
    controller->reload();
    scope.now(std::move(controller));
    scope.expose<WebhookIntegrationsController>(QStringLiteral("webhookIntegrations"));
  }
};

class WidgetSitesBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container* c = &scope.container();
    // The client gets a function instead of an HttpClient, so the SessionService is looked up when
    // a client is needed. It yields null while no SessionService is registered.
    WidgetSitesDeps deps{
        .client = std::make_shared<WidgetSitesClient>([c]() -> HttpClient* {
          SessionService* sessions = c->find<SessionService>();
          return sessions ? sessions->httpClient() : nullptr;
        }),
        .showForm = [](WidgetSiteFormState* form) -> QCoro::Task<bool> {
          const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/WidgetSiteEditDialog.qml"));
          QVariantMap properties;
          // Stored as a plain QObject pointer, the type under which QML can take any QObject. The
          // dialog borrows the form, so the form has to live until the dialog has closed.
          properties.insert(QStringLiteral("form"), QVariant::fromValue<QObject*>(form));
          AppDialogOptions options;
          // A press outside does not close the dialog, so typed input is not lost by a stray
          // click.
          options.barrierDismissible = false;
          const std::optional<QVariant> result = co_await showAppDialog(content, properties, options);
          // True needs both a result and a value that converts to true. A dialog closed without a
          // result and one closed with false both count as not confirmed.
          co_return result && result->toBool();
        },
        .confirm = &confirmPageAction,
        .showSecret = [](QString secret) -> QCoro::Task<> {
          const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/WidgetSecretDialog.qml"));
          QVariantMap properties;
          properties.insert(QStringLiteral("secret"), secret);
          AppDialogOptions options;
          // The secret stays on screen until the dialog itself is closed; a press beside it is not
          // enough. The task finishes at that point, so a caller can wait until the user is done
          // with it.
          options.barrierDismissible = false;
          co_await showAppDialog(content, properties, options);
        },
        .copyText = &copyTextToClipboard,
        .toast = &toast,
    };
    scope.now(std::make_unique<WidgetSitesController>(std::move(deps)));
    scope.expose<WidgetSitesController>(QStringLiteral("widgetSites"));
  }
};

}  // namespace

// Opens the deletion dialog and returns without waiting for it. The state object carries the
// callbacks for the cleanup, for forgetting the sign-in and for leaving to the login page; auth is
// passed as found and may be null.
void showAccountDeletionDialog(Container& c) {
  AccountDeletionDeps deps{
      .auth = c.find<AuthService>(),
      .cleanup = localCleanup(),
      .forgetSignInOf = &forgetRememberedSignInOf,
      .closeDialog = [](int dialogId) { DialogService::instance().close(dialogId, true); },
      .navigateToLogin = [] { navigateToLogin(); },
      .toast = &toast,
  };
  auto* state = new AccountDeletionDialogState(std::move(deps));
  // A coroutine lambda that is called on the spot. The state is passed as an argument and so is
  // copied into the coroutine frame; the closure dies at the end of this statement, so a captured
  // pointer would dangle after the co_await.
  [](AccountDeletionDialogState* owned) -> QCoro::Task<> {
    const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/AccountDeletionDialog.qml"));
    QVariantMap properties;
    properties.insert(QStringLiteral("state"), QVariant::fromValue<QObject*>(owned));
    // The false makes the dialog not dismissible from outside, so it stays until something closes
    // it explicitly. The state is alive for this whole wait.
    co_await showRootDialog(content, properties, false);
    // Deleted from the event loop instead of here, because a method of the state may itself have
    // closed the dialog and still be on the stack.
    owned->deleteLater();
  }(state);
}

void bindMeTab(BindingScope& scope) {
  Container* container = &scope.container();
  scope.lazy<MeTabController>([container]() -> std::unique_ptr<MeTabController> {
    AuthService* auth = container->find<AuthService>();
    // Without an AuthService no controller can be built, as it takes the service by reference; the
    // factory then gives null.
    if (!auth) return nullptr;
    // The cropper's dialog, once the deferred start has made it; the centred
    // square until then.
    QPointer<ImService> im(container->find<ImService>());
    // The IM service is looked up once, when the controller is made. The camera and the cropper
    // are looked up at each use, so they may appear later.
    MeTabDeps deps{
        .pickImage = &pickImage,
        .hasCamera =
            [] {
              // Both a capture service and an available camera are needed; a platform without the
              // service counts as having no camera.
              MediaCapture* capture = Platform::app().get<MediaCapture>();
              return capture && capture->cameraAvailable();
            },
        .cropAvatar = [container](QString path) -> QCoro::Task<AvatarCropResult> {
          QPointer<AvatarCropperService> cropper(container->find<AvatarCropperService>());
          if (!cropper) co_return co_await centreSquareAvatarOffThread(path);
          const AvatarCropOutcome out = co_await cropper->pickImageWithCrop(path);
          if (out.kind == AvatarCropOutcome::Kind::cropped) co_return AvatarCropResult::cropped(out.png);
          if (out.kind == AvatarCropOutcome::Kind::failed) co_return AvatarCropResult::failed();
          // Any outcome other than cropped or failed is taken as a cancellation, so the avatar is
          // left alone without an error.
          co_return AvatarCropResult::cancelled();
        },
        .evictUserImages =
            [](const QString& userId, const QStringList& urls) {
              // Removes just the given URLs and leaves the user's other cached pictures, unlike
              // removeUserImageCache, which the account deletion uses.
              MediaDiskCache& cache = MediaCaches::app().userImageCache(userId);
              for (const QString& url : urls) cache.remove(url);
            },
        .showRootDialog =
            [](QUrl content, QVariantMap properties, bool dismissible) {
              return showRootDialog(std::move(content), std::move(properties), dismissible);
            },
        .closeDialog = [](int dialogId) { DialogService::instance().close(dialogId, true); },
        .confirm =
            [](QString title, QString message, QString cancel, QString confirm) {
              // The controller passes title, message, cancel, confirm; showConfirmDialog wants the
              // message before the title. All four are strings, so a mix-up would compile.
              return showConfirmDialog(std::move(message), std::move(title), std::move(cancel), std::move(confirm),
                                       true);
            },
        .navigateToRoute = &goTo,
        .currentRoute = &currentRoute,
        .navigateToLogin = [] { navigateToLogin(); },
        .holdLeave = &holdLeaveOfShownPage,
        .disconnectIm =
            [im] {
              if (im) im->disconnect();
            },
        .openMyQr =
            [container] {
              showMyQrPage(*container);
              return true;
            },
        .toast = &toast,
    };
    // The controller keeps using auth by reference, so the AuthService must outlive it.
    return std::make_unique<MeTabController>(*auth, Clock::app(), std::move(deps));
  });
}

// Matches the name exactly, including case, and makes a new binding on each call. A name that is
// not listed gives nullptr, which tells the caller that it is not a settings binding; a new
// settings page needs its line here.
std::shared_ptr<RouteBinding> makeSettingsRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("AccountSettingsBinding")) return std::make_shared<AccountSettingsBinding>();
  if (bindingName == QLatin1String("NotificationSettingsBinding"))
    return std::make_shared<NotificationSettingsBinding>();
  if (bindingName == QLatin1String("AgentNotificationsBinding")) return std::make_shared<AgentNotificationsBinding>();
  if (bindingName == QLatin1String("SettingsLinksBinding")) return std::make_shared<SettingsLinksBinding>();
  if (bindingName == QLatin1String("StorageBinding")) return std::make_shared<StorageBinding>();
  if (bindingName == QLatin1String("DevicesBinding")) return std::make_shared<DevicesBinding>();
  if (bindingName == QLatin1String("WebhookIntegrationsBinding")) return std::make_shared<WebhookIntegrationsBinding>();
  if (bindingName == QLatin1String("WidgetSitesBinding")) return std::make_shared<WidgetSitesBinding>();
  return nullptr;
}

}  // namespace nolu
