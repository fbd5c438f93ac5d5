#include "agent_chat/cardviews/CardLinkOpening.h"

#include "core/platform/UrlLauncher.h"

#include <QUrl>

namespace nolu {

QCoro::Task<bool> openCardUrl(ExternalLinkDeps deps, QString url) {
  url = url.trimmed();
  if (url.isEmpty() || !deps.launcher) co_return false;
  const QUrl uri(url, QUrl::StrictMode);
  if (!uri.isValid() || uri.isRelative() || uri.host().isEmpty()) co_return false;
  const QString scheme = uri.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") co_return false;
  LinkCheckResult verdict = LinkCheckResult::unknown();
  if (deps.safety) verdict = co_await deps.safety->check(url);
  if (verdict.verdict == LinkVerdictLevel::malicious) co_return false;
  if (verdict.verdict == LinkVerdictLevel::suspicious || !verdict.known) {
    if (!deps.warn) co_return false;
    if (!co_await deps.warn(url, verdict)) co_return false;
  }
  co_return deps.launcher->openExternal(uri);
}

}  // namespace nolu
