#include "shell/deeplinks/DeepLinkService.h"

#include "auth/AuthService.h"
#include "auth/login/QrLoginScanHandler.h"
#include "core/DiagnosticLog.h"
#include "core/platform/DeepLinks.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

namespace nolu {

std::optional<QUrl> acceptedDesktopLink(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > kMaxLinkLength) return std::nullopt;
  for (const QChar c : trimmed) {
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return std::nullopt;
  }
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"https" && scheme != u"http" && scheme != u"nolu") return std::nullopt;
  return url;
}

std::optional<QUrl> shareLinkOfAppLink(const QUrl& link, const ShareLinkBases& bases) {
  if (link.scheme().toLower() != u"nolu") return std::nullopt;
  const QString kind = link.host().toLower();
  const QUrl* base = kind == u"g" ? &bases.group : kind == u"u" ? &bases.user : nullptr;
  if (!base) return std::nullopt;
  QStringList segments = link.path().split(u'/');
  segments.removeIf([](const QString& part) { return part.trimmed().isEmpty(); });
  if (segments.size() != 1) return std::nullopt;
  QUrl share = *base;
  share.setPath(base->path() + segments.constFirst().trimmed());
  // The code comes back out of the share link unchanged, or it is no link.
  if (matchShareLink(share, *base) != segments.constFirst().trimmed()) return std::nullopt;
  return share;
}

DeepLinkService::DeepLinkService(AuthService* auth, FriendQrService* friendQr, GroupQrService* groupQr,
                                 DeepLinks* links, DeepLinkServiceDeps deps, QObject* parent)
    : QObject(parent),
      auth_(auth),
      links_(links),
      deps_(std::move(deps)),
      resolver_(friendQr, groupQr, deps_.resolver) {}

QCoro::Task<> DeepLinkService::init() {
  QPointer<DeepLinkService> self(this);
  if (auth_) {
    connect(auth_, &AuthService::isLoggedInChanged, this, [this] {
      if (auth_ && auth_->isLoggedIn()) QCoro::Task<ShareLinkResult> run = openPendingTarget();
    });
  }
  if (!links_) co_return;
  connect(links_, &DeepLinks::linkReceived, this, &DeepLinkService::onLink);
  connect(links_, &DeepLinks::streamError, this,
          [](const QString& error) { diagnosticLog(QStringLiteral("DeepLinkService uriLinkStream error: ") + error); });

  // The link the program started with, waited for 3 s at most. The answer
  // may come after the wait ended: it goes into shared state then.
  struct Wait {
    std::optional<PlatformResult<QString>> answer;
    QTimer wake;
  };
  auto wait = std::make_shared<Wait>();
  wait->wake.setSingleShot(true);
  auto ask = [](QPointer<DeepLinks> links, std::shared_ptr<Wait> wait) -> QCoro::Task<> {
    // (No co_await inside a conditional expression: GCC 12 destroys its
    // result twice.)
    if (links) {
      wait->answer = co_await links->initialLink();
    } else {
      wait->answer = PlatformResult<QString>(QString());
    }
    wait->wake.start(0);
  };
  wait->wake.start(kInitialLinkTimeoutMs);
  QCoro::Task<> asking = ask(links_, wait);
  if (!wait->answer) co_await qCoro(&wait->wake, &QTimer::timeout);
  const std::optional<PlatformResult<QString>> initial = wait->answer;
  if (!self) co_return;
  if (!initial) {
    diagnosticLog(QStringLiteral("DeepLinkService getInitialLink timeout after 3s"));
    co_return;
  }
  if (!initial->ok()) {
    diagnosticLog(QStringLiteral("DeepLinkService getInitialLink error: ") + initial->error().message);
    co_return;
  }
  if (!initial->value().trimmed().isEmpty()) onLink(initial->value());
}

void DeepLinkService::onLink(const QString& link) {
  const std::optional<QUrl> url = acceptedDesktopLink(link);
  if (!url) return;
  QCoro::Task<> run = handleLink(*url);
}

QCoro::Task<> DeepLinkService::handleLink(QUrl link) {
  QPointer<DeepLinkService> self(this);
  const QString text = link.toString(QUrl::FullyEncoded);
  // A sign-in code of another device, opened from the browser: the same
  // confirmation as when it is scanned.
  // Signed out, the login page reads it from the start address instead.
  if (isQrLoginLink(text)) {
    if (auth_ && auth_->isLoggedIn()) co_await deps_.handleQrLogin(text);
    co_return;
  }
  const ShareLinkBases bases = deps_.resolver.bases();
  if (!classifyQrPayload(shareLinkOfAppLink(link, bases).value_or(link))) co_return;
  if (!self) co_return;
  // Nothing shows for a link from the desktop that cannot be opened.
  co_await openPendingTarget();
}

}  // namespace nolu
