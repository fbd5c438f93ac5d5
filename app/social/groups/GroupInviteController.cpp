/*
 * Resolves a group invite code, then joins the group or enters it when the user already belongs to
 * it. onInit() fills the fields from the route and starts resolve(), which overwrites them with
 * the service's answer and sets resolved_; runJoinOrEnter() does nothing until that flag is set.
 * Both coroutines take a liveness guard before awaiting the service and test it before they touch
 * a member again.
 */
#include "social/groups/GroupInviteController.h"

#include "core/i18n/Translations.h"
#include "social/qr/QrServices.h"

namespace nolu {
namespace {

QString routeText(const QVariantMap& arguments, const QVariantMap& query, const char* key) {
  const QString k = QLatin1String(key);
  // A blank argument counts as missing: "  " in the arguments and "abc" in the query give "abc".
  const QString fromArguments = arguments.value(k).toString().trimmed();
  return fromArguments.isEmpty() ? query.value(k).toString().trimmed() : fromArguments;
}

}  // namespace

GroupInviteController::GroupInviteController(GroupQrService* service, GroupInviteDeps deps, QObject* parent)
    : QObject(parent), service_(service), deps_(std::move(deps)) {}

void GroupInviteController::onInit(const QVariantMap& arguments, const QVariantMap& query) {
  code_ = routeText(arguments, query, "code");
  sessionId_ = routeText(arguments, query, "session_id");
  groupName_ = routeText(arguments, query, "group_name");
  ownerNickname_ = routeText(arguments, query, "owner_nickname");
  // Text that is not a base-10 int becomes 0: "12" gives 12, "12a" or a missing key gives 0.
  bool ok = false;
  const int count = routeText(arguments, query, "member_count").toInt(&ok, 10);
  memberCount_ = ok ? count : 0;
  const QString member = routeText(arguments, query, "is_member").toLower();
  isMember_ = member == u"1" || member == u"true" || member == u"yes";
  Q_EMIT changed();
  // Runs after changed(), so the card shows the route's values even when the resolve ends early.
  resolve();
}

QString GroupInviteController::displayName() const { return groupName_.isEmpty() ? i18n("chat_group") : groupName_; }

QCoro::Task<> GroupInviteController::resolve() {
  if (loading_) co_return;
  if (code_.isEmpty()) {
    loadError_ = i18n("conversations_scan_invalid_qr");
    Q_EMIT changed();
    co_return;
  }
  if (!service_) {
    loadError_ = i18n("common_unknown_error");
    Q_EMIT changed();
    co_return;
  }
  auto alive = alive_.guard();
  loading_ = true;
  loadError_.clear();
  actionError_.clear();
  Q_EMIT changed();
  const GroupQrResolveResult result = co_await service_->resolveCodeDetailed(code_);
  if (!alive) co_return;
  loading_ = false;
  if (result.value) {
    const GroupQrInvite& i = *result.value;
    // An answer without a code keeps the one that was sent, because joining still needs it.
    if (!i.code.isEmpty()) code_ = i.code;
    sessionId_ = i.session_id;
    groupName_ = i.group_name;
    ownerNickname_ = i.owner_nickname;
    memberCount_ = int(i.member_count);
    isMember_ = i.is_member;
    resolved_ = true;
  } else {
    loadError_ = result.message.trimmed().isEmpty() ? i18n("common_unknown_error") : result.message.trimmed();
  }
  Q_EMIT changed();
}

QCoro::Task<> GroupInviteController::runJoinOrEnter() {
  // Nothing but what the server resolved is acted on.
  if (joining_ || loading_ || !resolved_) co_return;
  // A member without a session id has no chat to open yet, so it goes on to the join request,
  // which can supply the id.
  if (isMember_ && !sessionId_.isEmpty()) {
    deps_.openGroupChat(sessionId_, displayName());
    co_return;
  }
  if (code_.isEmpty()) {
    actionError_ = i18n("conversations_scan_invalid_qr");
    Q_EMIT changed();
    co_return;
  }
  if (!service_) co_return;
  auto alive = alive_.guard();
  joining_ = true;
  actionError_.clear();
  Q_EMIT changed();
  const GroupQrJoinResult result = co_await service_->joinByCodeDetailed(code_);
  if (!alive) co_return;
  joining_ = false;
  // An answer without a session id counts as a failure, since there would be no chat to open.
  if (result.joined && !result.joined->session_id.isEmpty()) {
    sessionId_ = result.joined->session_id;
    if (!result.joined->group_name.isEmpty()) groupName_ = result.joined->group_name;
    isMember_ = true;
    Q_EMIT changed();
    deps_.openGroupChat(sessionId_, displayName());
    co_return;
  }
  actionError_ = result.message.trimmed().isEmpty() ? i18n("common_unknown_error") : result.message.trimmed();
  Q_EMIT changed();
}

}  // namespace nolu
