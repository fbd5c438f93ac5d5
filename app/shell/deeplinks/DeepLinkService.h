#pragma once

#include "core/wiring/Callback.h"

#include "social/qr/ShareLinkResolver.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace nolu {

class AuthService;
class DeepLinks;

// What a link handed to the program by the desktop may be, before anything
// reads it: at most kMaxLinkLength characters, no control characters or
// blanks inside, a URL that parses strictly, without user or password, of
// the scheme "https", "http" (a share host on the API's origin) or "nolu",
// and with a host. None otherwise. Which of them open anything is decided by
// the share bases and the QR sign-in rule.
inline constexpr int kMaxLinkLength = 2048;
std::optional<QUrl> acceptedDesktopLink(const QString& text);

// The program's own form of a share link, the one a browser hands on through
// the desktop's handler of the program's scheme: nolu://g/<code> is the group
// invite of that code, nolu://u/<code> that user's link (host in any letter
// case, exactly one path segment). The share link on the given bases; none
// for any other link, or when that base is missing.
std::optional<QUrl> shareLinkOfAppLink(const QUrl& link, const ShareLinkBases& bases);

struct DeepLinkServiceDeps {
  // A sign-in code of another device (the app scheme's QR login link): its
  // confirmation; false when the text is no such link.
  Callback<QCoro::Task<bool>(QString text)> handleQrLogin;
  ShareLinkResolverDeps resolver;
};

// The share links of the web share host (a user's, a group invite's, also in
// the program's own form) and the QR login link, from the desktop (the link
// the program started with, or one handed on by a later start) and from the
// QR scanner. A share link
// waits as the pending target until someone is signed in, then opens the
// profile or the invite page with what the server resolved. Failures of a
// link from the desktop show nothing.
class DeepLinkService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInitialLinkTimeoutMs = 3000;

  DeepLinkService(AuthService* auth, FriendQrService* friendQr, GroupQrService* groupQr, DeepLinks* links,
                  DeepLinkServiceDeps deps, QObject* parent = nullptr);

  // Follows the sign-in and the desktop's links, then takes the link the
  // program started with (3 s at most). Never fails.
  QCoro::Task<> init();

  void onLink(const QString& link);
  bool classifyQrPayload(const QUrl& link) { return resolver_.classify(link); }
  QCoro::Task<ShareLinkResult> openPendingTarget() { return resolver_.openPendingTarget(); }
  QCoro::Task<ShareLinkResult> resolveScannedText(QString text) {
    return resolver_.resolveScannedText(std::move(text));
  }
  QCoro::Task<ShareLinkResult> handleGroupInvite(QString code) { return resolver_.handleGroupInvite(std::move(code)); }
  QCoro::Task<ShareLinkResult> handleUserLink(QString code) { return resolver_.handleUserLink(std::move(code)); }
  bool hasPendingTarget() const { return resolver_.hasPendingTarget(); }

 private:
  QCoro::Task<> handleLink(QUrl link);

  QPointer<AuthService> auth_;
  QPointer<DeepLinks> links_;
  DeepLinkServiceDeps deps_;
  ShareLinkResolver resolver_;
};

}  // namespace nolu
