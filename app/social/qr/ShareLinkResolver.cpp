/*
 * Turns a scanned text or an opened link into a page of the app. classify() stores the kind and
 * code of a matching link as the pending target, and openPendingTarget() resolves it through the
 * friend or group service once somebody is signed in. The handler for that kind then navigates
 * with the resolved record or returns a status that tells why it did not. After a queued result,
 * openPendingTarget() has to be called again, as nothing here retries by itself.
 */
#include "social/qr/ShareLinkResolver.h"

#include "core/i18n/Translations.h"
#include "social/qr/QrServices.h"

namespace nolu {

ShareLinkResolver::ShareLinkResolver(FriendQrService* friendQr, GroupQrService* groupQr, ShareLinkResolverDeps deps)
    : friendQr_(friendQr), groupQr_(groupQr), deps_(std::move(deps)) {}

// Tries the user form first, then the group form, with bases asked for anew at each call. A match
// replaces an earlier pending target; a link of neither form returns false and leaves the earlier
// one in place.
bool ShareLinkResolver::classify(const QUrl& link) {
  const ShareLinkBases bases = deps_.bases();
  if (const QString code = matchShareLink(link, bases.user); !code.isEmpty()) {
    pendingKind_ = Kind::user;
    pendingCode_ = code;
    return true;
  }
  if (const QString code = matchShareLink(link, bases.group); !code.isEmpty()) {
    pendingKind_ = Kind::group;
    pendingCode_ = code;
    return true;
  }
  return false;
}

QCoro::Task<ShareLinkResult> ShareLinkResolver::resolveScannedText(QString text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) co_return ShareLinkResult{};
  // Strict parsing makes malformed text an invalid URL instead of repairing it, so ordinary
  // scanned text is not bent into a link.
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || !classify(url)) co_return ShareLinkResult{};
  // classify() has already stored the target, so the link can still be opened after sign-in.
  if (!deps_.isLoggedIn()) co_return ShareLinkResult{ShareLinkStatus::queued, {}};
  co_return co_await openPendingTarget();
}

QCoro::Task<ShareLinkResult> ShareLinkResolver::openPendingTarget() {
  if (resolving_) co_return ShareLinkResult{ShareLinkStatus::queued, {}};
  if (!deps_.isLoggedIn()) co_return ShareLinkResult{ShareLinkStatus::queued, {}};
  if (pendingKind_ == Kind::none || pendingCode_.trimmed().isEmpty()) co_return ShareLinkResult{};
  // Set before the first suspension, so a second call during the request returns queued instead of
  // starting another resolve.
  resolving_ = true;
  // Read before the await, so the request uses the target as it stood when the resolve began.
  const Kind kind = pendingKind_;
  const QString code = pendingCode_;
  ShareLinkResult result = kind == Kind::user ? co_await handleUserLink(code) : co_await handleGroupInvite(code);
  resolving_ = false;
  co_return result;
}

QCoro::Task<ShareLinkResult> ShareLinkResolver::handleUserLink(QString code) {
  const QString trimmed = code.trimmed();
  auto clear = [this] {
    pendingKind_ = Kind::none;
    pendingCode_.clear();
  };
  // The pointer turns null when the service is destroyed; a missing service ends as unsupported,
  // like a blank code.
  QPointer<FriendQrService> service = friendQr_;
  if (trimmed.isEmpty() || !service) {
    clear();
    co_return ShareLinkResult{};
  }
  const FriendQrResolveResult resolved = co_await service->resolveCodeDetailed(trimmed);
  clear();
  if (!resolved.value) {
    // An invalid code has its own status without a message; other errors carry the message for
    // shareLinkResultText().
    if (resolved.errorType == QrErrorType::invalidCode) co_return ShareLinkResult{ShareLinkStatus::invalidCode, {}};
    co_return ShareLinkResult{ShareLinkStatus::resolveFailed, resolved.message};
  }
  const FriendQrUser& u = *resolved.value;
  // A record without a user id names nobody to show, so it counts as an invalid code even though
  // the request succeeded.
  if (u.user_id.isEmpty()) co_return ShareLinkResult{ShareLinkStatus::invalidCode, {}};
  const QVariantMap values{{QStringLiteral("peer_id"), u.user_id},
                           {QStringLiteral("peer_type"), QStringLiteral("1")},
                           {QStringLiteral("nickname"), u.nickname},
                           {QStringLiteral("username"), u.username},
                           {QStringLiteral("avatar_url"), u.avatar_url}};
  // The same map serves as the route's arguments and as its query, which is why its values are all
  // text.
  deps_.navigate(QStringLiteral("/account-info"), values, values);
  co_return ShareLinkResult{ShareLinkStatus::handled, {}};
}

// The group counterpart of handleUserLink(): it opens the invite page and does not join the group.
QCoro::Task<ShareLinkResult> ShareLinkResolver::handleGroupInvite(QString code) {
  const QString trimmed = code.trimmed();
  auto clear = [this] {
    pendingKind_ = Kind::none;
    pendingCode_.clear();
  };
  QPointer<GroupQrService> service = groupQr_;
  if (trimmed.isEmpty() || !service) {
    clear();
    co_return ShareLinkResult{};
  }
  const GroupQrResolveResult resolved = co_await service->resolveCodeDetailed(trimmed);
  clear();
  if (!resolved.value) {
    if (resolved.errorType == QrErrorType::invalidCode) co_return ShareLinkResult{ShareLinkStatus::invalidCode, {}};
    co_return ShareLinkResult{ShareLinkStatus::resolveFailed, resolved.message};
  }
  const GroupQrInvite& i = *resolved.value;
  // The code tested and passed on is the one in the resolved record, not the scanned one.
  if (i.code.isEmpty()) co_return ShareLinkResult{ShareLinkStatus::invalidCode, {}};
  // Numbers and flags become text: 12 members give "12", and is_member gives "1" or "0".
  const QVariantMap values{{QStringLiteral("code"), i.code},
                           {QStringLiteral("session_id"), i.session_id},
                           {QStringLiteral("group_name"), i.group_name},
                           {QStringLiteral("owner_nickname"), i.owner_nickname},
                           {QStringLiteral("member_count"), QString::number(i.member_count)},
                           {QStringLiteral("is_member"), i.is_member ? QStringLiteral("1") : QStringLiteral("0")}};
  deps_.navigate(QStringLiteral("/group-invite"), values, values);
  co_return ShareLinkResult{ShareLinkStatus::handled, {}};
}

QString shareLinkResultText(const ShareLinkResult& result) {
  switch (result.status) {
    case ShareLinkStatus::handled:
    case ShareLinkStatus::queued:
      return {};
    case ShareLinkStatus::resolveFailed:
      // A blank message, such as "  ", falls back to the general error text, so a failed resolve
      // does not go unexplained.
      return result.message.trimmed().isEmpty() ? i18n("common_unknown_error") : result.message.trimmed();
    case ShareLinkStatus::unsupported:
    case ShareLinkStatus::invalidCode:
      return i18n("conversations_scan_invalid_qr");
  }
  return {};
}

}  // namespace nolu
