#pragma once

#include "conversations/ConversationDirectory.h"
#include "conversations/ConversationListModel.h"
#include "conversations/ConversationRest.h"
#include "conversations/ConversationRow.h"
#include "conversations/PeerChats.h"
#include "conversations/UnreadMentions.h"
#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "im/send/SessionActivities.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "sessions/records/Conversation.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class Translations;

struct Messaging;
class LocalDb;
class SessionList;
class SessionService;

// What the list asks of the page that shows it.
class ConversationListHost {
 public:
  virtual ~ConversationListHost() = default;
  virtual void openChat(const ChatSessionArguments& arguments) = 0;
  virtual void showErrorToast(const QString& message) = 0;
  // A destructive confirmation.
  virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
  // Opens the quick agent set-up and completes when it closes.
  virtual QCoro::Task<> openQuickSetup() = 0;
  // Whether the conversations tab is the home tab shown.
  virtual bool isConversationsTabActive() const = 0;
};

// The saved drafts of the chats. Their owner calls draftsChanged() on the
// list when the set changes.
class ConversationDraftSource {
 public:
  virtual ~ConversationDraftSource() = default;
  virtual bool hasDraft(const QString& sessionId) const = 0;
  // The text the tile previews instead of the last message.
  virtual QString draftText(const QString& sessionId) const = 0;
};

// What the list controller takes from outside, all handed in by the
// composition.
struct ConversationListDeps {
  Messaging& messaging;
  Clock& clock;
  // The texts of the preview labels (image, code, ...).
  const Translations& translations;
  // The store of the mention flags and the local search.
  LocalDb& db;
  // Shared with the composition, which keeps them with the list's page.
  std::shared_ptr<ConversationListHost> host;
  std::shared_ptr<const ConversationDraftSource> drafts;
  Callback<QString()> currentUserId;
  // The session service; until it has started there is no server list and
  // no action yet.
  SessionService& sessionService;
  // The friend and agent directories; null where neither is registered:
  // names and avatars only from the sessions and their members.
  Callback<ConversationDirectory*()> findDirectory;
  // Whether an agent answers a call of the session for the user (false
  // without calls). Its owner calls delegatedCallsChanged() when that
  // changes.
  Callback<bool(const QString& sessionId)> hasDelegatedCall;
};

// The home conversation list: rows folded from the IM core's session list
// and the server's conversation pages (local mode until the first page
// arrives, merge mode after), ordered and published to the model with live
// reorders held back for 1.5 s; names, avatars, members and unread-mention
// flags for the tiles; paging, refresh and the row actions.
class ConversationListController : public QObject, public Lifecycle, public ConversationRowPresenter {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the home route's bindings")
  Q_PROPERTY(nolu::ConversationListModel* model READ model CONSTANT)
  Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY hasSessionsChanged)
  Q_PROPERTY(bool conversationsLoaded READ conversationsLoaded NOTIFY pagingChanged)
  Q_PROPERTY(bool conversationsLoading READ conversationsLoading NOTIFY pagingChanged)
  Q_PROPERTY(bool conversationsHasMore READ conversationsHasMore NOTIFY pagingChanged)
  Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(int namesRevision READ namesRevision NOTIFY namesRevisionChanged)
  Q_PROPERTY(int favoritesRevision READ favoritesRevision NOTIFY favoritesChanged)
  // The agent quick entry shows: an agent service is known and the user has
  // no agent to use yet.
  Q_PROPERTY(bool agentQuickEntryOffered READ agentQuickEntryOffered NOTIFY agentQuickEntryOfferedChanged)

 public:
  static constexpr qint64 kReorderHoldMs = 1500;
  static constexpr qint64 kStableBucketMs = 2000;
  static constexpr qint64 kSearchDebounceMs = 200;
  static constexpr qint64 kConversationsFetchDelayMs = 800;
  static constexpr qint64 kRefreshRetryMs = 300;
  static constexpr qint64 kLoadingPollMs = 100;
  static constexpr qint64 kConversationsCooldownMs = 1000;
  static constexpr qint64 kRateLimitBlockMs = 60'000;
  static constexpr qint64 kSessionPageCooldownMs = 1200;
  static constexpr qint64 kSessionPageRetryMs = 12'000;
  static constexpr qint64 kDetailQueuePauseMs = 2200;
  static constexpr int kTopUpRowCount = 20;
  static constexpr int kPrefetchRowCount = 8;
  static constexpr int kDetailQueueLimit = 24;
  static constexpr int kMaxGroupMembers = 9;

  explicit ConversationListController(ConversationListDeps deps, QObject* parent = nullptr);
  ~ConversationListController() override;

  void onInit() override;
  void onClose() override;

  ConversationListModel* model() const { return model_.get(); }
  // What the list shows (the model holds the same rows).
  const QList<ConversationRow>& rows() const { return rows_; }
  const QList<ConversationRow>& serverRows() const { return serverRows_; }
  bool hasSessions() const { return hasSessions_; }
  bool conversationsLoaded() const { return conversationsLoaded_; }
  bool conversationsLoading() const { return conversationsLoading_; }
  bool conversationsHasMore() const { return conversationsHasMore_; }
  QString searchQuery() const { return searchQuery_; }
  void setSearchQuery(const QString& query);
  int namesRevision() const { return namesRevision_; }
  bool agentQuickEntryOffered() const;
  // Opens the quick set-up and, once it closed, reloads the agents.
  Q_INVOKABLE void openQuickSetupAndRefresh();
  QCoro::Task<> openQuickSetupAndRefreshTask();
  bool isReorderHeld() const { return reorderTimer_ != nullptr; }
  qint64 nextConversationsRequestAtMs() const { return nextConversationsRequestAt_; }

  // ---- rows ----
  void rebuildRows();
  void buildRows();
  void buildRowsWithVisitorGroup(bool live = false);
  ConversationRow buildRow(const QString& key, const QList<SessionModel>& sessions) const;
  ConversationRow rowFromConversation(const Conversation& c) const;
  void refreshServerRowActivity();
  void publishRows(const QList<ConversationRow>& next, bool live);
  // Forgets the grouped sessions and built rows kept between builds (the
  // next build makes every row anew).
  void clearRowCaches();
  void cancelDeferredReorder();
  // Sets the pin of the server row (and the shown row) with the key.
  void setRowPinned(const QString& key, bool pinned);
  void reconcileBadgeTotals();

  // ---- server pages and refresh ----
  QCoro::Task<bool> loadConversations();
  // True when a page arrived.
  QCoro::Task<bool> loadNextConversations();
  QCoro::Task<> loadMoreIfNeeded();
  QCoro::Task<> refresh();
  QCoro::Task<> refreshFromServer();
  QCoro::Task<> topUpSessions();
  // One more page of the REST session list while it has more; true when
  // the page brought a session.
  QCoro::Task<bool> refreshSessionsThrottled();
  void scheduleConversationsFetch();
  bool isConversationsTabActive() const;

  // ---- row actions ----
  // Opens the row: its one session, the one unread session of an entry, or
  // asks the page for the session chooser (sessionChooserRequested).
  QCoro::Task<> openConversation(ConversationRow row);
  void openSession(const SessionModel& session, const ConversationRow& row);
  QList<SessionModel> sessionsOfEntry(const ConversationRow& row) const;
  // Every session of the row; the row's pin changes only for what the
  // server accepted (a refusal keeps the old state and shows a toast).
  QCoro::Task<bool> pinRow(ConversationRow row, bool pinned);
  QCoro::Task<bool> setRowMuted(ConversationRow row, bool muted);
  QCoro::Task<bool> setSessionPinned(QString sessionId, bool pinned);
  QCoro::Task<bool> setSessionMuted(QString sessionId, bool muted);
  QCoro::Task<bool> toggleFavorite(QString sessionId);
  QCoro::Task<> loadFavorites();
  // Re-reads the favourite marks; a failed read keeps the marks shown.
  Q_INVOKABLE void refreshFavoriteSessionIds() { loadFavorites(); }
  // The saved drafts changed: the rows' draft chips follow.
  void draftsChanged();
  void delegatedCallsChanged();
  // Clears the history of every session the row folds (here and, through
  // the server, for the account) and drops the row.
  QCoro::Task<> deleteRowHistory(ConversationRow row);
  QCoro::Task<bool> confirmAndDeleteRow(ConversationRow row);
  Q_INVOKABLE bool isFavorite(const QString& sessionId) const { return favoriteIds_.contains(sessionId.trimmed()); }
  int favoritesRevision() const { return favoritesRevision_; }
  // Read mark of a row: every session read, or the representative one
  // marked unread (one message).
  QCoro::Task<> setRowRead(ConversationRow row, bool read);

  // ---- a new session with an entry's peer ----
  bool canStartNewSession(const ConversationRow& row) const;
  // The peer of a private session: an agent by its id, a person by the id
  // the list knows or, failing that, from the session's members.
  QCoro::Task<std::optional<PeerRef>> resolveEntryPeer(SessionModel session);
  // False (with a toast) when no session could be made.
  QCoro::Task<bool> startNewSessionForEntry(ConversationRow row);
  Q_INVOKABLE bool canStartNewSessionForKey(const QString& key) const;
  Q_INVOKABLE void startNewSessionForKey(const QString& key);

  // ---- QML entry points (by row index; fire and forget) ----
  Q_INVOKABLE void openRow(int index);
  // The avatar of a row was tapped: profileRequested with the page to open.
  Q_INVOKABLE void openProfile(int index);
  Q_INVOKABLE void openProfileOfKey(const QString& key) { openProfile(model_->indexOfKey(key)); }
  // A row menu entry by the row's key: "pin", "read", "mute", "favorite",
  // "delete" (which asks first).
  Q_INVOKABLE void runRowAction(const QString& key, const QString& action);
  Q_INVOKABLE void openSessionOfRow(int index, const QString& sessionId);
  Q_INVOKABLE void togglePinAt(int index);
  Q_INVOKABLE void toggleMuteAt(int index);
  Q_INVOKABLE void toggleFavoriteAt(int index);
  Q_INVOKABLE void deleteAt(int index);
  Q_INVOKABLE void setSessionPinnedById(const QString& sessionId, bool pinned);
  Q_INVOKABLE void setSessionMutedById(const QString& sessionId, bool muted);
  Q_INVOKABLE void toggleFavoriteById(const QString& sessionId);
  // The sessions of a row for the session chooser: maps with sessionId,
  // title, preview, timeLabel, unreadCount, isPinned, isMuted, isFavorite.
  Q_INVOKABLE QVariantList sessionsAt(int index) const;
  // The first row with unread messages, or -1.
  Q_INVOKABLE int firstUnreadIndex() const;
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void refreshList();
  // What the page observes: the application coming back to the foreground
  // (a Qt::ApplicationState) and the home tab shown. Either refreshes the
  // list from the server when it brings the conversations tab back.
  Q_INVOKABLE void onApplicationStateChanged(int state);
  Q_INVOKABLE void onHomeTabChanged(int tab);
  // The confirmation text of the delete entry (what it does).
  Q_INVOKABLE QString deleteConfirmText() const;

  // ---- names, titles, avatars, members ----
  QString sessionTitleOf(const SessionModel& session);
  QString ownSessionTitleOf(const SessionModel& session) const;
  QString rowTitleOf(const ConversationRow& row);
  // A session's title in the sheet of its entry's sessions.
  QString threadTitleOf(const SessionModel& session) const;
  QString peerUserIdOf(const SessionModel& session);
  // Looks a user's name up once at a time; a name found raises namesRevision.
  QCoro::Task<> resolveUserName(QString userId);
  // The name an "@id" token of a preview shows, and the names that may
  // already follow it.
  std::optional<QString> mentionDisplayNameOf(const QString& id) const;
  QStringList mentionAliasesOf(const QString& id) const;
  // A preview with its mention tokens written as names, as plain text.
  QString conversationPreviewText(const QString& text) const;
  bool hasAgentMembers(const QString& sessionId) const {
    return sessionsWithAgentMembers_.contains(sessionId.trimmed());
  }
  QString displayNameCached(const QString& userId) const { return displayNames_.value(userId.trimmed()); }
  bool isPrivateRow(const ConversationRow& row) const;
  void enqueueDetail(const QString& sessionId);
  int detailQueueLength() const { return int(detailQueue_.size()); }
  void setSessionMembers(const QString& sessionId, const QList<MentionMember>& members);
  QList<MentionMember> sessionMembersOf(const QString& sessionId) const { return sessionMembers_.value(sessionId); }
  MentionMember memberFromEntry(const QString& id, qint64 type, const QString& nickname) const;
  bool hasUnreadMention(const QString& sessionId) const { return tracker_.hasUnreadMention(sessionId); }

  // ConversationRowPresenter
  QString rowDisplayTitleOf(const ConversationRow& row) override;
  QString rowPreviewText(const ConversationRow& row) override;
  QString formatConversationTime(qint64 epochMs) const override;
  QString rowAvatarUrlOf(const ConversationRow& row) override;
  QVariantList rowMembersOf(const ConversationRow& row) override;
  bool rowHasDraft(const ConversationRow& row) const override;
  bool rowHasDelegatedCall(const ConversationRow& row) const override;
  bool rowIsFavorite(const ConversationRow& row) const override;
  bool rowIsActive(const ConversationRow& row) const override;

 Q_SIGNALS:
  void hasSessionsChanged();
  void pagingChanged();
  void searchQueryChanged();
  void namesRevisionChanged();
  void agentQuickEntryOfferedChanged();
  void rowsChanged();
  // An entry with several sessions and no single unread one was opened.
  void sessionChooserRequested(const QString& key, const QVariantList& sessions);
  void favoritesChanged();
  // The profile of a row's peer ("/account-info") or group ("/group-info"),
  // with the route's arguments (texts, also its query parameters).
  void profileRequested(const QString& route, const QVariantMap& arguments);

 private:
  SessionList& sessionList() const;
  SessionService* sessionService() const;
  ConversationDirectory* directory() const;
  std::optional<AgentModel> agentOf(const QString& agentId) const;
  QList<SessionModel> localSessions() const;
  qint64 effectiveUnread(const SessionModel& session) const;
  std::optional<qint64> localUnreadOverrideOf(const QString& sessionId) const;
  qint64 totalUnreadUnmuted() const;
  void onSessionsChanged();
  // A session's local rows went: the paged row of a conversation of that
  // one session goes with them.
  void dropPurgedSession(const QString& sessionId);
  void updateTracker();
  void setHasSessions(bool value);
  void showRows(const QList<ConversationRow>& rows);
  void onReorderTimer();
  QList<ConversationRow> stableOrdered(const QList<ConversationRow>& rows) const;
  void prefetchRows(const QList<ConversationRow>& rows);
  QCoro::Task<> drainDetailQueue();
  QCoro::Task<> fetchDetailForPeerless(QString sessionId);
  QCoro::Task<> refreshGroupMembers(QString sessionId);
  QCoro::Task<bool> forgetLostSession(QString sessionId, qint64 code);
  void runSearch();
  QCoro::Task<> searchRows(QString text);
  bool isNamedExactly(const ConversationRow& row, const QString& text);
  int indexOfRow(int index) const;
  void bumpNames();
  void replaceLocalSession(const SessionModel& session);

  ConversationListDeps deps_;
  // Set as destruction starts: the model goes after the other members, and
  // the list view's reaction to its going may ask for more rows.
  bool destroying_ = false;
  std::unique_ptr<ConversationListModel> model_;
  ConversationChangeTracker tracker_;

  // The local sessions under their row keys, kept from build to build: when
  // only some records changed in place (same id, same key), only their
  // groups are touched.
  struct LocalGroups {
    QList<SessionModel> sessions;  // the list they were made from
    std::vector<QString> keys;     // the row key of each of them
    QHash<QString, QList<SessionModel>> groups;
    QHash<QString, qsizetype> lastAt;  // a session id's last place in sessions
    QStringList order;                 // keys in the order they first come
    bool distinctIds = false;
  };
  const LocalGroups& localGroups();
  // buildRow, reused while its sessions, their effective unread counts and
  // the mention flags are those it was built from.
  struct BuiltRow {
    QList<SessionModel> sessions;
    QList<qint64> unread;
    int mentions = 0;
    ConversationRow row;
  };
  ConversationRow builtRowOf(const QString& key, const QList<SessionModel>& sessions);

  QList<ConversationRow> rows_;
  QList<ConversationRow> serverRows_;
  LocalGroups localGroups_;
  QHash<QString, BuiltRow> builtRows_;
  std::optional<QList<ConversationRow>> pendingRowOrder_;
  std::unique_ptr<Timer> reorderTimer_;
  bool hasSessions_ = false;
  QString searchQuery_;
  std::unique_ptr<Timer> searchTimer_;
  // Answers of an older search are dropped.
  int searchGeneration_ = 0;

  bool conversationsLoaded_ = false;
  bool conversationsLoading_ = false;
  bool conversationsHasMore_ = true;
  QString conversationsCursor_;
  bool pagedBeyondFirst_ = false;
  qint64 nextConversationsRequestAt_ = 0;
  std::unique_ptr<Timer> conversationsFetchTimer_;
  std::unique_ptr<Timer> deferredRefreshTimer_;
  bool refreshRunning_ = false;
  bool wasInBackground_ = false;
  int shownTab_ = 0;

  bool sessionPageLoading_ = false;
  qint64 sessionPageOffset_ = 0;
  std::optional<bool> sessionPageHasMore_;
  qint64 nextSessionPageAt_ = 0;

  // Local conversations shown in merge mode before the server listed them.
  QSet<QString> keptLocalKeys_;
  QSet<QString> favoriteIds_;
  QHash<QString, QString> displayNames_;
  QHash<QString, QString> peerUserIds_;
  QHash<QString, QList<MentionMember>> sessionMembers_;
  QHash<QString, int> sessionMemberVersions_;
  QSet<QString> detailFetchesInFlight_;
  QSet<QString> membersFetchesInFlight_;
  QSet<QString> nameLookupsInFlight_;
  bool agentsLoadAsked_ = false;
  QHash<QString, QString> avatarUrls_;
  QSet<QString> sessionsWithAgentMembers_;
  QList<QString> detailQueue_;
  QSet<QString> queuedDetailIds_;
  bool detailQueueRunning_ = false;
  int favoritesRevision_ = 0;
  int namesRevision_ = 0;
  QList<QMetaObject::Connection> connections_;
  AliveFlag alive_;
};

}  // namespace nolu
