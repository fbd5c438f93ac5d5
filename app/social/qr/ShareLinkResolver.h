#pragma once

#include "core/wiring/Callback.h"
#include "social/qr/ShareLinks.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace nolu {

class FriendQrService;
class GroupQrService;

enum class ShareLinkStatus { handled, queued, unsupported, invalidCode, resolveFailed };

struct ShareLinkResult {
  ShareLinkStatus status = ShareLinkStatus::unsupported;
  QString message;  // resolveFailed only
};

struct ShareLinkResolverDeps {
  Callback<bool()> isLoggedIn;
  // The bases of the links (the built-in share host's, else the API's).
  Callback<ShareLinkBases()> bases;
  Callback<void(const QString& route, const QVariantMap& arguments, const QVariantMap& query)> navigate;
};

// What a scanned or opened share link leads to: the code of a user's link
// opens that user's profile page, a group invite's the invite page, each
// filled only with what the server resolved. One resolve at a time; a link
// that comes meanwhile, or before sign-in, waits as the pending target.
class ShareLinkResolver {
 public:
  ShareLinkResolver(FriendQrService* friendQr, GroupQrService* groupQr, ShareLinkResolverDeps deps);

  // A scanned text: unsupported unless it is a share link; queued while
  // nobody is signed in.
  QCoro::Task<ShareLinkResult> resolveScannedText(QString text);
  // Takes a link of either form as the pending target; false otherwise.
  bool classify(const QUrl& link);
  QCoro::Task<ShareLinkResult> openPendingTarget();
  QCoro::Task<ShareLinkResult> handleUserLink(QString code);
  QCoro::Task<ShareLinkResult> handleGroupInvite(QString code);

  bool hasPendingTarget() const { return !pendingCode_.trimmed().isEmpty(); }

 private:
  enum class Kind { none, user, group };

  QPointer<FriendQrService> friendQr_;
  QPointer<GroupQrService> groupQr_;
  ShareLinkResolverDeps deps_;
  Kind pendingKind_ = Kind::none;
  QString pendingCode_;
  bool resolving_ = false;
};

// The text the scan flow shows for a result (none for handled and queued).
QString shareLinkResultText(const ShareLinkResult& result);

}  // namespace nolu
