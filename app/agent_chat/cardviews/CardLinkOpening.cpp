#include "agent_chat/cardviews/CardLinkOpening.h"

#include <QUrl>

namespace nolu {

QCoro::Task<bool> openCardUrl(ExternalLinkDeps deps, QString url) {
  url = url.trimmed();
  // A card names a web page; another scheme would let an agent start a local
  // program through the card, so only web links go on to the link check.
  if (externalLinkKindOf(QUrl(url, QUrl::StrictMode)) != ExternalLinkKind::web) co_return false;
  co_return co_await openExternalLink(std::move(deps), std::move(url));
}

}  // namespace nolu
