#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "sessions/favorites/UserSessionFavoriteService.h"
#include "sessions/records/SessionModel.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace nolu {

// The favourites shown: the server's order, narrowed by the filter.
class FavoritesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by FavoritesController")

 public:
  enum Role {
    SessionIdRole = Qt::UserRole + 1,  // the favourite's session id
    TitleRole,                         // its title, the session id when it has none
    LastMessageRole,                   // the last message, may be empty
    IsGroupRole,                       // a group session
    AvatarColorRole,                   // the colour the conversation list gives it
  };
  using SessionLookup = std::function<std::optional<SessionModel>(const QString& sessionId)>;
  using QAbstractListModel::QAbstractListModel;

  // Favourites carry no peer: the known session supplies it.
  void setSessionLookup(SessionLookup lookup) { findSession_ = std::move(lookup); }

  void setFavorites(QList<FavoriteSession> favorites);
  const QList<FavoriteSession>& favorites() const { return favorites_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QList<FavoriteSession> favorites_;
  SessionLookup findSession_;
};

// Title match or peer nickname match, ignoring case; a blank query keeps all.
QList<FavoriteSession> filterFavorites(const QList<FavoriteSession>& favorites, const QString& query);
// The title a favourite row shows and opens the chat with.
QString favoriteRowTitle(const FavoriteSession& favorite);

struct FavoritesDeps {
  UserSessionFavoriteService& service;
  Callback<void(const ChatSessionArguments&)> openChat;
  // The conversation list, where one is open, re-reads its marks.
  Callback<void()> favoritesChanged;
  // The known session of an id (none: avatars coloured by the session id).
  Callback<std::optional<SessionModel>(const QString& sessionId)> findSession;
};

// The favourites page: the list from the server, the filter, opening and
// removing. A failed load keeps the rows shown and says so (errorText)
// instead of the empty state.
class FavoritesController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the favourites route's binding")
  Q_PROPERTY(nolu::FavoritesModel* model READ model CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

 public:
  explicit FavoritesController(FavoritesDeps deps, QObject* parent = nullptr);

  FavoritesModel* model() { return &model_; }
  bool loading() const { return loading_; }
  QString errorText() const { return errorText_; }
  QString query() const { return query_; }
  void setQuery(const QString& query);
  const QList<FavoriteSession>& favorites() const { return favorites_; }

  QCoro::Task<> load();
  QCoro::Task<bool> removeFavorite(QString sessionId);

  Q_INVOKABLE void reload() { load(); }
  Q_INVOKABLE void openAt(int index);
  Q_INVOKABLE void removeAt(int index);

 Q_SIGNALS:
  void loadingChanged();
  void errorTextChanged();
  void queryChanged();

 private:
  void setLoading(bool loading);
  void setErrorText(const QString& text);
  void applyFilter();

  FavoritesDeps deps_;
  FavoritesModel model_;
  QList<FavoriteSession> favorites_;
  bool loading_ = true;
  QString errorText_;
  QString query_;
  AliveFlag alive_;
};

}  // namespace nolu
