/*
 * Drives the contacts tab and its two dialogs: friend rows, user search, requests, private chats
 * and new groups. FriendService holds the friends and requests; its signals refresh the two list
 * models and the pending count. Long actions are coroutines that take a liveness guard before
 * awaiting and check it before touching members again, since the page may close meanwhile.
 * Searches also carry a generation number, so that a reset or a newer search makes a running one
 * void. Chats are recorded in the session list where needed and then opened through the callbacks
 * in ContactsDeps.
 */
#include "social/contacts/ContactsController.h"

#include "core/i18n/Translations.h"
#include "im/sessionlist/SessionList.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/rest/SessionService.h"
#include "social/friends/FriendService.h"

#include <QPointer>

namespace nolu {

ContactsController::ContactsController(FriendService& friends, Clock& clock, ContactsDeps deps, QObject* parent)
    : PageController(clock, parent), friends_(friends), deps_(std::move(deps)) {
  // Fills the models from what the service already holds; the signal below reports later changes
  // only.
  followFriends();
  addWorker(connect(&friends_, &FriendService::friendsChanged, this, [this] { followFriends(); }));
  addWorker(connect(&friends_, &FriendService::requestsChanged, this, &ContactsController::pendingRequestCountChanged));
}

// Rebuilds both models from the same list. The username set is replaced whole, so a removed friend
// also stops counting as one in the search results.
void ContactsController::followFriends() {
  friendsModel_.setFriends(friends_.friends());
  QSet<QString> usernames;
  for (const Friend& f : friends_.friends()) usernames.insert(f.username);
  searchModel_.setFriendUsernames(std::move(usernames));
}

int ContactsController::pendingRequestCount() const { return friends_.pendingRequestCount(); }

// An empty list is not told apart from one never loaded: with 12 friends and no requests, both
// lists are fetched again.
void ContactsController::onReady() {
  // Either list empty: both are loaded, friends first.
  if (friends_.friends().isEmpty() || friends_.requests().isEmpty())
    reloadAll();
  else
    friendsLoaded_ = true;
}

void ContactsController::onClose() {
  searchDebounce_ = nullptr;  // the base stops and destroys it
  PageController::onClose();
}

// The guard is checked after each await, as the controller may be gone by then. friendsLoaded_
// changes before the signal because its property shares reloadingChanged. It says that both calls
// have returned, not that the lists hold anything.
QCoro::Task<> ContactsController::reloadAll() {
  const LivenessGuard alive = guard();
  reloading_ = true;
  Q_EMIT reloadingChanged();
  co_await friends_.loadFriends();
  if (!alive) co_return;
  co_await friends_.loadFriendRequests();
  if (!alive) co_return;
  reloading_ = false;
  friendsLoaded_ = true;
  Q_EMIT reloadingChanged();
}

// ---------------------------------------------------------------- search

void ContactsController::setSearchText(const QString& text) {
  // An unchanged text sends no signal, which stops a field that writes its value back from
  // looping.
  if (searchText_ == text) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
}

void ContactsController::setSearching(bool searching) {
  if (searching_ == searching) return;
  searching_ = searching;
  Q_EMIT searchStateChanged();
}

// Restarts the wait on each edit: keys at 0, 200 and 450 ms give one search, at 750 ms. A blank
// text leaves search mode at once instead of waiting.
void ContactsController::tabSearchEdited(const QString& text) {
  setSearchText(text);
  if (searchDebounce_) cancelTimer(searchDebounce_);
  if (text.trimmed().isEmpty()) {
    resetAddFriendSearch();
    return;
  }
  // Every keystroke would start a request, and the slowest would win; the
  // search waits for the typing to rest.
  searchDebounce_ = startSingleShot(kSearchDebounceMs, [this] {
    // Cleared first, as the timer has fired and must not be cancelled later. The text is read now,
    // not captured when the timer was started.
    searchDebounce_ = nullptr;
    search(searchText_);
  });
}

void ContactsController::submitSearch(const QString& text) {
  setSearchText(text);
  // The waiting search is dropped, or the same text would be searched a second time when the
  // typing rest ends.
  if (searchDebounce_) cancelTimer(searchDebounce_);
  search(text);
}

void ContactsController::resetAddFriendSearch() {
  if (searchDebounce_) cancelTimer(searchDebounce_);
  ++searchGeneration_;  // a search still running is answered into nothing
  setSearchText(QString());
  searchModel_.setResults({});
  // The names are kept twice, here and as the model's copy, so both have to be emptied together.
  requestedUsernames_.clear();
  searchModel_.setRequestedUsernames({});
  // Noted before the flags are cleared, so that a reset from an idle state sends no signal.
  const bool changed = searching_ || searchActive_ || searched_;
  searching_ = searchActive_ = searched_ = false;
  if (changed) Q_EMIT searchStateChanged();
}

// A blank keyword returns before the generation moves, so it leaves a running search valid.
// Otherwise the number taken here is compared after the await: if "an" runs as 4 and "anna" as 5,
// the answer to 4 finds 5 and stops, and searching_ stays true until 5 is answered. searchActive_
// and searched_ remain true afterwards, until the reset.
QCoro::Task<> ContactsController::search(QString keyword) {
  const QString trimmed = keyword.trimmed();
  if (trimmed.isEmpty()) co_return;
  const int generation = ++searchGeneration_;
  const LivenessGuard alive = guard();
  searched_ = true;
  searchActive_ = true;
  searching_ = true;
  Q_EMIT searchStateChanged();
  QList<UserSearchResult> results = co_await friends_.searchUsers(trimmed);
  // Only the newest search shows: an older answer that arrives late is
  // dropped, and it does not end the newer one's progress.
  if (!alive || generation != searchGeneration_) co_return;
  // The results go in before the progress ends, so a view reacting to the state change already
  // finds the new rows.
  searchModel_.setResults(std::move(results));
  setSearching(false);
}

// ---------------------------------------------------------------- requests

void ContactsController::sendRequestToRow(int row) {
  // The row is turned into a copy of the result before the request starts, since the rows may be
  // replaced while it runs. A row without a result does nothing.
  if (const std::optional<UserSearchResult> r = searchModel_.resultAt(row)) sendFriendRequest(*r);
}

// Returns true both for a request that was sent and for one that made the two friends at once. On
// failure it returns false without a toast of its own.
QCoro::Task<bool> ContactsController::sendFriendRequest(UserSearchResult result) {
  const LivenessGuard alive = guard();
  const FriendRequestOutcome outcome = co_await friends_.sendRequest(result.id);
  if (!alive || !outcome.ok) co_return false;
  if (outcome.becameFriends) {
    Q_EMIT closeDialogRequested();
    // Built from the search result, so opening the chat does not depend on the friends list having
    // been refreshed yet.
    Friend f;
    f.userId = result.id;
    f.username = result.username;
    f.nickname = result.nickname;
    f.avatarUrl = result.avatarUrl;
    co_await openPrivateChat(f);
    co_return true;
  }
  // Remembered here and pushed to the model, so the name stays marked when new results replace the
  // rows; resetAddFriendSearch() forgets it.
  requestedUsernames_.insert(result.username);
  searchModel_.setRequestedUsernames(requestedUsernames_);
  deps_.toast(i18n("friend_request_sent") + QStringLiteral(" @") + result.username, false);
  co_return true;
}

// ---------------------------------------------------------------- friends

std::optional<Friend> ContactsController::friendOf(const QString& userId) const { return friends_.friendOf(userId); }

void ContactsController::startNewSession(const QString& userId) {
  // The id is resolved to a copy of the friend, which the coroutine can keep across its awaits. An
  // unknown id does nothing.
  if (const std::optional<Friend> f = friendOf(userId)) startPrivateChat(*f);
}

QCoro::Task<> ContactsController::startPrivateChat(Friend f) {
  const LivenessGuard alive = guard();
  // The callback opens the chat itself, so all that is left to do here is to report a blank
  // session id.
  const QString sid = co_await deps_.openPrivateChatWithPeer(f.name(), f.userId, 1);
  if (!alive) co_return;
  if (sid.trimmed().isEmpty()) deps_.toast(i18n("contacts_create_session_failed"), true);
}

// Asks for the session id and leaves the rest to openSessionWith(): an id that stays empty ends
// there in the failure toast, so no check is needed here.
QCoro::Task<> ContactsController::openPrivateChat(Friend f) {
  SessionService* service = &deps_.sessionService.get();
  QString sid;
  if (service) {
    QPointer<SessionService> s(service);
    // Goes through the QPointer on each call, so a service destroyed during the request gives a
    // null client, not a dangling one.
    SessionActionsClient actions([s]() -> HttpClient* { return s ? s->httpClient() : nullptr; });
    const LivenessGuard alive = guard();
    sid = co_await actions.openLatest(f.userId, 1);
    if (!alive) co_return;
  }
  co_await openSessionWith(std::move(f), sid, i18n("contacts_open_session_failed"));
}

QCoro::Task<> ContactsController::openSessionWith(Friend f, QString sessionId, QString failureText) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) {
    deps_.toast(failureText, true);
    co_return;
  }
  const QString name = f.name();
  const QString title = deps_.sessions->sessionDisplayTitle(sid, name);
  // A session the list already has is left as it is. The guard is taken inside the block because
  // this is the method's only await.
  if (!deps_.sessions->hasSessionTitled(sid)) {
    const LivenessGuard alive = guard();
    co_await deps_.sessions->ensureLocalSession(sid, name, QStringLiteral("private"), f.userId, 1);
    if (!alive) co_return;
  }
  ChatSessionArguments args;
  args.session_id = sid;
  args.title = title;
  args.type = QStringLiteral("private");
  deps_.openChat(args);
}

void ContactsController::openProfile(const QString& userId) {
  const std::optional<Friend> f = friendOf(userId);
  if (!f) return;
  const QVariantMap query{{QStringLiteral("peer_id"), f->userId}, {QStringLiteral("peer_type"), QStringLiteral("1")}};
  // Copied before the display fields are added: the query keeps just the peer's id and type, as
  // strings, while the arguments carry those two plus the names and the avatar.
  QVariantMap arguments = query;
  arguments.insert(QStringLiteral("nickname"), f->nickname);
  arguments.insert(QStringLiteral("username"), f->username);
  arguments.insert(QStringLiteral("avatar_url"), f->avatarUrl);
  arguments.insert(QStringLiteral("title"), f->name());
  deps_.navigate(QStringLiteral("/account-info"), arguments, query);
}

void ContactsController::confirmDeleteFriendOf(const QString& userId) {
  if (const std::optional<Friend> f = friendOf(userId)) confirmDeleteFriend(*f);
}

void ContactsController::confirmBlockFriendOf(const QString& userId) {
  if (const std::optional<Friend> f = friendOf(userId)) confirmBlockFriend(*f);
}

// False means declined, failed, or closed before the outcome was known. Once the server call has
// succeeded the answer is true, even if the page closes during the sync; just the toast is then
// left out.
QCoro::Task<bool> ContactsController::confirmDeleteFriend(Friend f) {
  const LivenessGuard alive = guard();
  const bool confirmed = co_await deps_.confirmDestructive(i18n("account_info_delete_friend"),
                                                           i18n("account_info_delete_friend_confirm").arg(f.username));
  if (!alive || !confirmed) co_return false;
  const bool ok = co_await friends_.deleteFriend(f.userId);
  if (!alive || !ok) co_return false;
  // The sync is awaited before the success toast, so the message comes after the session list had
  // its chance to update.
  co_await deps_.forceSessionSync();
  if (!alive) co_return true;
  deps_.toast(i18n("account_info_delete_friend_success"), false);
  co_return true;
}

// Follows the steps and return values of confirmDeleteFriend(), with blockUser() as the server
// call.
QCoro::Task<bool> ContactsController::confirmBlockFriend(Friend f) {
  const LivenessGuard alive = guard();
  const bool confirmed = co_await deps_.confirmDestructive(i18n("contacts_block_friend"),
                                                           i18n("contacts_block_friend_confirm").arg(f.username));
  if (!alive || !confirmed) co_return false;
  const bool ok = co_await friends_.blockUser(f.userId);
  if (!alive || !ok) co_return false;
  co_await deps_.forceSessionSync();
  if (!alive) co_return true;
  deps_.toast(i18n("contacts_block_friend_success"), false);
  co_return true;
}

// ---------------------------------------------------------------- tab actions

void ContactsController::openAddFriendDialog() {
  // The dialog shares its text and results with the tab, so it would otherwise open on the tab's
  // last search.
  resetAddFriendSearch();
  deps_.showAddFriendDialog();
}

void ContactsController::openCreateGroupDialog() { deps_.showCreateGroupDialog(); }

void ContactsController::openFriendRequests() { deps_.navigate(QStringLiteral("/friend-requests"), {}, {}); }

void ContactsController::scanUserQr() { deps_.scanUserQr(); }

// ---------------------------------------------------------------- groups

void ContactsController::createGroupFromDialog(const QString& name) { createGroup(name); }

// A blank name, or a call while another creation awaits its answer, returns false without a
// request or a toast. This keeps a double click from making two groups.
QCoro::Task<bool> ContactsController::createGroup(QString name) {
  const QString title = name.trimmed();
  if (title.isEmpty() || creatingGroup_) co_return false;
  SessionService* service = &deps_.sessionService.get();
  const LivenessGuard alive = guard();
  creatingGroup_ = true;
  Q_EMIT creatingGroupChanged();
  QString sid;
  if (service) {
    QPointer<SessionService> s(service);
    SessionActionsClient actions([s]() -> HttpClient* { return s ? s->httpClient() : nullptr; });
    sid = co_await actions.createGroup(title);
    if (!alive) co_return false;
  }
  creatingGroup_ = false;
  Q_EMIT creatingGroupChanged();
  // The dialog is not asked to close on this path, so the name is still there for another try.
  if (sid.isEmpty()) {
    deps_.toast(i18n("contacts_create_group_failed"), true);
    co_return false;
  }
  // The list shows the group before the next sync does.
  {
    co_await deps_.sessions->ensureLocalSession(sid, title, QStringLiteral("group"));
    if (!alive) co_return false;
  }
  // Sent once the group is in the session list, and before the chat opens, so the dialog does not
  // stay over the new page.
  Q_EMIT closeDialogRequested();
  ChatSessionArguments args;
  args.session_id = sid;
  args.title = title;
  args.type = QStringLiteral("group");
  deps_.openChat(args);
  co_return true;
}

}  // namespace nolu
