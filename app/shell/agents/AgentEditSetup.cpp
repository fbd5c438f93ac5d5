/*
 * Builds the controller of the agent edit page and gives agent pages a common way to close and to
 * ask for confirmation. makeAgentEditController turns the container's services into the callbacks
 * of AgentEditDeps, so the controller does not look them up itself. Services can vanish while a
 * coroutine waits, so they are held by QPointer or looked up at the time of use. The container is
 * captured by address and must outlive the controller.
 */
#include "shell/agents/AgentEditSetup.h"

#include "agents/edit/AgentEditController.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/links/LinkSafety.h"
#include "core/media/MediaCaches.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/Platform.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/toast/ToastService.h"
#include "media/avatar/AvatarCropperService.h"
#include "shell/calls/CallAssembly.h"
#include "shell/links/AppLinks.h"
#include "shell/routes/AppPageHost.h"
#include "shell/routes/ChatNeighbours.h"
#include "social/friends/FriendService.h"

#include <QPointer>
#include <QTimer>

namespace nolu {

void closeAgentPage(QVariant result) {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  if (!nav) return;
  // The pop waits for the next turn of the event loop, so the page is not taken down inside the
  // call that asked for it. With nav as the context object, the timer does nothing if the
  // navigator is destroyed first.
  QTimer::singleShot(0, nav, [nav, result] { nav->pop(result); });
}

QCoro::Task<bool> confirmOnAgentPage(QString title, QString message, QString confirmLabel) {
  // The message goes first and the title second, unlike in this function's own parameters.
  return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel), true);
}

std::unique_ptr<AgentEditController> makeAgentEditController(Container& container, const QVariant& arguments) {
  Container* c = &container;
  QPointer<AgentCategoryService> categories(&container.need<AgentCategoryService>());
  QPointer<FeatureFlagService> flags(&container.need<FeatureFlagService>());
  AgentEditDeps deps{
      .service = container.need<AgentService>(),
      .clock = Clock::app(),
      .texts = Translations::app(),
      .arguments = arguments,
      .host = AppPageHost::of(container),
      .categories = [categories] { return categories ? categories->categories() : QList<AgentCategory>(); },
      .refreshCategories = [categories]() -> QCoro::Task<> {
        if (categories) co_await categories->refreshCategories();
      },
      .isFeatureOn = [flags](const QString& flag) { return flags && flags->isEnabled(flag); },
      .loadFriendNames = [c]() -> QCoro::Task<QList<QPair<QString, QString>>> {
        QPointer<FriendService> friends(c->find<FriendService>());
        QList<QPair<QString, QString>> out;
        if (!friends) co_return out;
        co_await friends->loadFriends();
        // Tested again because the service may have been destroyed during the load; the caller
        // then gets an empty list.
        if (!friends) co_return out;
        for (const Friend& f : friends->friends()) {
          const QString id = f.userId.trimmed();
          QString name;
          // The first name that is not blank wins, in the order remark, nickname, username. A
          // remark of "  ", a nickname of "Ann " and a username of "ann7" give "Ann".
          for (const QString& candidate : {f.remarkName, f.nickname, f.username}) {
            if (name.isEmpty()) name = candidate.trimmed();
          }
          // A friend without an id or without any usable name is left out.
          if (!id.isEmpty() && !name.isEmpty()) out.append({id, name});
        }
        co_return out;
      },
      .pickAvatar = [c]() -> QCoro::Task<std::optional<QPair<QByteArray, QString>>> {
        const std::optional<int> source = co_await showAvatarSourcePicker();
        if (!source) co_return std::nullopt;
        FileDialogs* dialogs = Platform::app().get<FileDialogs>();
        if (!dialogs) co_return std::nullopt;
        // Source 1 opens the camera and any other value the gallery.
        const std::optional<QString> path =
            co_await dialogs->pickImage(*source == 1 ? ImagePickSource::Camera : ImagePickSource::Gallery);
        if (!path) co_return std::nullopt;
        QPointer<AvatarCropperService> cropper(c->find<AvatarCropperService>());
        if (!cropper) co_return std::nullopt;
        const AvatarCropOutcome out = co_await cropper->pickImageWithCrop(*path);
        // Only a failed crop is announced; other outcomes without a picture end quietly. The toast
        // does not end the coroutine, the check after it does.
        if (out.kind == AvatarCropOutcome::Kind::failed)
          showToast(Translations::app().text(QStringLiteral("profile_avatar_crop_failed")), true);
        if (!out.cropped() || out.png.isEmpty()) co_return std::nullopt;
        // The bytes come from the cropper, but the file name is still derived from the path that
        // was picked.
        co_return QPair<QByteArray, QString>(out.png, AvatarCropperService::fileNameOfPath(*path));
      },
      // A call with the voice agent, or a notice where calls cannot be made.
      .testCalls = ChatNeighbours::of(container).testCalls(),
      .forgetImages =
          [c](const QStringList& urls) {
            // The user is looked up when the images are forgotten, since the cache is kept per
            // user. With nobody signed in, nothing is removed.
            AuthService* auth = c->find<AuthService>();
            const QString user = auth ? auth->currentUserId().value_or(QString()) : QString();
            if (user.isEmpty()) return;
            MediaDiskCache& cache = MediaCaches::app().userImageCache(user);
            for (const QString& url : urls) cache.remove(url);
          },
  };
  return std::make_unique<AgentEditController>(std::move(deps));
}

}  // namespace nolu
