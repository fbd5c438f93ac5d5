#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/json/Json.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "sessions/records/AgentModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

class FriendService;
class LocalDb;
class SessionList;
class SessionService;
class Translations;

// A conversation a profile card can be forwarded to.
struct ProfileForwardTarget {
  QString sessionId;
  QString title;
  bool isGroup = false;
  QString avatarUrl;
};

// What the profile page takes from outside. Everything but the clock, the
// session list and the store may be missing; the rules that read a missing
// piece fall through (no friend service: nobody is a friend).
struct AccountInfoDeps {
  Ref<SessionService> sessionService;
  Ref<FriendService> friends;
  Ref<const Translations> texts;  // previews and time labels; none: raw text
  Callback<QString()> currentUserId;
  Callback<void(const ChatSessionArguments&)> openChat;
  // The agent lists (own and shared with the user); none: no agents.
  Callback<QList<AgentModel>()> ownAgents;
  Callback<QList<AgentModel>()> sharedAgents;
  // Whether the agent list was ever loaded, and a load (shared when one runs).
  Callback<bool()> agentsLoaded;
  Callback<QCoro::Task<>()> loadAgents;
  // Opens (and makes) the private chat with a peer; its id, empty on failure.
  Callback<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> openPrivateChatWithPeer;
  Callback<QCoro::Task<>()> forceSessionSync;
  Callback<void(const QString& text, bool error)> toast;
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> confirmDestructive;
  Callback<void(const QString& route, const QVariantMap& arguments, const QVariantMap& query)> navigate;
  Callback<void(const QString& text)> copyToClipboard;
  // Forwarding the profile card: the targets, and sending a text into one.
  Callback<QList<ProfileForwardTarget>()> forwardTargets;
  Callback<void(const QString& sessionId, const QString& text, const Json& extra)> sendChatMessage;
  // The history rows' menu.
  Callback<QCoro::Task<bool>(QString sessionId, bool pinned)> setSessionPinned;
  Callback<QCoro::Task<bool>(QString sessionId, bool muted)> setSessionMuted;
  Callback<QCoro::Task<std::optional<QStringList>>()> favoriteIds;
  Callback<QCoro::Task<bool>(QString sessionId, bool favorite)> setFavorite;
  Callback<void()> favoritesChanged;
  // The remark dialog over the page (its content calls confirmRemark).
  Callback<void(QObject* controller, const QString& currentRemark)> showRemarkDialog;
};

// The profile page ("/account-info") of a person, an agent or the user: the
// peer filled from the route's arguments, the session list, the session's
// detail and the friend and agent lists (a person's public profile from the
// server wins over names a link carried); who may see what; the one action
// of the header; the more-menu (forward, remark, report, delete); and the
// conversations with the peer with their search.
class AccountInfoController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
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
  Q_PROPERTY(QString displayName READ displayTitle NOTIFY changed)
  Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY changed)
  Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
  Q_PROPERTY(QString userIdLine READ userIdLine NOTIFY changed)
  Q_PROPERTY(QString introductionPreview READ introductionPreview NOTIFY changed)
  Q_PROPERTY(QString avatarSeed READ avatarSeed NOTIFY changed)
  Q_PROPERTY(QString currentRemark READ currentRemark NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool friendRequestSent READ friendRequestSent NOTIFY changed)
  Q_PROPERTY(bool isSelf READ isSelf NOTIFY changed)
  Q_PROPERTY(bool isFriend READ isFriend NOTIFY changed)
  Q_PROPERTY(bool canViewHistory READ canViewHistory NOTIFY changed)
  Q_PROPERTY(bool canAddFriend READ canAddFriend NOTIFY changed)
  Q_PROPERTY(bool canManageFriend READ canManageFriend NOTIFY changed)
  Q_PROPERTY(bool canReport READ canReport NOTIFY changed)
  Q_PROPERTY(bool canForward READ canForward NOTIFY changed)
  // "startChat", "addFriend", "requestSent" or "" (no button).
  Q_PROPERTY(QString actionKind READ actionKind NOTIFY changed)
  // What shows under the header: "history", "notFriend" or "".
  Q_PROPERTY(QString bodyKind READ bodyKind NOTIFY changed)
  // [{action, textKey, destructive}] of the more-menu; empty: no button.
  Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY changed)
  Q_PROPERTY(bool compactHeader READ compactHeader WRITE setCompactHeader NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QVariantList historyResults READ historyResultMaps NOTIFY historyResultsChanged)
  // [{sessionId, title, preview, timeLabel, isPinned, isMuted, unreadCount, type, opened}]
  Q_PROPERTY(QVariantList historyRows READ historyRows NOTIFY historyResultsChanged)
  Q_PROPERTY(int historyCount READ historyCount NOTIFY historyResultsChanged)
  Q_PROPERTY(QString openedSessionId READ openedSessionId NOTIFY historyResultsChanged)

 public:
  static constexpr qint64 kSearchDebounceMs = 200;
  static constexpr int kHistoryLimit = 200;
  static constexpr int kRemarkMaxLength = 50;

  AccountInfoController(Clock& clock, SessionList& sessions, LocalDb& store, AccountInfoDeps deps,
                        QObject* parent = nullptr);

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

  // ---- texts ----
  QString displayTitle() const;
  QString sessionTitle() const;
  QString accountLine() const;
  QString userIdLine() const;
  QString introductionPreview() const;
  QString currentRemark() const;
  QString avatarSeed() const;

  // ---- who may see what ----
  bool isSelf() const;
  bool isFriend() const;
  bool isMyAgent() const;
  bool isSharedAgent() const;
  bool canViewHistory() const;
  bool canAddFriend() const;
  bool canManageFriend() const;
  bool canReport() const;
  bool canForward() const;
  QString actionKind() const;
  QString bodyKind() const;
  QVariantList menuEntries() const;

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool friendRequestSent() const { return friendRequestSent_; }
  int friendsRevision() const { return friendsRevision_; }
  int agentsRevision() const { return agentsRevision_; }

  // ---- the header while scrolling ----
  bool compactHeader() const { return compactHeader_; }
  void setCompactHeader(bool compact);
  Q_INVOKABLE void onHeaderMeasured(double height);
  // The scroll view's offset changed (attached: the view exists).
  Q_INVOKABLE void onScroll(double offset);
  double headerHeight() const { return headerHeight_; }

  // ---- the history ----
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  const QList<SessionModel>& historyResults() const { return historyResults_; }
  QVariantList historyResultMaps() const;
  // The rows shown: the search's results while there is a query, else the
  // listed sessions with the peer, pinned first, newest first.
  QList<SessionModel> historyEntries() const;
  QList<SessionModel> historyMatches() const;
  QVariantList historyRows() const;
  int historyCount() const { return int(historyMatches().size()); }
  QString openedSessionId() const { return openedSessionId_; }
  Q_INVOKABLE void openResult(int index);
  Q_INVOKABLE void openHistorySession(const QString& sessionId);
  int historySearchGeneration() const { return historySearchGeneration_; }

  // ---- actions ----
  Q_INVOKABLE void runAction();
  QCoro::Task<> addFriend();
  QCoro::Task<> startChat();
  QCoro::Task<> openChatWith(QString peerId, qint64 peerType);
  Q_INVOKABLE void onMenuAction(const QString& action);
  QCoro::Task<> confirmDeleteFriend();
  QCoro::Task<bool> deleteFriend();
  // The remark dialog's confirm; the dialog closes on remarkSaved.
  Q_INVOKABLE void confirmRemark(const QString& remark) { saveRemarkFromDialog(remark); }
  QCoro::Task<bool> saveRemark(QString remark);
  QCoro::Task<> forwardUserCard(std::optional<QString> pickedSessionId = std::nullopt);
  Q_INVOKABLE QVariantList forwardTargetMaps() const;
  Q_INVOKABLE void forwardTo(const QString& sessionId) { forwardUserCard(sessionId); }
  int sendUserCard(const QString& sessionId);
  Q_INVOKABLE void openReportPage();
  Q_INVOKABLE void copyUserId();
  // The history rows' menu: its favourite mark loads first.
  Q_INVOKABLE void requestSessionMenu(const QString& sessionId);
  Q_INVOKABLE void toggleSessionPin(const QString& sessionId, bool pinned);
  Q_INVOKABLE void toggleSessionMute(const QString& sessionId, bool muted);
  Q_INVOKABLE void toggleSessionFavorite(const QString& sessionId, bool favorite);

  std::optional<SessionModel> loadSession() const;
  void applyLoadedSession();
  QString routeKey() const;
  QCoro::Task<> loadPeer();
  QCoro::Task<std::optional<PeerMember>> resolvePeerFromDetail();
  QCoro::Task<> searchHistory(QString text);
  void refreshPeerDisplay();
  void refreshAgentDisplay();
  // The agent lists changed (the composition connects their signals here).
  void onAgentsChanged();

 Q_SIGNALS:
  void changed();
  void searchTextChanged();
  void historyResultsChanged();
  void remarkSaved();
  // The forward picker opens with the targets.
  void forwardPickerRequested(const QVariantList& targets);
  // The history row's menu opens, with its favourite mark.
  void sessionMenuReady(const QString& sessionId, bool isPinned, bool isMuted, bool isFavorite);

 private:
  void clearHistory();
  void onFriendsChanged();
  QCoro::Task<> saveRemarkFromDialog(QString remark);
  std::optional<AgentModel> agentById(const QList<AgentModel>& agents) const;

  SessionList& sessions_;
  LocalDb& store_;
  AccountInfoDeps deps_;
  AccountInfoArguments args_;
  bool loading_ = false;
  bool busy_ = false;
  bool friendRequestSent_ = false;
  int friendsRevision_ = 0;
  int agentsRevision_ = 0;
  bool compactHeader_ = false;
  double headerHeight_ = 0;
  double scrollOffset_ = 0;
  bool scrollAttached_ = false;
  QString searchText_;
  Timer* searchDebounce_ = nullptr;
  QList<SessionModel> historyResults_;
  int historySearchGeneration_ = 0;
  QString openedSessionId_;
  QPointer<FriendService> friends_;
};

// The profile card of a person or an agent as a chat message; an argument
// error ("userId" / "nickname" / "peerType" and why) when the card cannot be
// made.
struct UserProfileCardText {
  QString text;
  Json extra = Json::object();
  QString errorArgument;
  QString errorMessage;
  bool ok() const { return errorArgument.isEmpty(); }
};
UserProfileCardText buildUserProfileCard(const QString& avatarUrl, const QString& nickname, int peerType,
                                         const QString& userId);

}  // namespace nolu
