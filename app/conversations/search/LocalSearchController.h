#pragma once

#include "conversations/search/LocalSearchQueries.h"
#include "core/Liveness.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "sessions/records/SessionModel.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

class LocalDb;

// One line of the results list: a section header or a hit.
struct LocalSearchRow {
  enum class Kind { SessionHeader, Session, MessageHeader, Message };
  Kind kind = Kind::Session;
  QString title;     // header text, or the hit's title
  QString subtitle;  // last message or message text; may be empty
  QString sessionId;
  QString type;  // "private" or "group"
  // The profile an avatar tap opens; empty peer id: the avatar opens the chat.
  QString peerId;
  qint64 peerType = 0;
  QString peerNickname;
  QString peerUsername;
  // What its placeholder colour comes from: the conversation list's key, so
  // a conversation is coloured alike on both pages.
  QString avatarKey;
};

class LocalSearchModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by LocalSearchController")

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "sessionHeader", "session", "messageHeader", "message"
    TitleRole,                    // header text or hit title
    SubtitleRole,                 // the second line, may be empty
    SessionIdRole,                // the hit's session
    IsGroupRole,                  // drawn with the group avatar
    AvatarColorRole,              // its placeholder colour, as the list's
  };
  using QAbstractListModel::QAbstractListModel;
  void setRows(QList<LocalSearchRow> rows);
  const QList<LocalSearchRow>& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QList<LocalSearchRow> rows_;
};

struct LocalSearchDeps {
  LocalDb& db;
  // The session as the in-memory list has it; none when it is not there.
  std::function<std::optional<SessionModel>(const QString& sessionId)> findSession{};
  std::function<void(const ChatSessionArguments&)> openChat{};
  // The peer's profile page: route query parameters and arguments.
  std::function<void(const QVariantMap& parameters, const QVariantMap& arguments)> openProfile{};
};

// The keywords a route hands in, as the field's text: each element as
// trimmed text, blanks dropped, joined by single spaces; empty when the
// arguments hold no list under "keywords".
QString searchTextFromRouteArguments(const QVariant& arguments);
// The rows for a result: each group under its header, only when it has hits.
QList<LocalSearchRow> localSearchRows(const LocalSearchResults& results,
                                      const std::function<std::optional<SessionModel>(const QString&)>& findSession);

// The local search page: searches sessions and messages in the store only.
// `hasResult` is false before the first search and after a blank one.
class LocalSearchController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the local search route's binding")
  Q_PROPERTY(nolu::LocalSearchModel* model READ model CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY stateChanged)
  Q_PROPERTY(bool resultEmpty READ resultEmpty NOTIFY stateChanged)

 public:
  explicit LocalSearchController(LocalSearchDeps deps, QObject* parent = nullptr);

  // Route start: fills the field from the arguments and searches at once.
  void onInit(const QVariant& arguments);

  LocalSearchModel* model() { return &model_; }
  QString text() const { return text_; }
  void setText(const QString& text);
  bool loading() const { return loading_; }
  bool hasResult() const { return result_.has_value(); }
  bool resultEmpty() const { return result_ && result_->isEmpty(); }
  const std::optional<LocalSearchResults>& result() const { return result_; }

  QCoro::Task<> search();
  Q_INVOKABLE void runSearch() { search(); }
  Q_INVOKABLE void openAt(int index);
  Q_INVOKABLE void openAvatarAt(int index);

 Q_SIGNALS:
  void textChanged();
  void stateChanged();

 private:
  void openChatOf(const LocalSearchRow& row);

  LocalSearchDeps deps_;
  LocalSearchModel model_;
  QString text_;
  bool loading_ = false;
  std::optional<LocalSearchResults> result_;
  int generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
