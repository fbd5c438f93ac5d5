/*
 * Supplies the region lookups of the sign-in pages and their default notice.
 */
#include "auth/login/SignInDeps.h"

#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/Regions.h"
#include "core/toast/ToastService.h"

namespace nolu {

ProfileKeyValueStore SignInDeps::regionStore(AuthService& auth) { return auth.storage()->keyValueStore(); }

QString SignInDeps::apiBaseUrl(AppRegion region) const { return apiBaseUrlFor(region); }

void showSignInNotice(const QString& title, const QString& message, bool isError) {
  const QString t = title.trimmed();
  const QString m = message.trimmed();
  // "Done" and "Sent" give "Done: Sent"; with one of them blank the other stands alone, without
  // the colon.
  showToast(t.isEmpty() ? m : (m.isEmpty() ? t : t + QStringLiteral(": ") + m), isError);
}

}  // namespace nolu
