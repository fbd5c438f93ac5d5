/*
 * Carries out what pages ask of their surroundings by forwarding each request to an app-wide
 * service, so pages need not know those services. Only the link check needs the container the host
 * was made for.
 */
#include "shell/routes/AppPageHost.h"

#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/links/LinkSafety.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Clipboard.h"
#include "core/platform/Platform.h"
#include "core/toast/ToastService.h"
#include "shell/links/AppLinks.h"

#include <QTimer>

namespace nolu {

AppPageHost& AppPageHost::of(Container& container) {
  if (AppPageHost* found = container.find<AppPageHost>()) return *found;
  return *container.put(std::make_unique<AppPageHost>(container), {QString(), true});
}

void AppPageHost::toast(const QString& text, bool error) { showToast(text, error); }

QCoro::Task<bool> AppPageHost::confirm(QString title, QString message, QString confirmLabel, bool destructive) {
  // The dialog takes the message before the title, the reverse of this method; both are strings,
  // so a mix-up would still compile.
  return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel), destructive);
}

void AppPageHost::openRoute(const QString& route, const QVariantMap& arguments) { navigateToRoute(route, arguments); }

void AppPageHost::closePage(const QVariant& result) {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  if (!nav) return;
  // Popping on a later turn of the event loop lets the calling page finish its own code first;
  // with nav as context, the pop is dropped if nav is destroyed meanwhile.
  QTimer::singleShot(0, nav, [nav, result] { nav->pop(result); });
}

void AppPageHost::copyText(const QString& text) { Platform::app().need<Clipboard>().setText(text); }

QCoro::Task<bool> AppPageHost::openLink(QString url) {
  return openExternalLink(appExternalLinkDeps(container_), std::move(url));
}

}  // namespace nolu
