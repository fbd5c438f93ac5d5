/*
 * Turns two constant lists of rows, with the generated home routes between them, into the app's
 * route table. build() converts each row through entryOf, which also asks makeRouteBinding for the
 * row's binding object. all() keeps one such table for the process, while build() makes another on
 * every call. A new page normally needs just a new row, plus a binding name that makeRouteBinding
 * knows.
 */
#include "shell/routes/AppRoutes.h"

#include "core/routes/RouteArguments.h"

namespace nolu {
namespace {

using T = RouteTransition;

// Filled by position, so the field order matters: swipeBack and opaque are neighbouring bools and
// would swap without a compile error. The /chat row ends in "250, true, false", which means 250
// ms, swipe back on, not opaque.
struct Row {
  const char* name;
  const char* page;
  const char* binding;  // "" for none
  RouteTransition transition;
  int durationMs;
  bool swipeBack;
  bool opaque;
};

// Short name for the columns below; rows that write a number instead, such as 250 or 160, keep it
// when the default changes.
constexpr int kDefault = AppRoutes::kDefaultDurationMs;

// Rows before and after the six home routes, which are generated.
const Row kHead[] = {
    {"/", "SplashPage", "SplashBinding", T::Default, kDefault, false, true},
    {"/login", "LoginPage", "LoginBinding", T::Default, kDefault, false, true},
    {"/register", "RegisterPage", "RegisterBinding", T::SlideFromRight, kDefault, true, true},
    {"/app-agreement", "AppAgreementPage", "", T::SlideFromRight, kDefault, true, true},
    {"/user-agreement", "UserAgreementPage", "", T::SlideFromRight, kDefault, true, true},
    {"/local-search", "LocalSearchPage", "LocalSearchBinding", T::SlideFromRight, kDefault, true, true},
    {"/reset-password", "ResetPasswordPage", "ResetPasswordBinding", T::SlideFromRight, kDefault, true, true},
    {"/phone-login", "PhoneLoginPage", "PhoneLoginBinding", T::SlideFromRight, kDefault, true, true},
};

// Only /chat and /agent/introduction are not opaque; the latter is also the one row here that
// fades and has no swipe back. Several rows may name the same binding, as the nine /agent/ rows
// do, and makeRouteBinding is then called once for each row.
const Row kTail[] = {
    {"/chat", "ChatPage", "ChatBinding", T::SlideFromRight, 250, true, false},
    {"/change-password", "ChangePasswordPage", "ChangePasswordBinding", T::SlideFromRight, kDefault, true, true},
    {"/account-info", "AccountInfoPage", "AccountInfoBinding", T::SlideFromRight, 250, true, true},
    {"/group-info", "GroupInfoPage", "GroupInfoBinding", T::SlideFromRight, 250, true, true},
    {"/group-invite", "GroupInvitePage", "GroupInviteBinding", T::SlideFromRight, 250, true, true},
    {"/report", "ReportPage", "ReportBinding", T::SlideFromRight, 250, true, true},
    {"/friend-requests", "FriendRequestsPage", "FriendRequestsBinding", T::SlideFromRight, 250, true, true},
    {"/favorites", "FavoritesPage", "FavoritesBinding", T::SlideFromRight, 250, true, true},
    {"/settings", "AccountSettingsPage", "AccountSettingsBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/notifications", "NotificationSettingsPage", "NotificationSettingsBinding", T::SlideFromRight, kDefault,
     true, true},
    {"/settings/agent-notifications", "AgentNotificationSettingsPage", "AgentNotificationsBinding", T::SlideFromRight,
     kDefault, true, true},
    {"/settings/privacy", "PrivacyPage", "SettingsLinksBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/storage", "StoragePage", "StorageBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/devices", "DeviceManagementPage", "DevicesBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/accounts", "AccountSwitchPage", "AccountSwitchBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/help", "HelpSupportPage", "SettingsLinksBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/about", "AboutPage", "SettingsLinksBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/widget-sites", "WidgetSitesPage", "WidgetSitesBinding", T::SlideFromRight, kDefault, true, true},
    {"/settings/webhook-integrations", "WebhookIntegrationsPage", "WebhookIntegrationsBinding", T::SlideFromRight,
     kDefault, true, true},
    {"/agent/create", "AgentCreatePage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/edit", "AgentEditPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/setup", "AgentSetupGuidePage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/quick-setup", "QuickOnboardPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/categories", "AgentCategoriesPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/scopes", "AgentScopesPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/conn-security", "AgentConnectionsPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/context", "AgentContextPage", "AgentPagesBinding", T::SlideFromRight, kDefault, true, true},
    {"/agent/introduction", "AgentIntroductionEditorPage", "AgentPagesBinding", T::Fade, 160, false, false},
    {"/audit/detail", "AuditDetailPage", "AuditDetailBinding", T::SlideFromRight, 250, true, true},
    {"/text-document", "TextDocumentScreen", "TextDocumentBinding", T::SlideFromRight, kDefault, true, true},
};

RouteEntry entryOf(const Row& row) {
  RouteEntry e;
  e.name = QString::fromLatin1(row.name);
  e.page = QString::fromLatin1(row.page);
  e.bindingName = QString::fromLatin1(row.binding);
  // An empty binding name, as in the two agreement rows, leaves the binding null without asking
  // for one. A name that makeRouteBinding does not serve also gives null, but the entry keeps the
  // name, so the two cases can be told apart.
  if (!e.bindingName.isEmpty()) e.binding = makeRouteBinding(e.bindingName);
  e.transition = row.transition;
  e.durationMs = row.durationMs;
  e.swipeBack = row.swipeBack;
  e.opaque = row.opaque;
  return e;
}

}  // namespace

// Adding a name here does two things: build() makes a table entry for it, and the tool host's
// popToHomeRoute accepts it as a place to stop.
const QStringList& AppRoutes::homeRoutes() {
  static const QStringList routes{
      QStringLiteral("/home"),          QStringLiteral("/home/agents"),   QStringLiteral("/home/eggs-pond"),
      QStringLiteral("/home/contacts"), QStringLiteral("/home/settings"), QStringLiteral("/home/system"),
  };
  return routes;
}

// The order is 8 head rows, 6 home routes and 30 tail rows, 44 entries in all, so /home sits at
// index 8 and /chat at index 14.
std::vector<RouteEntry> AppRoutes::build() {
  std::vector<RouteEntry> table;
  for (const Row& row : kHead) table.push_back(entryOf(row));
  for (const QString& name : homeRoutes()) {
    RouteEntry e;
    e.name = name;
    e.page = QStringLiteral("HomeShell");
    e.bindingName = QStringLiteral("HomeBinding");
    e.binding = makeRouteBinding(e.bindingName);  // one per home route
    // The duration and opaque fields are not set here, so home entries take the defaults of
    // RouteEntry and not kDefault.
    e.transition = RouteTransition::Fade;
    e.swipeBack = false;
    table.push_back(std::move(e));
  }
  for (const Row& row : kTail) table.push_back(entryOf(row));
  return table;
}

const std::vector<RouteEntry>& AppRoutes::all() {
  // Initialised once even when first calls come from several threads; the binding objects in it
  // are therefore shared by everyone who uses this table.
  static const std::vector<RouteEntry> table = build();
  return table;
}

// The result belongs to the given table, so keep that table alive while using it; do not pass the
// temporary that build() returns.
const RouteEntry* AppRoutes::find(const std::vector<RouteEntry>& table, const QString& route) {
  return findRouteEntry(table, route);
}

}  // namespace nolu
