/*
 * Decides which chat menu entries are shown and runs the session actions behind them. Mute,
 * rename, dissolve and convert each pair a run coroutine, which handles any confirmation, the busy
 * count and the toasts, with a bool-returning one that asks the server and updates local state
 * only when its answer allows it. The object may be destroyed during any wait, so a guard taken
 * beforehand is checked before members are used again. Chat state is mostly read through callbacks
 * on demand, and stateChanged tells QML to read it again.
 */
#include "chat/menu/ChatMenuActions.h"

#include "chat/view/ChatHeaderRules.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/favorites/UserSessionFavoriteService.h"

#include <QRegularExpression>

namespace nolu {

QString collapsedSessionTitle(const QString& text) {
  // The characters are spelled out because \s does not by default cover ones such as U+3000. Being
  // static, the pattern is built once.
  static const QRegularExpression spaces(
      QStringLiteral("[\\t\\n\\v\\f\\r "
                     "\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"));
  // Replacing first lets trimmed() drop edge characters it would not itself count as space, such
  // as U+FEFF.
  return QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
}

// The order of the appends is the menu order, and the role matters only in groups. A private chat
// with a card and favourites but no webhooks gives forwardCard, convert, rename, favorite,
// aiDelegate, notifications, delete.
QStringList chatMenuEntryIds(const ChatMenuState& s) {
  const bool adminOrOwner = s.myRole == 2 || s.myRole == 3;
  QStringList out;
  if (s.isGroup) out << QStringLiteral("members") << QStringLiteral("groupNickname");
  if (s.isGroup && adminOrOwner) out << QStringLiteral("runtimeSettings") << QStringLiteral("groupQr");
  if (s.canForwardCard) out << QStringLiteral("forwardCard");
  if (!s.isGroup) out << QStringLiteral("convert");
  out << QStringLiteral("rename");
  if (s.hasFavorites) out << QStringLiteral("favorite");
  out << QStringLiteral("aiDelegate") << QStringLiteral("notifications");
  if (s.isGroup && s.hasSessionId) out << QStringLiteral("report");
  if (s.isGroup && s.myRole == 3) out << QStringLiteral("dissolve");
  if (s.hasWebhooks && s.hasSessionId) out << QStringLiteral("webhooks");
  out << QStringLiteral("delete");
  return out;
}

ChatMenuActions::ChatMenuActions(ChatMenuDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

QStringList ChatMenuActions::entries() const {
  ChatMenuState s;
  s.isGroup = isGroup();
  s.hasSessionId = !deps_.sessionId.trimmed().isEmpty();
  s.myRole = deps_.myRole();
  s.canForwardCard = canForwardCard();
  s.hasFavorites = hasFavorites();
  s.hasWebhooks = hasWebhooks();
  return chatMenuEntryIds(s);
}

QString ChatMenuActions::membersText() const {
  const int count = deps_.group.memberCount();
  return chatMemberCountText(count);
}

void ChatMenuActions::copySessionId() {
  const QString sid = deps_.sessionId.trimmed();
  if (sid.isEmpty()) return;
  deps_.group.copyText(sid);
  toast(textKey("chat_session_id_copied"), false);
}

bool ChatMenuActions::isGroup() const { return deps_.sessionType() == QLatin1String("group"); }

void ChatMenuActions::toast(const char* key, bool error) { deps_.toast(i18n(key), error); }

void ChatMenuActions::setBusy(bool busy) {
  // A count rather than a flag, because actions can overlap: with a mute and a rename running it
  // is 2, and busy() stays true until both have ended. Every call with true needs exactly one with
  // false.
  busy_ += busy ? 1 : -1;
  emit stateChanged();
}

QCoro::Task<> ChatMenuActions::prepare() {
  // The role, type and title may have arrived since the last opening.
  emit stateChanged();
  if (!deps_.favorites) co_return;
  auto alive = alive_.guard();
  const ApiResult<QStringList> ids = co_await deps_.favorites->listIds();
  if (!alive) co_return;
  // A failed read keeps the mark as it was.
  if (ids.ok && ids.data) favorite_ = ids.data->contains(deps_.sessionId.trimmed());
  emit stateChanged();
}

QCoro::Task<bool> ChatMenuActions::setSessionMuted(bool muted) {
  const QString sid = deps_.sessionId.trimmed();
  if (sid.isEmpty()) co_return false;
  auto alive = alive_.guard();
  const SessionMuteResult result = co_await deps_.actions->setMuted(sid, muted);
  if (!alive || result.code != 0) co_return false;
  // The local write is awaited before stateChanged, because isMuted() keeps no copy here and reads
  // through a callback.
  co_await deps_.applyMuted(sid, muted);
  if (!alive) co_return false;
  emit stateChanged();
  co_return true;
}

QCoro::Task<bool> ChatMenuActions::renameCurrentSession(QString text) {
  const QString sid = deps_.sessionId.trimmed();
  if (sid.isEmpty()) co_return false;
  auto alive = alive_.guard();
  const SessionRenameResult result = co_await deps_.actions->rename(sid, text);
  if (!alive) co_return false;
  const bool unknown = result.unknownToServer();
  // Set before the refusal check, so a refused rename also clears the mark left by an earlier
  // local-only one.
  renamedLocallyOnly_ = unknown;
  if (result.code != 0 && !unknown) co_return false;
  const QString type = deps_.sessionType();
  // A known session takes the title the server returned. An unknown one has only the typed text,
  // which is collapsed here, so "a", two blanks and "b" become "a b".
  const QString title = unknown ? collapsedSessionTitle(text) : result.title.trimmed();
  co_await deps_.updateTitle(sid, title, type);
  if (!alive) co_return false;
  // An unknown session keeps its title on this device only.
  if (!unknown) co_await deps_.forceSessionSync();
  if (!alive) co_return false;
  emit stateChanged();
  co_return true;
}

QCoro::Task<bool> ChatMenuActions::dissolveGroup() {
  const QString sid = deps_.sessionId.trimmed();
  // Group and ownership are tested again here, whatever entries the menu was showing when it was
  // tapped.
  if (!isGroup() || !isOwner() || sid.isEmpty()) co_return false;
  auto alive = alive_.guard();
  const std::optional<Json> data = co_await deps_.actions->dissolveGroup(sid);
  if (!alive || !data) co_return false;
  co_await deps_.afterDissolve();
  co_return bool(alive);
}

QCoro::Task<bool> ChatMenuActions::convertToGroup() {
  const QString sid = deps_.sessionId.trimmed();
  if (sid.isEmpty() || isGroup()) co_return false;
  auto alive = alive_.guard();
  const std::optional<Json> data = co_await deps_.actions->convertToGroup(sessionTitle(), sid);
  if (!alive || !data) co_return false;
  co_await deps_.afterConvert();
  if (!alive) co_return false;
  emit stateChanged();
  co_return true;
}

QCoro::Task<bool> ChatMenuActions::toggleFavorite() {
  if (!deps_.favorites) co_return false;
  auto alive = alive_.guard();
  // The target is fixed before the wait, so a prepare() that changes favorite_ in the meantime
  // cannot turn the request round.
  const bool wanted = !favorite_;
  const bool ok =
      wanted ? co_await deps_.favorites->add(deps_.sessionId) : co_await deps_.favorites->remove(deps_.sessionId);
  if (!alive) co_return false;
  if (ok) favorite_ = wanted;
  // Called after a failure too; favorite_ then still has its old value.
  deps_.favoritesChanged();
  emit stateChanged();
  co_return ok;
}

// The returned tasks are dropped here and below. A QCoro task starts at once and runs on without
// being awaited, so the outcome reaches the user only through toasts, signals and goBack.
void ChatMenuActions::chooseMuted(bool muted) { runMuted(muted); }
void ChatMenuActions::chooseRename(const QString& text) { runRename(text); }
void ChatMenuActions::chooseDissolve() { runDissolve(); }
void ChatMenuActions::chooseConvert() { runConvert(); }
void ChatMenuActions::chooseDelete() { runDelete(); }

QCoro::Task<> ChatMenuActions::runMuted(bool muted) {
  // Choosing the state already in force ends without a request or a toast.
  if (isMuted() == muted) co_return;
  auto alive = alive_.guard();
  setBusy(true);
  const bool ok = co_await setSessionMuted(muted);
  if (!alive) co_return;
  setBusy(false);
  if (!ok) co_return toast(textKey("chat_notification_update_failed"), true);
  toast(muted ? textKey("chat_notification_disable_success") : textKey("chat_notification_enable_success"), false);
}

// The text is taken by value so that the coroutine's own copy outlives the caller's string during
// the waits.
QCoro::Task<> ChatMenuActions::runRename(QString text) {
  if (text.trimmed().isEmpty()) co_return;
  auto alive = alive_.guard();
  setBusy(true);
  // Only the title sent is cut: of 300 UTF-16 units the first 255 go out, while renameRefused
  // hands back all 300.
  const bool ok = co_await renameCurrentSession(text.left(kMaxTitleLength));
  if (!alive) co_return;
  setBusy(false);
  if (!ok) {
    toast(textKey("chat_rename_failed"), true);
    emit renameRefused(text);
    co_return;
  }
  // A session the server does not know keeps its new title here alone: the
  // user is told so rather than shown a plain success.
  toast(renamedLocallyOnly_ ? textKey("chat_rename_local_only") : textKey("chat_rename_success"), false);
}

QCoro::Task<> ChatMenuActions::runDissolve() {
  // Taken before the dialog opens, as the chat may go away while the question is still on screen.
  auto alive = alive_.guard();
  {
    const bool confirmed = co_await deps_.confirm(i18n("common_confirm"), i18n("chat_dissolve_group_confirm"),
                                                  i18n("chat_dissolve_group"), true);
    if (!alive || !confirmed) co_return;
  }
  // Busy starts only after the confirmation, so a declined dialog leaves no count to undo.
  setBusy(true);
  const bool ok = co_await dissolveGroup();
  if (!alive) co_return;
  setBusy(false);
  if (!ok) co_return toast(textKey("chat_dissolve_group_failed"), true);
  toast(textKey("chat_group_dissolved"), false);
  deps_.goBack();
}

QCoro::Task<> ChatMenuActions::runConvert() {
  auto alive = alive_.guard();
  {
    const bool confirmed = co_await deps_.confirm(i18n("chat_convert_to_group"), i18n("chat_convert_to_group_confirm"),
                                                  i18n("chat_convert_to_group"), false);
    if (!alive || !confirmed) co_return;
  }
  setBusy(true);
  const bool ok = co_await convertToGroup();
  if (!alive) co_return;
  setBusy(false);
  toast(ok ? textKey("chat_convert_to_group_success") : textKey("chat_convert_to_group_failed"), !ok);
}

// Only this device's copy goes; the server keeps the conversation.
QCoro::Task<> ChatMenuActions::runDelete() {
  auto alive = alive_.guard();
  {
    const QString message =
        i18n("conversations_delete_confirm") + QLatin1Char('\n') + i18n("conversations_delete_local_only");
    const bool confirmed = co_await deps_.confirm(i18n("common_confirm"), message, i18n("common_delete"), true);
    if (!alive || !confirmed) co_return;
  }
  if (deps_.sessionId.trimmed().isEmpty()) co_return;
  setBusy(true);
  // This step reports no result, so there is no failure toast; going back is the only sign that it
  // has ended.
  co_await deps_.clearHistory();
  if (!alive) co_return;
  setBusy(false);
  deps_.goBack();
}

}  // namespace nolu
