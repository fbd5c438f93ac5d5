#pragma once

#include "core/lifecycle/PageController.h"
#include "im/sessionargs/ChatSessionArguments.h"

#include <QCoroTask>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace nolu {

class LocalDb;
class SessionList;
class SessionService;

// The account info page ("/account-info"): the peer of a conversation, filled
// from the route's arguments, the session list and the session's detail on
// the server, and the search over the stored conversations with that peer.
// The friend and agent lists complete the peer once their services exist;
// until then those steps are skipped.
class AccountInfoController : public PageController {
  Q_OBJECT
  Q_PROPERTY(QString groupKey READ groupKey NOTIFY changed)
  Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(int peerType READ peerType NOTIFY changed)
  Q_PROPERTY(bool peerIdGiven READ peerIdGiven NOTIFY changed)
  Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
  Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
  Q_PROPERTY(QString username READ username NOTIFY changed)
  Q_PROPERTY(QString introduction READ introduction NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool compactHeader READ compactHeader WRITE setCompactHeader NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QVariantList historyResults READ historyResultMaps NOTIFY historyResultsChanged)

 public:
  static constexpr qint64 kSearchDebounceMs = 200;
  static constexpr int kHistoryLimit = 200;

  // sessionService may be null (not registered): the peer is then not
  // completed from the session's detail. currentUserId: empty when no user.
  // openChat: opens the chat page with a session's arguments.
  AccountInfoController(Clock& clock, SessionList& sessions, LocalDb& store, SessionService* sessionService,
                        std::function<QString()> currentUserId,
                        std::function<void(const ChatSessionArguments&)> openChat, QObject* parent = nullptr);

  // Reads the arguments and starts everything (the page's first step).
  void onInit(const QVariantMap& arguments, const QVariantMap& parameters);
  void onClose() override;

  QString groupKey() const { return args_.groupKey; }
  QString sessionId() const { return args_.sessionId; }
  QString title() const { return args_.title; }
  int peerType() const { return int(args_.peerType); }
  bool peerIdGiven() const { return args_.peerIdGiven; }
  QString peerId() const { return args_.peerId; }
  QString nickname() const { return args_.nickname; }
  QString username() const { return args_.username; }
  QString introduction() const { return args_.introduction; }
  QString avatarUrl() const { return args_.avatarUrl; }
  // The nickname, else the user name, else the title.
  QString displayName() const;
  bool loading() const { return loading_; }
  bool compactHeader() const { return compactHeader_; }
  void setCompactHeader(bool compact);
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  const QList<SessionModel>& historyResults() const { return historyResults_; }
  QVariantList historyResultMaps() const;
  // Opens the chat of one history result.
  Q_INVOKABLE void openResult(int index);
  int historySearchGeneration() const { return historySearchGeneration_; }

  std::optional<SessionModel> loadSession() const;
  void applyLoadedSession();
  QString routeKey() const;
  QCoro::Task<> loadPeerDetails();
  QCoro::Task<std::optional<PeerMember>> resolvePeerFromDetail();
  QCoro::Task<> searchHistory(QString text);

 Q_SIGNALS:
  void changed();
  void searchTextChanged();
  void historyResultsChanged();

 private:
  void clearHistory();

  SessionList& sessions_;
  LocalDb& store_;
  SessionService* sessionService_;
  std::function<QString()> currentUserId_;
  std::function<void(const ChatSessionArguments&)> openChat_;
  AccountInfoArguments args_;
  bool loading_ = false;
  bool compactHeader_ = false;
  QString searchText_;
  Timer* searchDebounce_ = nullptr;
  QList<SessionModel> historyResults_;
  int historySearchGeneration_ = 0;
};

}  // namespace nolu
