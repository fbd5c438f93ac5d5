#pragma once

#include "conversations/search/LocalSearchQueries.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "sessions/records/SessionModel.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class LocalDb;
class Translations;

// Who the user and the people of their messages are, as a search result
// names them.
class LocalSearchPeople {
 public:
  virtual ~LocalSearchPeople() = default;
  virtual QString currentUserId() const = 0;
  // The user's own name and picture, as their messages show them.
  virtual QString ownName() const = 0;
  virtual QString ownAvatarUrl() const = 0;
  // A friend's, a known profile's or an agent's; empty when unknown.
  virtual QString displayNameOf(const QString& id) const = 0;
  virtual QString avatarUrlOf(const QString& id) const = 0;
};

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
  // A message hit: who sent it (the row is theirs: their name and picture,
  // the conversation beside), the message, and its time.
  QString sender;
  QString senderAvatarUrl;
  QString senderId;
  bool own = false;
  QString msgId;
  qint64 createdAt = 0;
  bool operator==(const LocalSearchRow&) const = default;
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
    SenderRole,                   // a message hit: its sender's name (else empty)
    SenderAvatarUrlRole,          // the sender's picture; empty: the placeholder
    SenderColorRole,              // the sender's placeholder colour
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
  const Translations& texts;  // the plain previews of messages
  const LocalSearchPeople& people;
  // The session as the in-memory list has it; none when it is not there.
  Callback<std::optional<SessionModel>(const QString& sessionId)> findSession;
  Callback<void(const ChatSessionArguments&)> openChat;
  // The peer's profile page: route query parameters and arguments.
  Callback<void(const QVariantMap& parameters, const QVariantMap& arguments)> openProfile;
};

// The keywords a route hands in, as the field's text: each element as
// trimmed text, blanks dropped, joined by single spaces; empty when the
// arguments hold no list under "keywords".
QString searchTextFromRouteArguments(const QVariant& arguments);
// The rows for a result: each group under its header, only when it has hits.
// A subtitle is the text as the conversation list previews it (markdown
// removed, a card as its line, mentions as names), from a little before the
// first keyword when that lies far in.
QList<LocalSearchRow> localSearchRows(const LocalSearchResults& results, const LocalSearchDeps& deps,
                                      const QStringList& keywords);
// The preview of a message text; `nameOf` names a mentioned id.
QString localSearchPreview(const Translations& texts, const QString& text,
                           const std::function<QString(const QString& id)>& nameOf);
// The part of a preview the row shows: from a word start a little before
// the first keyword when that lies beyond `lead` characters, marked "…".
QString localSearchSnippet(const QString& text, const QStringList& keywords, int lead = 24);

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
  // The keywords of the shown result, which its rows mark.
  Q_PROPERTY(QStringList keywords READ keywords NOTIFY stateChanged)

 public:
  explicit LocalSearchController(LocalSearchDeps deps, QObject* parent = nullptr);

  // Route start: fills the field from the arguments and searches at once.
  void onInit(const QVariant& arguments);
  // Keeps the people the deps name for as long as the page lives.
  void keepPeople(std::unique_ptr<LocalSearchPeople> people) { ownedPeople_ = std::move(people); }

  LocalSearchModel* model() { return &model_; }
  QString text() const { return text_; }
  void setText(const QString& text);
  bool loading() const { return loading_; }
  bool hasResult() const { return result_.has_value(); }
  bool resultEmpty() const { return result_ && result_->isEmpty(); }
  const std::optional<LocalSearchResults>& result() const { return result_; }
  QStringList keywords() const { return keywords_; }

  QCoro::Task<> search();
  Q_INVOKABLE void runSearch() { search(); }
  Q_INVOKABLE void openAt(int index);
  Q_INVOKABLE void openAvatarAt(int index);

 Q_SIGNALS:
  void textChanged();
  void stateChanged();

 private:
  void openChatOf(const LocalSearchRow& row);

  std::unique_ptr<LocalSearchPeople> ownedPeople_;  // before deps_: it refers to them
  LocalSearchDeps deps_;
  LocalSearchModel model_;
  QString text_;
  bool loading_ = false;
  std::optional<LocalSearchResults> result_;
  QStringList keywords_;
  int generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
