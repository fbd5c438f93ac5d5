#include "shell/routes/ChatNeighbours.h"

#include "agent_chat/cardviews/CardLinkOpening.h"
#include "auth/AuthService.h"
#include "chat/actions/AgentHostPickers.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/http/TailnetCertificates.h"
#include "core/links/LinkSafety.h"
#include "core/media/MediaCaches.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/UrlLauncher.h"
#include "core/routes/RouteArguments.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/transfer/DialogTransferPrompts.h"
#include "sessions/rest/SessionService.h"
#include "shell/calls/AppChatCalls.h"
#include "shell/calls/CallAssembly.h"
#include "shell/links/AppLinks.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/OpenChatPage.h"

#include <QPointer>

namespace nolu {
namespace {

// The root navigator of the moment (a chat outlives no navigator, but the
// calls come from the event loop).
class RootChatNavigation final : public ChatNavigation {
 public:
  QString currentRoute() const override {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    return nav ? nav->currentRoute() : QString();
  }
  bool canPop() const override {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    return nav && nav->canPop();
  }
  void pop() override {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->pop();
  }
  void resetTo(const QString& route) override {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->resetTo(route);
  }
  bool isHomeTabRoute(const QString& route) const override {
    return AppRoutes::homeRoutes().contains(routePathOf(route));
  }
  void push(const QString& route, const QVariantMap& arguments, const QVariantMap& query) override {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->push(route, arguments, query);
  }
  void openChat(const QString& sessionId, const QString& title, const QString& type) override {
    openChatPage(sessionId, title, type);
  }
};

class AuthChatAccount final : public ChatAccount {
 public:
  explicit AuthChatAccount(AuthService& auth) : auth_(&auth) {}
  bool isSignedIn() const override { return auth_ && auth_->isLoggedIn(); }
  ChatSelfProfile self() const override {
    ChatSelfProfile p;
    if (!auth_ || !auth_->currentUser()) return p;
    const UserProfile& u = *auth_->currentUser();
    p.id = u.id;
    p.nickname = u.nickname;
    p.username = u.username;
    p.avatarUrl = u.avatarUrlText();
    return p;
  }
  QString apiBaseUrl() const override { return auth_ ? auth_->apiBaseUrl() : QString(); }

 private:
  QPointer<AuthService> auth_;
};

// Every link goes through the one link check, looked up at each click, so a
// chat opened before the deferred start made it still uses it once it is.
class AppChatLinks final : public ChatLinks {
 public:
  explicit AppChatLinks(Container& container) : container_(container) {}
  QCoro::Task<bool> openExternalLink(QUrl url) override {
    QCoro::Task<ExternalLinkOutcome> opening =
        openExternalLinkOutcome(appExternalLinkDeps(container_), url.toString(QUrl::FullyEncoded));
    // A link the user chose not to open is no failure to report.
    co_return (co_await opening) != ExternalLinkOutcome::failed;
  }
  QCoro::Task<bool> openCardUrl(QString url) override {
    return nolu::openCardUrl(appExternalLinkDeps(container_), std::move(url));
  }

 private:
  Container& container_;
};

}  // namespace

ChatNeighbours::ChatNeighbours(Container& container)
    : navigation_(std::make_unique<RootChatNavigation>()),
      account_(std::make_unique<AuthChatAccount>(container.need<AuthService>())),
      links_(std::make_unique<AppChatLinks>(container)) {
  // Without the call subsystem (no IM link to call over) a call says so.
  if (CallAssembly* calls = callAssemblyOf(container)) {
    auto real = std::make_unique<AppChatCalls>(*calls);
    testCalls_ = real.get();
    calls_ = std::move(real);
  } else {
    auto none = std::make_unique<CallsNotAvailableYet>();
    testCalls_ = none.get();
    calls_ = std::move(none);
  }
  // The hosts' file servers are trusted through the tailnet's local CA as
  // the user installed it.
  tailnet_ = TailnetCertificateRule::forProgram();
  fileServer_ = std::make_unique<FileServerClient>(tailnet_, Clock::app());
  // Their media reaches the players and the media caches through the
  // loopback proxy, under the same rule.
  mediaProxy_ = std::make_unique<LocalTailnetMediaProxy>(tailnet_);
  MediaCaches::app().setFetchRoute(mediaProxy_.get());
  transferPrompts_ =
      std::make_unique<DialogTransferPrompts>(Platform::app().need<FileDialogs>(), Platform::app().need<UrlLauncher>(),
                                              [](const QString& text, bool error) { showToast(text, error); });
  remoteFiles_ = std::make_unique<AgentHostPickers>(AgentHostPickersDeps{
      .im = container.need<ImService>(),
      .sessions = container.need<SessionService>(),
      .server = *fileServer_,
      .prompts = *transferPrompts_,
      .preferences = Maybe<PreferenceStore>::fromPointer(Platform::app().get<PreferenceStore>()),
      .clock = Clock::app(),
  });
}

ChatNeighbours::~ChatNeighbours() {
  if (MediaCaches::app().fetchRoute() == mediaProxy_.get()) MediaCaches::app().setFetchRoute(nullptr);
}

ChatNeighbours& ChatNeighbours::of(Container& container) {
  if (ChatNeighbours* found = container.find<ChatNeighbours>()) return *found;
  return *container.put(std::make_unique<ChatNeighbours>(container), {QString(), true});
}

}  // namespace nolu
