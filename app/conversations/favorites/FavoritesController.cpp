/*
 * Backs a page of favourite sessions: it loads them from a service, narrows them by a text filter,
 * and opens or removes the one at a given row. The controller keeps the full list in favorites_
 * while the model holds only the filtered copy, so a change to the list or the query reaches the
 * rows through applyFilter(). Row indexes from the view therefore count in the model's list, not
 * in favorites_. Both coroutines check an alive guard after their await before they touch a
 * member.
 */
#include "conversations/favorites/FavoritesController.h"

#include "conversations/ConversationListModel.h"
#include "core/views/AvatarRules.h"

#include "core/i18n/Translations.h"

namespace nolu {

void FavoritesModel::setFavorites(QList<FavoriteSession> favorites) {
  beginResetModel();
  favorites_ = std::move(favorites);
  endResetModel();
}

int FavoritesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(favorites_.size()); }

QVariant FavoritesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= favorites_.size()) return {};
  const FavoriteSession& f = favorites_.at(index.row());
  switch (role) {
    case SessionIdRole:
      return f.session_id;
    case TitleRole:
      return favoriteRowTitle(f);
    case LastMessageRole:
      return f.last_msg;
    case IsGroupRole:
      return f.isGroup();
    case AvatarColorRole: {
      // The lookup runs on each request for this role, so the colour follows the session known at
      // that moment; without a known session the id serves as the key.
      const std::optional<SessionModel> known = findSession_ ? findSession_(f.session_id) : std::nullopt;
      return paletteColorFor(known ? conversationAvatarKey(*known) : f.session_id);
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> FavoritesModel::roleNames() const {
  return {{SessionIdRole, "sessionId"},
          {TitleRole, "title"},
          {LastMessageRole, "lastMessage"},
          {IsGroupRole, "isGroup"},
          {AvatarColorRole, "avatarColor"}};
}

QList<FavoriteSession> filterFavorites(const QList<FavoriteSession>& favorites, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return favorites;
  QList<FavoriteSession> out;
  for (const FavoriteSession& f : favorites) {
    // Both sides are lowercased, so the query " AN " keeps a favourite titled "Dana". A missing
    // nickname counts as empty text, which never contains the non-empty query.
    if (f.title.toLower().contains(q) || f.peer_nickname.value_or(QString()).toLower().contains(q)) out.append(f);
  }
  return out;
}

QString favoriteRowTitle(const FavoriteSession& favorite) {
  return favorite.title.isEmpty() ? favorite.session_id : favorite.title;
}

FavoritesController::FavoritesController(FavoritesDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  model_.setSessionLookup(deps_.findSession.function());
}

void FavoritesController::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit queryChanged();
  applyFilter();
}

void FavoritesController::setLoading(bool loading) {
  // loading_ starts out true, so the first load() raises no signal when it begins, only when it
  // ends.
  if (loading_ == loading) return;
  loading_ = loading;
  emit loadingChanged();
}

void FavoritesController::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  emit errorTextChanged();
}

void FavoritesController::applyFilter() { model_.setFavorites(filterFavorites(favorites_, query_)); }

QCoro::Task<> FavoritesController::load() {
  auto alive = alive_.guard();
  setLoading(true);
  const ApiResult<QList<FavoriteSession>> result = co_await deps_.service.list();
  if (!alive) co_return;
  if (result.ok) {
    // A successful reply that carries no data empties the list.
    favorites_ = result.data.value_or(QList<FavoriteSession>{});
    setErrorText({});
    applyFilter();
  } else {
    setErrorText(i18n("favorites_load_failed"));
  }
  setLoading(false);
}

// The id is taken by value because the coroutine needs it after the await, and removeAt() passes
// one that lives in the model's list. The row goes only once the service has agreed; false means
// it did not, or the controller is gone.
QCoro::Task<bool> FavoritesController::removeFavorite(QString sessionId) {
  auto alive = alive_.guard();
  const QString sid = sessionId.trimmed();
  const bool removed = co_await deps_.service.remove(sid);
  if (!alive || !removed) co_return false;
  favorites_.removeIf([&sid](const FavoriteSession& f) { return f.session_id == sid; });
  applyFilter();
  deps_.favoritesChanged();
  co_return true;
}

void FavoritesController::openAt(int index) {
  const QList<FavoriteSession>& shown = model_.favorites();
  if (index < 0 || index >= shown.size()) return;
  const FavoriteSession& f = shown.at(index);
  ChatSessionArguments args;
  args.session_id = f.session_id;
  args.title = f.title;
  args.type = f.isGroup() ? QStringLiteral("group") : QStringLiteral("private");
  deps_.openChat(args);
}

void FavoritesController::removeAt(int index) {
  const QList<FavoriteSession>& shown = model_.favorites();
  if (index < 0 || index >= shown.size()) return;
  removeFavorite(shown.at(index).session_id);
}

}  // namespace nolu
