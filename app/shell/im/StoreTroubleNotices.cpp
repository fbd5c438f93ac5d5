#include "shell/im/StoreTroubleNotices.h"

#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/store/LocalDb.h"
#include "social/friends/FriendService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>

namespace nolu {
namespace {

constexpr qint64 kTroubleToastEveryMs = 60'000;

// The signed-in user's state made again from the fresh store and the
// server: the IM features forget the old rows and sign in again (their
// post-auth steps sync everything), the friend and agent lists reload.
QCoro::Task<> startAfresh(QPointer<Container> container, QPointer<ImService> im, QString user) {
  if (!im) co_return;
  co_await im->resetAll();
  if (!im) co_return;
  co_await LocalDb::app().switchUserNamespace(user);
  co_await im->reloadForUser();
  if (!im) co_return;
  im->reconnectIfConfigured();
  if (FriendService* friends = container ? container->find<FriendService>() : nullptr) {
    QPointer<FriendService> f(friends);
    f->reset();
    co_await f->loadFriends();
  }
  if (AgentService* agents = container ? container->find<AgentService>() : nullptr) {
    QPointer<AgentService> a(agents);
    a->reset();
    co_await a->loadAgents();
  }
}

}  // namespace

void followStoreTrouble(Container& c, ImService& im, LocalDb& db) {
  QPointer<Container> container(&c);
  QPointer<ImService> service(&im);
  LocalStoreHealth& health = db.health();
  QObject::connect(&health, &LocalStoreHealth::rebuilt, &im,
                   [container, service](const QString& user, const QString& keptAside) {
                     showToast(i18n("store_damaged_rebuilt").arg(QDir::toNativeSeparators(keptAside)), true);
                     // Found while signing in, the sign-in goes on with the
                     // fresh store; found later, the signed-in user starts over.
                     AuthService* auth = container ? container->find<AuthService>() : nullptr;
                     if (auth && auth->currentUserId().value_or(QString()) == user)
                       startAfresh(container, service, user);
                   });
  auto lastToast = std::make_shared<QElapsedTimer>();
  QObject::connect(&health, &LocalStoreHealth::failed, &im, [lastToast](LocalStoreHealth::Trouble trouble) {
    if (trouble == LocalStoreHealth::Trouble::damaged) return;
    if (lastToast->isValid() && lastToast->elapsed() < kTroubleToastEveryMs) return;
    lastToast->start();
    showToast(i18n(trouble == LocalStoreHealth::Trouble::busy ? "store_locked_not_saved" : "store_disk_not_saved"),
              true);
  });
}

}  // namespace nolu
