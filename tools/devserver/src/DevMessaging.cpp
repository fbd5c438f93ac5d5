/*
 * Keeps users, sessions, messages and a mailbox per user in memory, and tells connected clients of
 * changes through ImSocketServer. A message passes through store, which numbers it in each
 * recipient's inbox, raises unread counts and indexes it; the pushes follow, because they read
 * those numbers. Agent answers travel as unsaved chunks first and become a message in finishStream
 * under the id reserved for them. The helper objects for agent state, queue, toolbar and tools
 * work on the same socket server, and delivery statuses drive some of them.
 */
#include "DevMessaging.h"

#include "DevSkills.h"

#include "DevAgentLiveState.h"
#include "DevAgentQueue.h"
#include "DevAgentToolbar.h"
#include "DevAgentTools.h"
#include "DevAgentWorkSessions.h"
#include "DevDelegates.h"
#include "DevDemoAgent.h"
#include "DevJsonText.h"
#include "DevMessageIds.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

void note(const QString& line) { std::fprintf(stderr, "nolu-devserver: %s\n", qPrintable(line)); }

QString randomPassword() {
  QByteArray bytes(18, Qt::Uninitialized);
  // 18 bytes encode to exactly 24 Base64 characters, so no padding is added.
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

DevMessaging::DevMessaging(ImSocketServer& im, CreateAccount createAccount, std::function<qint64()> nowMs,
                           QObject* parent)
    : QObject(parent), im_(im), createAccount_(std::move(createAccount)), nowMs_(std::move(nowMs)) {
  registerHandlers();
  im_.setLatestInboxSeq([this](const QString& userId) { return latestInboxSeq(userId); });
  live_ = std::make_unique<DevAgentLiveState>(
      im_, [this](const QString& sessionId, const QString& userId) { return isMember(sessionId, userId); },
      [this] { return now(); });
  live_->setReporting([this](const QString& sessionId) { return membersOf(sessionId); },
                      [this] { return agentUserId(); });
  work_ = std::make_unique<DevAgentWorkSessions>(im_, *this);
  queue_ = std::make_unique<DevAgentQueue>(im_, *this);
  skills_ = std::make_unique<DevAgentSkills>(im_, *this);
  // The toolbar takes references to the queue and the skills, so both have to exist before it.
  toolbar_ = std::make_unique<DevAgentToolbar>(im_, *this, *queue_, *skills_);
  tools_ = std::make_unique<DevAgentTools>(im_, *this);
  delegates_ = std::make_unique<DevDelegates>(im_);
  agent_ = std::make_unique<DevDemoAgent>(*this);
}

DevMessaging::~DevMessaging() {
  // The socket server is held by reference and outlives this object, so callbacks that point here
  // have to be taken out first.
  im_.setLatestInboxSeq({});
  for (const char* kind : {"pull_sync", "session_read", "send_msg"}) im_.setRequestHandler(kind, {});
}

// Timestamps come from the injected clock when there is one, which lets a caller control time.
qint64 DevMessaging::now() const { return nowMs_ ? nowMs_() : QDateTime::currentMSecsSinceEpoch(); }

void DevMessaging::setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

void DevMessaging::schedule(int delayMs, std::function<void()> task) {
  // taskRan follows the task itself, so whoever waits for it sees the task's effects whether a
  // scheduler or a timer ran it.
  auto run = [this, task = std::move(task)] {
    task();
    Q_EMIT taskRan();
  };
  if (scheduler_) {
    scheduler_(delayMs, std::move(run));
  } else {
    // With this object as the timer's context, a task still waiting is dropped when the object
    // goes. A negative delay counts as 0.
    QTimer::singleShot(qMax(0, delayMs), this, std::move(run));
  }
}

void DevMessaging::setAgentDelays(int replyDelayMs, int chunkIntervalMs) {
  replyDelayMs_ = qMax(0, replyDelayMs);
  chunkIntervalMs_ = qMax(0, chunkIntervalMs);
}

// ---- users ----

void DevMessaging::registerUser(const QString& userId, const QString& userName, const QString& nickname) {
  if (userId.isEmpty()) return;
  userNames_.insert(userId, userName);
  nicknames_.insert(userId, nickname.trimmed().isEmpty() ? userName : nickname.trimmed());
  // Creates an empty mailbox for a new user. Registering a known id again replaces the names and
  // keeps the mailbox.
  boxes_[userId];
}

QString DevMessaging::addUser(const QString& name, const QString& password) {
  // An empty id is the answer to every refusal, and nothing is registered then.
  if (!createAccount_ || name.trimmed().isEmpty() || password.isEmpty()) return {};
  const QString id = createAccount_(name.trimmed(), password);
  if (!id.isEmpty()) registerUser(id, name.trimmed());
  return id;
}

void DevMessaging::setUpDemo(const QString& startUserId) {
  // A set agent id means the demo exists already, so another call does nothing. If creating the
  // account fails the id stays empty and a later call can try again.
  if (!agentId_.isEmpty() || !hasUser(startUserId)) return;
  agentId_ = addUser(QStringLiteral("demo-agent"), randomPassword());
  if (agentId_.isEmpty()) return;
  // Replaces the nickname that addUser's registration gave.
  nicknames_.insert(agentId_, QStringLiteral("Demo Agent"));
  demoSessionId_ = createSession(QStringLiteral("private"), {startUserId, agentId_}, QStringLiteral("Demo Agent"));
}

// ---- sessions ----

DevMessaging::Session* DevMessaging::session(const QString& sessionId) {
  const auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : &it->second;
}

const DevMessaging::Session* DevMessaging::session(const QString& sessionId) const {
  const auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : &it->second;
}

QString DevMessaging::createSession(const QString& type, const QStringList& memberIds, const QString& name) {
  if (type != u"private" && type != u"group") {
    note(QStringLiteral("createSession: unknown type \"%1\"").arg(type));
    return {};
  }
  Session s;
  s.id = QString::number(nextSessionId_++);
  s.type = type;
  s.name = name;
  for (const QString& id : memberIds) {
    // Unknown and repeated ids are dropped before the count below, so a private session of one
    // user named twice has one member and is refused.
    if (hasUser(id) && !s.members.contains(id)) s.members.append(id);
  }
  if (s.members.isEmpty() || (type == u"private" && s.members.size() != 2)) {
    note(QStringLiteral("createSession: a %1 session needs %2 known members")
             .arg(type, type == u"private" ? "2" : "1+"));
    return {};
  }
  // The id and the members are copied out because s is moved into the map just below.
  const QString id = s.id;
  s.createdAt = now();
  const QStringList members = s.members;
  const Session& stored = sessions_.emplace(id, std::move(s)).first->second;
  noteSessionChange(stored, members);
  return id;
}

QStringList DevMessaging::membersOf(const QString& sessionId) const {
  const Session* s = session(sessionId);
  return s ? s->members : QStringList();
}

bool DevMessaging::isMember(const QString& sessionId, const QString& userId) const {
  const Session* s = session(sessionId);
  return s && !userId.isEmpty() && s->members.contains(userId);
}

QString DevMessaging::sessionName(const QString& sessionId) const {
  const Session* s = session(sessionId);
  return s ? s->name : QString();
}

QString DevMessaging::sessionType(const QString& sessionId) const {
  const Session* s = session(sessionId);
  return s ? s->type : QString();
}

void DevMessaging::addMember(const QString& sessionId, const QString& userId) {
  Session* s = session(sessionId);
  if (!s || s->dissolved || s->type != u"group" || !hasUser(userId) || s->members.contains(userId)) {
    note(QStringLiteral("addMember: cannot add %1 to %2").arg(userId, sessionId));
    return;
  }
  s->members.append(userId);
  noteSessionChange(*s, {userId});
  // The list already holds the new member, who is therefore told as well.
  pushMemberChange(*s, s->members, QStringLiteral("add"), {});
}

void DevMessaging::removeMember(const QString& sessionId, const QString& userId) {
  Session* s = session(sessionId);
  if (!s || s->dissolved || s->type != u"group" || !s->members.contains(userId)) {
    note(QStringLiteral("removeMember: %1 is not a member of %2").arg(userId, sessionId));
    return;
  }
  // The list from before the removal, so that the removed user also gets the event.
  const QStringList before = s->members;
  s->members.removeAll(userId);
  // Unread messages of a session the user has left no longer count for them.
  boxes_[userId].unread.remove(sessionId);
  noteSessionChange(*s, {userId});
  // With removalsNamed_ off the event has an empty list of removed ids, and clients have to work
  // out the change some other way.
  pushMemberChange(*s, before, QStringLiteral("remove"), removalsNamed_ ? QStringList{userId} : QStringList{});
}

void DevMessaging::dissolveSession(const QString& sessionId) {
  Session* s = session(sessionId);
  if (!s || s->dissolved) {
    note(QStringLiteral("dissolveSession: no open session %1").arg(sessionId));
    return;
  }
  // The session and its members stay in the map, so history still answers; posting and member
  // changes test this flag and refuse.
  s->dissolved = true;
  noteSessionChange(*s, s->members);
  // No removed ids: the session ends for every member.
  pushMemberChange(*s, s->members, QStringLiteral("dissolve"), {});
}

// The event is all a member change leaves: every client writes its own
// line for it, so a line of the server's in the history showed it twice.
void DevMessaging::pushMemberChange(const Session& s, const QStringList& to, const QString& action,
                                    const QStringList& removed) {
  Json ids = Json::array();
  for (const QString& id : removed) ids.push_back(id.toStdString());
  const Json payload = {{"session_id", s.id.toStdString()},
                        {"action", action.toStdString()},
                        {"removed_user_ids", ids},
                        {"title", s.name.toStdString()},
                        {"updated_at", now()}};
  const QByteArray text = ImSocketServer::frame(QStringLiteral("session_member_changed"), now(), payload);
  for (const QString& id : to) im_.pushTo(id, text);
}

// ---- messages ----

QString DevMessaging::reserveMessageId() { return QString::number(nextMsgId_++); }

Json DevMessaging::baseMessage(const Session& s, const QString& msgId, const QString& senderId, int senderType,
                               int msgType, const QString& content, qint64 createdAt) const {
  Json m = Json::object();
  m["msg_id"] = msgId.toStdString();
  m["session_id"] = s.id.toStdString();
  m["sender_id"] = senderId.toStdString();
  m["sender_type"] = senderType;
  m["msg_type"] = msgType;
  m["content"] = content.toStdString();
  m["extra"] = Json::object();
  m["created_at"] = createdAt;
  // Null reads as empty text in store, so a message without a client id gets no entry in
  // clientIds_.
  m["client_msg_id"] = nullptr;
  m["quoted_message_id"] = nullptr;
  m["visible_to"] = nullptr;
  m["is_revoked"] = false;
  return m;
}

bool DevMessaging::visibleTo(const Json& message, const QString& userId) {
  const Json& list = message.value("visible_to", Json());
  // A missing, null or empty list means everyone. Otherwise the sender and the listed users see
  // the message: sender "1" with list ["2"] hides it from "3".
  if (!list.is_array() || list.empty()) return true;
  if (textOf(message, "sender_id") == userId) return true;
  for (const Json& v : list) {
    if (v.is_string() && QString::fromStdString(v.get<std::string>()) == userId) return true;
  }
  return false;
}

QStringList DevMessaging::readersOf(const Session& s, const Json& message, const QString& except) const {
  QStringList out;
  for (const QString& id : s.members) {
    if (id != except && visibleTo(message, id)) out.append(id);
  }
  return out;
}

// Records a message in the mailboxes, the indexes and the session. The inbox and unread lists are
// separate, so a message can enter an inbox without counting as unread. The returned reference
// points into the session's list and holds only until that list changes; copy it before anything
// that might store another message.
const Json& DevMessaging::store(Session& s, Json message, const QStringList& inboxFor, const QStringList& unreadFor) {
  const QString msgId = textOf(message, "msg_id");
  for (const QString& id : inboxFor) {
    Mailbox& box = boxes_[id];
    // Each mailbox counts for itself, so one message may be number 5 for one user and 12 for
    // another.
    box.inbox.append({++box.lastSeq, msgId});
    box.seqOfMessage.insert(msgId, box.lastSeq);
  }
  for (const QString& id : unreadFor) boxes_[id].unread[s.id] += 1;
  const QString clientId = textOf(message, "client_msg_id");
  // The sender is part of the key, so two users may choose the same client id without colliding.
  if (!clientId.isEmpty()) clientIds_.insert(textOf(message, "sender_id") + u'\n' + clientId, msgId);
  sessionOfMessage_.insert(msgId, s.id);
  s.messages.append(std::move(message));
  noteSessionChange(s, s.members);
  return s.messages.constLast();
}

// Makes one recipient's copy of a message. It has to run after store, which assigns the inbox
// number looked up here.
Json DevMessaging::deliveryOf(const Json& message, const QString& userId) const {
  Json out = message;
  out["inbox_seq"] = boxes_.value(userId).seqOfMessage.value(textOf(message, "msg_id"));
  out["session_type"] = sessionType(textOf(message, "session_id")).toStdString();
  return out;
}

void DevMessaging::pushMessage(const Session&, const Json& message, const QStringList& to, quint64 exceptConnection) {
  for (const QString& id : to) {
    // A held user gets no push, but the message keeps its place in their inbox and latestInboxSeq
    // already counts it.
    if (boxes_.value(id).held) continue;
    im_.pushTo(id, ImSocketServer::frame(QStringLiteral("push_msg"), now(), deliveryOf(message, id)), exceptConnection);
  }
}

Json DevMessaging::postMessage(const QString& sessionId, const QString& senderId, int senderType,
                               const QString& content, int msgType, const Json& extra) {
  Session* s = session(sessionId);
  if (!s || s->dissolved || !s->members.contains(senderId)) {
    note(QStringLiteral("postMessage: %1 may not post in %2").arg(senderId, sessionId));
    return Json();
  }
  // The readers are worked out on a throwaway message with no id, so no number is spent on it. Its
  // visible_to is null, so they are all members except the sender, who gets neither an inbox entry
  // nor a push.
  const QStringList others = readersOf(*s, baseMessage(*s, {}, senderId, senderType, msgType, {}, 0), senderId);
  Json message = baseMessage(*s, reserveMessageId(), senderId, senderType, msgType, content, now());
  if (extra.is_object() && !extra.empty()) message["extra"] = extra;
  const Json& stored = store(*s, message, others, others);
  const Json copy = stored;  // the list may grow while the signal runs
  pushMessage(*s, copy, others);
  Q_EMIT messageStored(sessionId, textOf(copy, "msg_id"));
  return copy;
}

void DevMessaging::setPushHeld(const QString& userId, bool held) { boxes_[userId].held = held; }

qint64 DevMessaging::latestInboxSeq(const QString& userId) const { return boxes_.value(userId).lastSeq; }

QList<Json> DevMessaging::messagesOf(const QString& sessionId) const {
  const Session* s = session(sessionId);
  return s ? s->messages : QList<Json>();
}

Json DevMessaging::messageById(const QString& msgId) const {
  // The index leads to the session, and only its messages are searched. An unknown id gives an
  // empty session id, finds no session and ends in null.
  const Session* s = session(sessionOfMessage_.value(msgId));
  if (!s) return Json();
  for (const Json& m : s->messages) {
    if (textOf(m, "msg_id") == msgId) return m;
  }
  return Json();
}

int DevMessaging::countWithClientMsgId(const QString& clientMsgId) const {
  int n = 0;
  for (const auto& [id, s] : sessions_) {
    for (const Json& m : s.messages) n += textOf(m, "client_msg_id") == clientMsgId ? 1 : 0;
  }
  return n;
}

int DevMessaging::unreadCount(const QString& userId, const QString& sessionId) const {
  return boxes_.value(userId).unread.value(sessionId);
}

QString DevMessaging::lastReadMsgId(const QString& userId, const QString& sessionId) const {
  return boxes_.value(userId).lastRead.value(sessionId);
}

bool DevMessaging::pushUnreadSync(const QString& userId, const QString& sessionId) {
  const Json payload = {{"session_id", sessionId.toStdString()}, {"unread_count", unreadCount(userId, sessionId)}};
  return im_.pushTo(userId, ImSocketServer::frame(QStringLiteral("unread_sync"), now(), payload)) > 0;
}

// Counts afresh from the stored messages and leaves the mailbox as it is. The user's own messages,
// those of msg_type 3 and those hidden from the user do not count.
int DevMessaging::recountUnread(const Session& s, const QString& userId) const {
  const QString position = boxes_.value(userId).lastRead.value(s.id);
  int n = 0;
  for (const Json& m : s.messages) {
    if (textOf(m, "sender_id") == userId || m.value("msg_type", 1) == 3 || !visibleTo(m, userId)) continue;
    // Ids compare as numbers: with position "9", message "10" counts while "8" and "9" do not. An
    // empty position ranks as 0, so a user who has read nothing has every eligible message unread.
    n += compareMsgIds(textOf(m, "msg_id"), position) > 0 ? 1 : 0;
  }
  return n;
}

// ---- agent streams ----

void DevMessaging::sendStreamChunk(const QString& sessionId, const QString& senderId, const QString& msgId,
                                   int chunkSeq, const QString& delta, qint64 createdAt) {
  const Session* s = session(sessionId);
  if (!s) return;
  const Json payload = {
      {"msg_id", msgId.toStdString()}, {"session_id", sessionId.toStdString()}, {"delta_content", delta.toStdString()},
      {"chunk_seq", chunkSeq},         {"sender_id", senderId.toStdString()},   {"sender_type", 2},
      {"created_at", createdAt}};
  const QByteArray text = ImSocketServer::frame(QStringLiteral("stream_chunk"), now(), payload);
  live_->chunkSent(sessionId, msgId);
  for (const QString& id : s->members) {
    if (id != senderId && !boxes_.value(id).held) im_.pushTo(id, text);
  }
}

// Turns a finished stream into a stored message under the id its chunks carried. Nothing is
// stored, and null comes back, when the session is unknown or the sender is no longer a member.
Json DevMessaging::finishStream(const QString& sessionId, const QString& senderId, const QString& msgId,
                                const QString& text, qint64 createdAt) {
  Session* s = session(sessionId);
  if (!s || !s->members.contains(senderId)) return Json();
  Json m = baseMessage(*s, msgId, senderId, 2, 1, text, createdAt);
  const QStringList others = readersOf(*s, m, senderId);
  // Storing comes before the pushes because deliveryOf needs the inbox numbers. The result is a
  // copy, so it stays valid if a slot connected to the signals below stores more.
  const Json stored = store(*s, std::move(m), others, others);
  for (const QString& id : others) {
    if (boxes_.value(id).held) continue;  // they get it through pull_sync
    Json payload = deliveryOf(stored, id);
    payload["final_content"] = text.toStdString();
    payload["status"] = "success";
    im_.pushTo(id, ImSocketServer::frame(QStringLiteral("stream_finish"), now(), payload));
  }
  Q_EMIT messageStored(sessionId, msgId);
  Q_EMIT agentReplyFinished(sessionId, msgId);
  return stored;
}

void DevMessaging::sendDeliveryStatus(const Json& trigger, const QString& status, int revision) {
  const QString sender = textOf(trigger, "sender_id");
  // Statuses go to the author of the trigger, and only when its sender_type is 1, the value taken
  // when the field is missing.
  if (sender.isEmpty() || trigger.value("sender_type", 1) != 1) return;
  int& last = deliveryRevisions_[textOf(trigger, "msg_id")];
  // Revisions rise strictly for each trigger whatever the caller passes: after 3, a passed 2
  // becomes 4 and a passed 10 stays 10.
  last = std::max(revision, last + 1);
  const Json payload = {{"trigger_msg_id", textOf(trigger, "msg_id").toStdString()},
                        {"status", status.toStdString()},
                        {"session_id", textOf(trigger, "session_id").toStdString()},
                        {"dispatch_generation", 1},
                        {"revision", last}};
  const QString sessionId = textOf(trigger, "session_id");
  if (status == QLatin1String("received")) {
    live_->runStarted(sessionId, agentId_, textOf(trigger, "msg_id"), textOf(trigger, "content"));
    toolbar_->sync(sessionId);
  } else if (status == QLatin1String("responded")) {
    // The run ends before the queue learns that the turn is over, and both come before the status
    // goes to the client.
    live_->runEnded(sessionId);
    queue_->turnEnded(sessionId);
  }
  im_.pushTo(sender, ImSocketServer::frame(QStringLiteral("agent_delivery_status"), now(), payload));
}

// Reports several triggers as failed in one frame. It goes to the sender of the first one, so the
// caller has to pass triggers of a single sender.
void DevMessaging::sendChannelUnavailable(const QList<Json>& triggers) {
  if (triggers.isEmpty()) return;
  const QString sender = textOf(triggers.first(), "sender_id");
  Json items = Json::array();
  for (const Json& trigger : triggers) {
    int& last = deliveryRevisions_[textOf(trigger, "msg_id")];
    // The counter is shared with sendDeliveryStatus, so a failure ranks above any status sent
    // earlier for the same trigger.
    ++last;
    items.push_back({{"trigger_msg_id", textOf(trigger, "msg_id").toStdString()},
                     {"status", "failed"},
                     {"code", "agent_api_channel_unavailable"},
                     {"scope", "direct"},
                     {"session_id", textOf(trigger, "session_id").toStdString()},
                     {"dispatch_generation", 1},
                     {"revision", last}});
  }
  im_.pushTo(sender,
             ImSocketServer::frame(QStringLiteral("agent_delivery_status_batch"), now(), Json{{"items", items}}));
}

// ---- REST ----

DevRestResult DevMessaging::history(const QString& userId, const QString& sessionId, const QString& beforeId,
                                    const QString& limitText) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return {400, 10003, QStringLiteral("session_id is required"), nullptr};
  const Session* s = session(sid);
  if (!s) return {404, 4004, QStringLiteral("session not found"), nullptr};
  // An existing session answers 403 to a user outside it, while an unknown one has already given
  // 404.
  if (!s->members.contains(userId)) return {403, 4003, QStringLiteral("not a member of this session"), nullptr};
  bool ok = false;
  int limit = limitText.trimmed().toInt(&ok);
  // Text that is no number gives 20; numbers are held between 1 and 100, so "0" gives 1 and "500"
  // gives 100.
  limit = !ok ? 20 : qBound(1, limit, 100);
  const QString before = beforeId.trimmed();
  // An empty id or "0" asks for the newest page. The "0" has to be caught here, since
  // isServerMsgId rejects it.
  const bool newest = before.isEmpty() || before == u"0";
  if (!newest && !isServerMsgId(before)) return {400, 10003, QStringLiteral("invalid before_id"), nullptr};

  Json list = Json::array();
  bool hasMore = false;
  // Walks back from the last stored message, so the page lists the latest first.
  for (qsizetype i = s->messages.size() - 1; i >= 0; --i) {
    const Json& m = s->messages[i];
    if (!visibleTo(m, userId)) continue;
    // The message named by before is left out, so a client can pass the last id of one page to get
    // the next.
    if (!newest && compareMsgIds(textOf(m, "msg_id"), before) >= 0) continue;
    // Tested after both filters, so has_more is set only when another message this user may see
    // really follows: with a limit of 2, two matches give false and three give true.
    if (int(list.size()) == limit) {
      hasMore = true;
      break;
    }
    list.push_back(m);
  }
  return {200, 0, QStringLiteral("ok"), Json{{"messages", list}, {"has_more", hasMore}}};
}

}  // namespace nolu::dev
