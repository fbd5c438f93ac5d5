/*
 * Drives the account page of a chat partner: it works out who the peer is, then lets the user
 * search the sessions shared with that peer. onInit reads the route arguments, fills gaps from the
 * loaded session list and asks the session service only if the peer id or type is still missing.
 * Search text passes through a debounce timer into searchHistory, whose generation counter lets
 * only the newest search set the results. openResult takes an index into those same results.
 * Coroutines hold a guard and check it after waiting, since the page may close meanwhile.
 */
#include "im/sessionargs/AccountInfoController.h"

#include "core/json/JsonReaders.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"

#include <QSet>
#include <algorithm>

namespace nolu {

AccountInfoController::AccountInfoController(Clock& clock, SessionList& sessions, LocalDb& store,
                                             SessionService* sessionService, std::function<QString()> currentUserId,
                                             std::function<void(const ChatSessionArguments&)> openChat, QObject* parent)
    : PageController(clock, parent),
      sessions_(sessions),
      store_(store),
      sessionService_(sessionService),
      currentUserId_(std::move(currentUserId)),
      openChat_(std::move(openChat)) {}

void AccountInfoController::onInit(const QVariantMap& arguments, const QVariantMap& parameters) {
  args_ = AccountInfoArguments::read(arguments, parameters);
  applyLoadedSession();
  Q_EMIT changed();
  // Comes after applyLoadedSession because it asks the server only for what the local session
  // could not supply. The task is not awaited; the guard inside covers a page closed in the
  // meantime.
  loadPeerDetails();
}

void AccountInfoController::onClose() {
  searchDebounce_ = nullptr;  // the base stops and destroys it
  PageController::onClose();
}

QString AccountInfoController::displayName() const {
  if (!args_.nickname.trimmed().isEmpty()) return args_.nickname.trimmed();
  if (!args_.username.trimmed().isEmpty()) return args_.username.trimmed();
  return args_.title.trimmed();
}

void AccountInfoController::setCompactHeader(bool compact) {
  if (compactHeader_ == compact) return;
  compactHeader_ = compact;
  Q_EMIT changed();
}

std::optional<SessionModel> AccountInfoController::loadSession() const {
  return args_.loadSession(sessions_.sessions());
}

void AccountInfoController::applyLoadedSession() {
  const std::optional<SessionModel> session = loadSession();
  if (!session) return;
  args_.sessionId = session->session_id;
  // A peer id given by the caller wins: the peer fields then stay as passed, and only the session
  // id and an empty title are taken from the session.
  if (!args_.peerIdGiven) {
    if (args_.groupKey.trimmed().isEmpty()) args_.groupKey = sessionRouteKey(*session);
    auto fill = [](QString& field, const QString& value) {
      if (field.trimmed().isEmpty() && !value.trimmed().isEmpty()) field = value.trimmed();
    };
    fill(args_.peerId, session->peer_id);
    fill(args_.nickname, session->peer_nickname);
    fill(args_.username, session->peer_username);
    // Unlike the text fields, a type known to the session replaces one that was already set.
    if (session->peer_type > 0) args_.peerType = session->peer_type;
  }
  if (args_.title.trimmed().isEmpty()) args_.title = sessions_.sessionDisplayTitle(session->session_id, session->title);
}

QString AccountInfoController::routeKey() const { return args_.routeKey(sessions_.sessions()); }

// Yields no member when there is no service or session id, when the request fails, or when
// session_type is not 1. loadPeerDetails then leaves the fields as they are.
QCoro::Task<std::optional<PeerMember>> AccountInfoController::resolvePeerFromDetail() {
  if (!sessionService_) co_return std::nullopt;
  const std::optional<SessionModel> session = loadSession();
  const QString sid = session ? session->session_id : args_.sessionId.trimmed();
  if (sid.isEmpty()) co_return std::nullopt;
  const auto alive = guard();
  const SessionDetailResult detail = co_await sessionService_->fetchSessionDetail(sid);
  // The guard is tested first because the code below reads members. The object check is needed
  // since value() with a key works only on a JSON object.
  if (!alive || detail.code != 0 || !detail.data || !detail.data->is_object()) co_return std::nullopt;
  if (readJsonIntOr(detail.data->value("session_type", Json()), 0) != 1) co_return std::nullopt;
  const QString me = currentUserId_ ? currentUserId_() : QString();
  co_return pickPeerMember(detail.data->value("members", Json()), me, args_.peerType);
}

QCoro::Task<> AccountInfoController::loadPeerDetails() {
  const auto alive = guard();
  if (args_.peerId.trimmed().isEmpty() || args_.peerType < 1) {
    loading_ = true;
    Q_EMIT changed();
    const std::optional<PeerMember> member = co_await resolvePeerFromDetail();
    // resolvePeerFromDetail also returns nothing when the page has closed, so an empty result does
    // not show whether the members below may still be touched.
    if (!alive) co_return;
    loading_ = false;
    if (member) {
      // The id is taken from the member even if only the type was missing, so that id and type
      // belong together. The names fill only empty fields.
      args_.peerId = member->member_id;
      if (member->member_type > 0) args_.peerType = member->member_type;
      if (args_.nickname.trimmed().isEmpty()) args_.nickname = member->nickname;
      if (args_.username.trimmed().isEmpty()) args_.username = member->username;
    }
    Q_EMIT changed();
  }
  // The friend and agent lists complete the peer once those services exist.
}

void AccountInfoController::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  // Each change restarts the wait, so a quick run of keystrokes leads to one search, for the last
  // text.
  if (searchDebounce_) cancelTimer(searchDebounce_);
  searchDebounce_ = startSingleShot(kSearchDebounceMs, [this] {
    // Cleared first so that a later setSearchText does not try to cancel a timer that has already
    // fired.
    searchDebounce_ = nullptr;
    const QString trimmed = searchText_.trimmed();
    if (trimmed.isEmpty()) {
      ++historySearchGeneration_;  // a search still running is stale now
      clearHistory();
    } else {
      searchHistory(trimmed);
    }
  });
}

void AccountInfoController::clearHistory() {
  if (historyResults_.isEmpty()) return;
  historyResults_.clear();
  Q_EMIT historyResultsChanged();
}

QCoro::Task<> AccountInfoController::searchHistory(QString text) {
  // With searches 1 and 2 both running, the counter stands at 2, so the result of 1 is dropped
  // even if it arrives last. The route key and session id are read before the wait and thus belong
  // to the moment the search began.
  const int generation = ++historySearchGeneration_;
  const QString key = routeKey();
  const QString sid = args_.sessionId.trimmed();
  const auto alive = guard();
  const QStringList keywords = dedupeKeywords({text});
  // Starts as an empty result, so a text that yields no keywords empties the list without reading
  // the store. A failed read ends the same way through valueOr below.
  DbResult<std::vector<Json>> rows = DbResult<std::vector<Json>>::of({});
  if (!keywords.isEmpty()) rows = co_await store_.searchSessions(keywords, kHistoryLimit);
  if (!alive || generation != historySearchGeneration_) co_return;
  QList<SessionModel> found;
  QSet<QString> seen;
  const std::vector<Json> storedRows = std::move(rows).valueOr({});
  for (const Json& row : storedRows) {
    Parsed<SessionModel> parsed = SessionModel::fromJson(row);
    if (!parsed) continue;
    const SessionModel& s = *parsed;
    if (seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    // The route key decides when there is one, which also finds other sessions with the same peer.
    // Only without a key must the session id itself match.
    const bool mine = !key.isEmpty() ? sessionRouteKey(s) == key : (!sid.isEmpty() && s.session_id.trimmed() == sid);
    if (mine) found << s;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const SessionModel& a, const SessionModel& b) { return compareSessionsByPinAndTime(a, b) < 0; });
  historyResults_ = std::move(found);
  Q_EMIT historyResultsChanged();
}

// Keeps the order of historyResults_, so a row's position is the index that openResult expects.
QVariantList AccountInfoController::historyResultMaps() const {
  QVariantList out;
  out.reserve(historyResults_.size());
  for (const SessionModel& s : historyResults_) {
    out << QVariantMap{{QStringLiteral("sessionId"), s.session_id},
                       {QStringLiteral("title"), sessions_.sessionDisplayTitle(s.session_id, s.title)},
                       {QStringLiteral("lastMessage"), s.last_message},
                       {QStringLiteral("isPinned"), s.is_pinned}};
  }
  return out;
}

}  // namespace nolu

namespace nolu {

void AccountInfoController::openResult(int index) {
  // The results may have been replaced by a shorter list since the row was shown, so an index
  // outside the list is ignored.
  if (index < 0 || index >= historyResults_.size() || !openChat_) return;
  const SessionModel& s = historyResults_.at(index);
  ChatSessionArguments args;
  args.session_id = s.session_id;
  args.title = sessions_.sessionDisplayTitle(s.session_id, s.title);
  // Everything except "group" opens as private: " Group " gives group, while an empty or unknown
  // type gives private.
  args.type =
      s.type.trimmed().toLower() == QLatin1String("group") ? QStringLiteral("group") : QStringLiteral("private");
  openChat_(args);
}

}  // namespace nolu
