#pragma once

#include "DevStateStore.h"
#include "ImSocketServer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace nolu::dev {

class DevAgentLiveState;
class DevAgentQueue;
class DevAgentSkills;
class DevAgentToolbar;
class DevAgentTools;
class DevDelegates;
class DevAgentWorkSessions;
class DevDemoAgent;

// An answer of a REST route of the messaging side, wrapped by DevServer in its
// {code, msg, data} envelope.
struct DevRestResult {
  int status = 200;
  qint64 code = 0;
  QString msg = QStringLiteral("ok");
  nlohmann::ordered_json data;
};

// The messaging side of the development back end: sessions and members,
// messages with server ids, a per-user inbox numbered by `inbox_seq`, unread
// counts and read positions, and the IM requests around them (`pull_sync`,
// `session_read`, `send_msg`). Its state outlives a restart as the part
// "messaging" (DevMessagingState.cpp). Every request acts as the
// connection's authenticated user and only inside sessions that user belongs to.
class DevMessaging : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  // Creates a sign-in account and returns its user id (DevServer's).
  using CreateAccount = std::function<QString(const QString& name, const QString& password)>;
  // Runs a task after a delay; the default is a single-shot QTimer. Tests may
  // run tasks at once or collect them.
  using Scheduler = std::function<void(int delayMs, std::function<void()> task)>;

  DevMessaging(ImSocketServer& im, CreateAccount createAccount, std::function<qint64()> nowMs,
               QObject* parent = nullptr);
  ~DevMessaging() override;

  // ---- users ----
  // Makes a sign-in account known to the messaging side, or updates its
  // names: the user name is the account ("@" name), the nickname the name it
  // is shown by (the user name when blank).
  void registerUser(const QString& userId, const QString& userName, const QString& nickname = {});
  QString addUser(const QString& name, const QString& password);
  bool hasUser(const QString& userId) const { return userNames_.contains(userId); }
  QString userNameOf(const QString& userId) const { return userNames_.value(userId); }
  QString nicknameOf(const QString& userId) const { return nicknames_.value(userId); }
  // An agent's account (member type 2) under its agent name.
  void markAgentUser(const QString& userId, const QString& name);
  // The demo agent (sender_type 2) and its private session with the start user.
  QString agentUserId() const { return agentId_; }
  QString demoSessionId() const { return demoSessionId_; }
  // Creates the demo agent's account and its session with `startUserId`.
  void setUpDemo(const QString& startUserId);

  // ---- sessions ----
  // type "private" or "group"; unknown members are left out. Empty on bad input.
  QString createSession(const QString& type, const QStringList& memberIds, const QString& name = {});
  // Each member change pushes `session_member_changed` and keeps a system
  // message (msg_type 3) in the session's history.
  void addMember(const QString& sessionId, const QString& userId);
  void removeMember(const QString& sessionId, const QString& userId);
  // Off: a removal's member change names no one (`removed_user_ids` empty),
  // so each client asks the session's detail whether it is still a member.
  void setRemovalsNamed(bool named) { removalsNamed_ = named; }
  void dissolveSession(const QString& sessionId);
  QStringList membersOf(const QString& sessionId) const;
  bool isMember(const QString& sessionId, const QString& userId) const;
  QString sessionType(const QString& sessionId) const;
  QString sessionName(const QString& sessionId) const;

  // ---- messages ----
  // Stores a message from `senderId`, gives every other member an inbox entry
  // and pushes `push_msg` to their connections (unless held). Returns the
  // stored message map; a null Json when the sender may not post there.
  Json postMessage(const QString& sessionId, const QString& senderId, int senderType, const QString& content,
                   int msgType = 1, const Json& extra = Json());
  // While held, messages still land in the user's inbox but are not pushed.
  void setPushHeld(const QString& userId, bool held);
  qint64 latestInboxSeq(const QString& userId) const;
  QList<Json> messagesOf(const QString& sessionId) const;
  // The stored message; a null Json when unknown.
  Json messageById(const QString& msgId) const;
  int countWithClientMsgId(const QString& clientMsgId) const;
  int unreadCount(const QString& userId, const QString& sessionId) const;
  QString lastReadMsgId(const QString& userId, const QString& sessionId) const;
  void setPullSyncPageSize(int size) { pullPageSize_ = qMax(1, size); }
  // Sends `unread_sync` {session_id, unread_count} with the user's current
  // count to every connection of the user; false when none was reached.
  bool pushUnreadSync(const QString& userId, const QString& sessionId);

  // ---- send script ----
  // The next `count` send_msg get send_nack {code, msg} and are not stored.
  void nackNextSends(int count, int code, const QString& msg);
  // The next `count` send_msg are stored but get no send_ack.
  void dropNextAcks(int count);
  // Off: send_ack is held back (the message is stored); on again: held acks go out.
  void setAutoAck(bool on);

  // ---- demo agent ----
  void setDemoAgentEnabled(bool enabled) { agentEnabled_ = enabled; }
  // Where the demo agent's media links point ("http://127.0.0.1:<port>/v1").
  void setMediaBaseUrl(const QString& url) { mediaBaseUrl_ = url; }
  QString mediaBaseUrl() const { return mediaBaseUrl_; }
  bool demoAgentEnabled() const { return agentEnabled_; }
  // Streamed replies (chunks, finish, delivery status); off: one push_msg.
  void setDemoAgentStreaming(bool streaming) { agentStreaming_ = streaming; }
  bool demoAgentStreaming() const { return agentStreaming_; }
  // Delays of the demo agent: before it answers and between two chunks.
  void setAgentDelays(int replyDelayMs, int chunkIntervalMs);
  int agentReplyDelayMs() const { return replyDelayMs_; }
  int agentChunkIntervalMs() const { return chunkIntervalMs_; }
  void setScheduler(Scheduler scheduler);
  void schedule(int delayMs, std::function<void()> task);

  // ---- what the demo agent uses to stream a reply ----
  QString reserveMessageId();
  void sendStreamChunk(const QString& sessionId, const QString& senderId, const QString& msgId, int chunkSeq,
                       const QString& delta, qint64 createdAt);
  // Stores the reply as a message (inbox entries for every other member) and
  // sends each member `stream_finish` with the final text and their inbox_seq.
  Json finishStream(const QString& sessionId, const QString& senderId, const QString& msgId, const QString& text,
                    qint64 createdAt);
  // `agent_delivery_status` for the trigger message, to its sender; "received"
  // starts the session's live run, "responded" ends it. The revision only
  // ever grows per trigger: it is `revision` or one past the last one sent.
  void sendDeliveryStatus(const Json& trigger, const QString& status, int revision);
  // The agent's program has no channel: every report of `triggers` (one
  // session) in one `agent_delivery_status_batch`, each "failed" with the
  // code "agent_api_channel_unavailable" and scope "direct".
  void sendChannelUnavailable(const QList<Json>& triggers);
  // The demo agent's runs as the live-state queries of a client see them.
  DevAgentLiveState& liveState() { return *live_; }
  // The demo agent's work sessions by directory (the session list panel).
  DevAgentWorkSessions& workSessions() { return *work_; }
  // The demo agent's work queue, toolbar and tool sessions with the app.
  DevAgentQueue& agentQueue() { return *queue_; }
  DevAgentToolbar& agentToolbar() { return *toolbar_; }
  DevAgentSkills& agentSkills() { return *skills_; }
  DevAgentTools& agentTools() { return *tools_; }
  DevDelegates& delegates() { return *delegates_; }

  // ---- REST ----
  // GET /messages/history: newest first, `before_id` "0" or empty = newest.
  DevRestResult history(const QString& userId, const QString& sessionId, const QString& beforeId,
                        const QString& limit) const;

  // ---- session REST (DevSessionApi.cpp) ----
  // The user's open sessions, pinned first, then newest activity; the
  // cursor is the change log's current end (where a later sync starts).
  DevRestResult sessionList(const QString& userId, const QString& limit, const QString& offset) const;
  // The user's sessions changed or gone since a cursor (an index into the
  // change log), at most `limit` sessions; has_more when more changes wait.
  DevRestResult sessionSync(const QString& userId, const QString& since, const QString& limit) const;
  DevRestResult sessionDetail(const QString& userId, const QString& sessionId) const;
  DevRestResult conversations(const QString& userId, const QString& limit, const QString& cursor) const;
  DevRestResult setSessionPinned(const QString& userId, const QString& sessionId, bool pinned);
  DevRestResult setSessionMuted(const QString& userId, const QString& sessionId, bool muted);
  // For tests: the user's mute of the session.
  bool sessionMuted(const QString& userId, const QString& sessionId) const {
    return sessionPrefs_.value(userId).value(sessionId).muted;
  }
  DevRestResult renameSession(const QString& userId, const QString& sessionId, const QString& title);
  DevRestResult dissolveByOwner(const QString& userId, const QString& sessionId);
  DevRestResult convertToGroup(const QString& userId, const QString& sessionId);
  // A new private session of the user with a person or an agent.
  DevRestResult createPrivateSession(const QString& userId, const QString& peerId, qint64 peerType);
  DevRestResult favoriteIds(const QString& userId) const;
  DevRestResult favorites(const QString& userId) const;
  DevRestResult setFavorite(const QString& userId, const QString& sessionId, bool favorite);
  DevRestResult deleteMessageFor(const QString& userId, const QString& sessionId, const QString& msgId);
  DevRestResult userProfile(const QString& requesterId, const QString& userId) const;
  // The `local_inference` hint of the send_ack of a message, none for a
  // session without a local-model agent.
  std::function<std::optional<Json>(const QString& sessionId, const QString& senderId, const QString& msgId)>
      localInferenceHint;
  // The time a friend pin of the peer was set by the user; none: not pinned
  // (the friend side fills it in).
  std::function<std::optional<qint64>(const QString& userId, const QString& peerId)> friendPinnedAt;
  // ---- groups and opening sessions (DevGroupApi.cpp) ----
  // The newest private session of the user with the peer, made when none.
  DevRestResult openLatest(const QString& userId, const QString& peerId, qint64 peerType);
  // A group owned by the user, with the named members that exist.
  DevRestResult createGroup(const QString& userId, const QString& name, const QStringList& memberIds);
  // A group's invite code and share link ("<origin>/g/<code>"), the group
  // behind a code, and joining by it (10004: no such code).
  DevRestResult groupQrCode(const QString& userId, const QString& sessionId);
  DevRestResult resolveGroupCode(const QString& userId, const QString& code) const;
  DevRestResult joinByGroupCode(const QString& userId, const QString& code);
  // ---- group administration (DevGroupAdminApi.cpp) ----
  // Roles (the first member owns the group), speaking rights, the invite
  // setting, group nicknames and agents' receive modes; each change tells
  // the members over the IM link.
  static bool isGroupAdminPath(const QString& path);
  DevRestResult groupAdminRoute(const QString& userId, const QString& path, const Json& body);
  // The invite limit of plain members in new groups (the member count up to
  // which they may still invite).
  void setMemberInviteThreshold(int threshold) { defaultInviteThreshold_ = threshold; }
  // What the server holds now: the member's role (0 no member, 1 member,
  // 2 admin, 3 owner) and the all-muted switch.
  int groupRole(const QString& sessionId, const QString& userId) const;
  bool groupAllMuted(const QString& sessionId) const;
  // The user leaves the session: it is gone from their list and their sync.
  void leaveSession(const QString& sessionId, const QString& userId);
  // The session is gone for every member without a trace in its history
  // (the server removed it).
  void deleteSessionForAll(const QString& sessionId);
  qint64 sessionChangeCursor() const { return qint64(sessionChanges_.size()); }
  // A full account for newcomers and benchmarks: `sessions` sessions of the
  // user (private ones with a peer each, every fourth a group) holding
  // `messages` messages in turn, half of them from the peers (unread). The
  // n-th peer is "peer<n>" nicknamed "Peer <n>", a group's other member
  // "member<n>" nicknamed "Member <n>".
  void seedSessions(const QString& userId, int sessions, int messages);

  qint64 now() const;

  // Sessions with their messages (a row each), mailboxes, preferences,
  // groups and the demo agent's ids.
  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 Q_SIGNALS:
  // A task given to schedule() ran (it may have changed the state).
  void taskRan();
  // A message was stored (posted, sent or a finished agent reply).
  void messageStored(const QString& sessionId, const QString& msgId);
  // A streamed agent reply was finished and stored.
  void agentReplyFinished(const QString& sessionId, const QString& msgId);

 private:
  struct Session {
    QString id;
    QString type;
    QString name;
    QStringList members;
    bool dissolved = false;
    bool deleted = false;  // gone without a trace (deleteSessionForAll)
    qint64 createdAt = 0;
    QList<Json> messages;  // oldest first
  };
  struct SessionPrefs {
    bool pinned = false;
    qint64 pinnedAt = 0;
    bool muted = false;
    bool favorite = false;
    QString title;  // the user's own name for the session; empty: none
  };
  struct SessionChange {
    QString userId;
    QString sessionId;
  };
  struct Mailbox {
    qint64 lastSeq = 0;
    QList<std::pair<qint64, QString>> inbox;  // (inbox_seq, msg_id), ascending
    QHash<QString, qint64> seqOfMessage;
    QHash<QString, int> unread;        // session id -> count
    QHash<QString, QString> lastRead;  // session id -> msg id
    bool held = false;
  };
  struct HeldAck {
    ImRequest request;
    Json payload;
  };

  Session* session(const QString& sessionId);
  const Session* session(const QString& sessionId) const;
  const Json* message(const QString& msgId) const;
  static bool visibleTo(const Json& message, const QString& userId);
  Json baseMessage(const Session& s, const QString& msgId, const QString& senderId, int senderType, int msgType,
                   const QString& content, qint64 createdAt) const;
  // Stores the message, gives inbox entries to `inboxFor` and raises the
  // unread counts of `unreadFor`; returns the stored copy.
  const Json& store(Session& s, Json message, const QStringList& inboxFor, const QStringList& unreadFor);
  // Members (but `except`) who can see the message.
  QStringList readersOf(const Session& s, const Json& message, const QString& except) const;
  Json deliveryOf(const Json& message, const QString& userId) const;
  void pushMessage(const Session& s, const Json& message, const QStringList& to, quint64 exceptConnection = 0);
  void pushMemberChange(const Session& s, const QStringList& to, const QString& action, const QStringList& removed);
  int recountUnread(const Session& s, const QString& userId) const;
  // Session REST helpers (DevSessionApi.cpp).
  void noteSessionChange(const Session& s, const QStringList& userIds);
  bool listsSession(const Session& s, const QString& userId) const;
  Json sessionSummary(const Session& s, const QString& userId) const;
  const Session* sessionFor(const QString& userId, const QString& sessionId, DevRestResult* refusal) const;
  QString peerOf(const Session& s, const QString& userId) const;
  const Session* sessionOfGroupCode(const QString& code) const;
  int memberType(const QString& userId) const;

  // IM requests (DevMessagingRequests.cpp).
  void registerHandlers();
  std::optional<Json> onPullSync(const ImRequest& request);
  std::optional<Json> onSessionRead(const ImRequest& request);
  std::optional<Json> onSendMsg(const ImRequest& request);
  void sendAck(const ImRequest& request, const Json& payload);

  ImSocketServer& im_;
  CreateAccount createAccount_;
  std::function<qint64()> nowMs_;
  Scheduler scheduler_;
  QHash<QString, QString> userNames_;  // user id -> user name
  QHash<QString, QString> nicknames_;  // user id -> nickname (an agent's: its name)
  QSet<QString> agentUsers_;           // accounts of agents (member type 2)
  std::map<QString, Session> sessions_;
  QHash<QString, QHash<QString, SessionPrefs>> sessionPrefs_;  // user -> session -> prefs
  std::vector<SessionChange> sessionChanges_;
  QHash<QString, QString> sessionOfMessage_;
  QHash<QString, QString> clientIds_;  // sender + '\n' + client_msg_id -> msg id
  QHash<QString, Mailbox> boxes_;
  qint64 nextMsgId_ = 1000001;
  qint64 nextSessionId_ = 5001;
  int pullPageSize_ = 100;
  bool removalsNamed_ = true;
  // send script
  int nackCount_ = 0;
  int nackCode_ = 0;
  QString nackMsg_;
  int dropAcks_ = 0;
  bool autoAck_ = true;
  QList<HeldAck> heldAcks_;
  // demo agent
  QString agentId_;
  QHash<QString, int> deliveryRevisions_;  // trigger msg id -> last revision sent
  QString demoSessionId_;
  bool agentEnabled_ = true;
  bool agentStreaming_ = true;
  int replyDelayMs_ = 400;
  int chunkIntervalMs_ = 60;
  std::unique_ptr<DevAgentLiveState> live_;
  std::unique_ptr<DevAgentWorkSessions> work_;
  std::unique_ptr<DevAgentQueue> queue_;
  std::unique_ptr<DevAgentSkills> skills_;
  std::unique_ptr<DevAgentToolbar> toolbar_;
  std::unique_ptr<DevAgentTools> tools_;
  std::unique_ptr<DevDelegates> delegates_;
  std::unique_ptr<DevDemoAgent> agent_;
  QString mediaBaseUrl_;
  QHash<QString, QString> groupCodes_;  // session id -> invite code
  struct GroupAdmin {
    QSet<QString> admins, muted, whitelisted;
    QHash<QString, QString> nicknames;  // member -> group nickname
    QHash<QString, int> receiveModes;   // agent member -> 1 or 3
    bool allMuted = false;
    bool allowInvite = true;
    int threshold = 0;
  };
  GroupAdmin& groupAdmin(const Session& s);
  int groupRoleOf(const Session& s, const QString& userId) const;
  // The group's roles, speaking rights and settings in a session detail.
  void decorateGroupDetail(const Session& s, const QString& viewer, Json& data) const;
  QHash<QString, GroupAdmin> groupAdmin_;
  int defaultInviteThreshold_ = 200;
};

}  // namespace nolu::dev
