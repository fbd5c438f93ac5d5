/*
 * Builds the app's ImService and connects it to sign-in, storage, history, toasts and the agent
 * chats. makeImService fills the callbacks, assembles the service and then attaches what needs its
 * finished features; initImService chooses the endpoint and loads or clears the per-user state.
 * The network step makes the reconnect service separately. Several callbacks look their service up
 * in the Container only when called, so it may be registered later than the ImService.
 */
#include "shell/im/ImServiceSetup.h"
#include "agent_chat/cards/ApprovalBanner.h"

#include "agent_chat/AgentChat.h"
#include "agents/service/AgentService.h"
#include "core/toast/ToastService.h"

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/banner_inapp/InAppNotificationService.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/platform/Connectivity.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "im/MessagingAssembly.h"
#include "im/link/LinkResumeFeed.h"
#include "im/link/NetworkReconnectService.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/text/JsonMessageText.h"

#include <QGuiApplication>

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <memory>

namespace nolu {
namespace {

// The history's REST client: made once, on first use, with the sign-in's base
// URL and auth interceptors. Without a sign-in no history is read.
MessageHistory::ClientProvider historyClientOf(AuthService* auth, Clock& clock) {
  QPointer<AuthService> a(auth);
  // The outer pointer is shared by every copy of the returned provider, so that they all use one
  // client; the inner one stays empty until the first call.
  auto client = std::make_shared<std::unique_ptr<HttpClient>>();
  return [a, client, &clock]() -> HttpClient* {
    // Checked on each call: once the sign-in service is gone, even a client already made is no
    // longer handed out.
    if (!a) return nullptr;
    if (!*client) {
      *client = std::make_unique<HttpClient>(HttpClientOptions{}, nullptr, &clock);
      // Belongs to the creation, so the client is attached to the sign-in service once and not on
      // each read of the history.
      a->attachHttpClient(client->get());
    }
    return client->get();
  };
}

}  // namespace

// A service that exists but is not yet assembled counts as none, so callers need no check of their
// own before using the features.
Messaging* messagingOf(ImService* im) { return im && im->isAssembled() ? &im->features() : nullptr; }

Messaging& neededMessaging(Container& container) {
  Messaging* m = messagingOf(&container.need<ImService>());
  // The dereference below relies on this call not returning.
  if (!m) missingNeighbour("the messaging features", std::source_location::current());
  return *m;
}

QString deviceIdentityId(PreferenceStore* store) {
  static const QString kKey = QStringLiteral("device_identity_id");
  if (store) {
    const QString stored = store->getString(kKey).value_or(QString()).trimmed();
    // A stored value of blanks only falls through and is replaced. One with blanks around it is
    // returned trimmed, while the stored text stays as it is.
    if (!stored.isEmpty()) return stored;
  }
  static QString processId;  // without a store: stable for this process
  // Used only without a store. When a store is passed later, the id made for the process is not
  // carried over; the store's own id is read or a new one made.
  if (!store && !processId.isEmpty()) return processId;
  // The UUID without braces has 36 characters, so with the 8 of the prefix an id is 44 characters
  // long.
  const QString id = QStringLiteral("windows_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (store) {
    store->setString(kKey, id);
  } else {
    processId = id;
  }
  return id;
}

namespace {

// The link's sign-in: the sign-in service while it lives (signed out once
// it is gone).
class AuthServiceSignIn final : public ImSignIn {
 public:
  AuthServiceSignIn(AuthService* auth, PreferenceStore* store) : a_(auth), store_(store) {}

  bool hasAccessTokenValidFor(qint64 marginMs) const override { return a_ && a_->hasAccessTokenValidFor(marginMs); }
  QCoro::Task<TokenRefreshStatus> ensureFreshToken(bool force) override {
    // The copy lives in the coroutine's frame, so the check and the call use the same pointer
    // without going back to this object's member. logout and setTokenExpiry do likewise.
    QPointer<AuthService> a = a_;
    if (!a) co_return TokenRefreshStatus::invalidSession;
    co_return co_await a->ensureFreshToken(force);
  }
  QString accessToken() const override { return a_ ? a_->accessToken().value_or(QString()) : QString(); }
  void handleUnauthorized() override {
    if (a_) a_->handleUnauthorized();
  }
  QCoro::Task<> logout() override {
    QPointer<AuthService> a = a_;
    if (a) co_await a->logout();
  }
  QCoro::Task<> setTokenExpiry(qint64 expiresInSec) override {
    QPointer<AuthService> a = a_;
    if (a) co_await a->setTokenExpiry(expiresInSec);
  }
  QString currentRoute() const override { return a_ ? a_->deps().currentRoute() : QString(); }
  void navigateToLogin() override {
    if (a_) a_->deps().navigateToLogin();
  }
  // The qualification is needed: the bare name would find this member, which takes no argument.
  QString deviceIdentityId() const override { return nolu::deviceIdentityId(store_); }
  QString currentUserId() const override { return a_ ? a_->currentUserId().value_or(QString()) : QString(); }

 private:
  QPointer<AuthService> a_;
  // Unlike a_ this pointer does not turn null by itself, so the store has to outlive this object.
  // Null is allowed and leads to an id for the process only.
  PreferenceStore* store_;
};

}  // namespace

std::unique_ptr<ImService> makeImService(AuthService* auth, PreferenceStore* store, SessionService& sessions,
                                         SessionEventsDeps sessionEvents, AppToolHost& tools) {
  ImServiceDeps options(std::make_shared<AuthServiceSignIn>(auth, store));
  MessagingDeps deps{
      // The agent side is attached below, before the link can start.
      .followUps = agentSideFollowUps(),
      .db = LocalDb::app(),
      .clock = Clock::app(),
      .frames = FrameScheduler::app(),
      .prefs = store,
      .historyClient = historyClientOf(auth, Clock::app()),
      .sessionService = sessions,
      .sessionEvents = std::move(sessionEvents),
      // The markdown core's helpers: streamed texts are remembered by their
      // display text and previewed as plain text.
      .unwrapJsonText = [](const QString& text) { return unwrapJsonMessageText(text); },
      .plainPreview = [](const QString& text) { return markdownPlainPreviewText(Translations::app(), text); },
      .prewarmRenders = [](QStringList texts, int limit) -> QCoro::Task<> {
        // Without a table there is nothing to fill, and the task ends at once.
        if (MarkdownRenderCacheTable* table = appMarkdownRenderCacheTable()) {
          co_await prewarmMarkdownRenderCache(MarkdownRenderCache::app(), *table, std::move(texts), limit);
        }
      },
      .approvalBanner =
          [](const QString& content, const QString& sessionId, const QString& sessionType) {
            // Looked up for each request. A banner service that is not registered is passed on as
            // null rather than demanded here.
            Container& c = Container::app();
            InAppNotificationService* banners =
                c.isRegistered<InAppNotificationService>() ? c.find<InAppNotificationService>() : nullptr;
            showApprovalRequestBanner(content, sessionId, sessionType, banners);
          },
      .agentToast = [](const QString& text) { showToast(text); },
      .network = *sharedNetworkAccessManager(),
      .localInference =
          {
              // The endpoint the user gave a local agent (agents are known by
              // their id, which is the agent's id in the chat).
              .configuredEndpoint =
                  [](const QString& agentId) {
                    // The result is empty when no agent service is registered, when no agent has
                    // this id, and when the matching agent has no endpoint set. The caller cannot
                    // tell these cases apart.
                    Container& c = Container::app();
                    AgentService* agents = c.isRegistered<AgentService>() ? c.find<AgentService>() : nullptr;
                    if (!agents) return QString();
                    for (const AgentModel& a : allAgentsDeduped(*agents)) {
                      if (a.id == agentId) return a.local_endpoint;
                    }
                    return QString();
                  },
              .endpointRefused =
                  [](const QString& endpoint) {
                    // Only the host goes into the message; scheme, port and path of the endpoint
                    // are left out.
                    showToast(Translations::app()
                                  .text(QString::fromLatin1(textKey("local_inference_endpoint_refused")))
                                  .arg(QUrl(endpoint).host()));
                  },
          },
  };
  // Both sets are moved from here, so the steps below have to work on the assembled service and
  // not on `options` or `deps`.
  auto im = assembleImService(std::move(options), std::move(deps));
  // The agent side of the chats lives beside the messaging features.
  LocalInferenceRelay* relay = &im->features().localInference;
  // The relay is part of the service's own features, so the callback that captures it may be used
  // only while the service lives.
  attachAgentChat(
      *im, im->features(),
      AgentChatDeps{
          .toast = [](const QString& text) { showToast(text); },
          .hasLocalInferenceRun = [relay](const QString& sessionId) { return relay->hasActiveRun(sessionId); },
          .storeChanges = LocalDb::app().changes(),
          .tools = tools,
      });
  // The app's resume resumes the link (the network's return is the
  // deferred NetworkReconnectService's).
  auto* feed = new LinkResumeFeed(*im, im->features().sessions.badge(), im.get());
  // The cast gives null when the program runs with a plain QCoreApplication. That has no
  // applicationStateChanged signal, so the feed is then left without it.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::applicationStateChanged, feed, &LinkResumeFeed::onApplicationStateChanged);
  }
  return im;
}

QCoro::Task<> initImService(ImService& im, AuthService* auth) {
  const ProfileKeyValueStore profile = ProfileKeyValueStore::create(Platform::app().get<PreferenceStore>());
  // A stored endpoint of blanks only is treated like a missing one and gives way to the region's
  // built-in endpoint.
  const QString stored = readStoredWsEndpoint(profile).value_or(QString()).trimmed();
  im.setEndpointUrl(stored.isEmpty() ? builtInWsEndpoint(loadStoredRegion(profile)) : stored);
  // The endpoint is set before this check, so a signed-out start has one too. Without a user the
  // per-user state is reset instead of loaded, and a null `auth` is handled the same way.
  if (!auth || !auth->isLoggedIn()) {
    im.resetForSignOut();
    co_return;
  }
  // A signed-in start: the per-user state (cursors, read state, sessions).
  co_await im.reloadForUser();
}

StepFactory networkReconnectStep(Container& c) {
  // Nothing is looked up until the step runs. The container is captured by reference here and
  // again in signedInLink, so it has to outlive both the factory and the service made from it.
  return [&c]() {
    return ensureRegistered<NetworkReconnectService>(
        c, {[&c]() -> std::unique_ptr<NetworkReconnectService> {
              Connectivity* connectivity = Platform::app().get<Connectivity>();
              // A null result is how the missing interface is reported to ensureRegistered.
              if (!connectivity) return nullptr;
              return std::make_unique<NetworkReconnectService>(NetworkReconnectDeps{
                  .connectivity = *connectivity,
                  .clock = Clock::app(),
                  .signedInLink = [&c]() -> ImService* {
                    // Asked again on each call, so a sign-in or sign-out after the service was
                    // made takes effect. Null means that there is no link to resume.
                    AuthService* auth = c.find<AuthService>();
                    if (!auth || !auth->isLoggedIn()) return nullptr;
                    return c.find<ImService>();
                  },
              });
            },
            [](NetworkReconnectService& service) -> QCoro::Task<StepOutcome> {
              service.init();
              co_return StepOutcome::success();
            }});
  };
}

}  // namespace nolu
