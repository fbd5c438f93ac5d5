// The messaging side's kept state: a row per session (without its messages),
// a row per message (keyed by session and place, so a new message writes one
// row), a row per mailbox, the change log in chunks and one row of the rest.
#include "DevDemoAgent.h"
#include "DevMessaging.h"
#include "DevStateJson.h"

namespace nolu::dev {
namespace {

// 2500 changes make three rows of 1000, 1000 and 500. Appending a change alters only the last row
// or starts a new one.
constexpr size_t kChangeChunk = 1000;

// Zero-padding makes text order equal number order, which restoreState depends on: 9 and 10 become
// "00000009" and "00000010", whereas plain "10" would sort before "9".
QString place(qsizetype index) { return QStringLiteral("%1").arg(index, 8, 10, QLatin1Char('0')); }

}  // namespace

// Lookups that can be rebuilt are not written: a mailbox's seqOfMessage, sessionOfMessage_ and
// clientIds_ are filled again by restoreState.
void DevMessaging::saveState(DevStateRows& rows) const {
  for (const auto& [id, session] : sessions_) {
    // The id is repeated inside the value because restoring reads it from there, not from the key.
    // A session without a group code saves an empty one, which restoring ignores.
    rows[QStringLiteral("session/") + id] =
        Json{{"id", jsStr(session.id)},         {"type", jsStr(session.type)},
             {"name", jsStr(session.name)},     {"members", jsList(session.members)},
             {"dissolved", session.dissolved},  {"deleted", session.deleted},
             {"created_at", session.createdAt}, {"group_code", jsStr(groupCodes_.value(id))}};
    for (qsizetype i = 0; i < session.messages.size(); ++i)
      rows[QStringLiteral("message/%1/%2").arg(id, place(i))] = session.messages.at(i);
  }
  for (auto it = boxes_.constBegin(); it != boxes_.constEnd(); ++it) {
    Json inbox = Json::array();
    // Each entry is a pair of sequence number and message id; restoring accepts only this
    // two-element form.
    for (const auto& [seq, msgId] : it->inbox) inbox.push_back(Json::array({seq, jsStr(msgId)}));
    rows[QStringLiteral("mailbox/") + it.key()] = Json{
        {"last_seq", it->lastSeq}, {"inbox", inbox}, {"unread", jsMap(it->unread)}, {"last_read", jsMap(it->lastRead)}};
  }
  for (auto it = sessionPrefs_.constBegin(); it != sessionPrefs_.constEnd(); ++it) {
    Json prefs = Json::object();
    // Sorting fixes the order of the fields, so unchanged preferences give the same row whatever
    // order keys() returns.
    QStringList ids = it->keys();
    ids.sort();
    for (const QString& sid : ids) {
      const SessionPrefs& p = it->value(sid);
      prefs[jsStr(sid)] = Json{{"pinned", p.pinned},
                               {"pinned_at", p.pinnedAt},
                               {"muted", p.muted},
                               {"favorite", p.favorite},
                               {"title", jsStr(p.title)}};
    }
    rows[QStringLiteral("prefs/") + it.key()] = prefs;
  }
  for (auto it = groupAdmin_.constBegin(); it != groupAdmin_.constEnd(); ++it) {
    const GroupAdmin& g = *it;
    rows[QStringLiteral("group/") + it.key()] = Json{{"admins", jsList(g.admins)},
                                                     {"muted", jsList(g.muted)},
                                                     {"whitelisted", jsList(g.whitelisted)},
                                                     {"nicknames", jsMap(g.nicknames)},
                                                     {"receive_modes", jsMap(g.receiveModes)},
                                                     {"all_muted", g.allMuted},
                                                     {"allow_invite", g.allowInvite},
                                                     {"threshold", g.threshold}};
  }
  for (size_t begin = 0; begin < sessionChanges_.size(); begin += kChangeChunk) {
    Json chunk = Json::array();
    for (size_t i = begin; i < std::min(sessionChanges_.size(), begin + kChangeChunk); ++i)
      chunk.push_back(Json::array({jsStr(sessionChanges_[i].userId), jsStr(sessionChanges_[i].sessionId)}));
    // The chunk number is the start index divided by the chunk size, so the chunk beginning at
    // 2000 is saved under "changes/00000002".
    rows[QStringLiteral("changes/") + place(qsizetype(begin / kChangeChunk))] = chunk;
  }
  Json names = Json::object();
  QStringList ids = userNames_.keys();
  ids.sort();
  for (const QString& id : ids)
    names[jsStr(id)] = Json{{"user_name", jsStr(userNames_.value(id))}, {"nickname", jsStr(nicknames_.value(id))}};
  // The counters are saved so that ids handed out after a restart continue from here.
  rows[QStringLiteral("main")] = Json{{"next_msg_id", nextMsgId_},
                                      {"next_session_id", nextSessionId_},
                                      {"agent_id", jsStr(agentId_)},
                                      {"demo_session_id", jsStr(demoSessionId_)},
                                      {"agent_users", jsList(agentUsers_)},
                                      {"users", names},
                                      {"delivery_revisions", jsMap(deliveryRevisions_)},
                                      {"demo_agent", agent_->counters()}};
}

// Messages, inbox entries and changes are appended to what is there, so this is meant to run once,
// on an object that does not hold them yet. Rows of an unknown kind are ignored.
void DevMessaging::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    const QString kind = key.section(u'/', 0, 0);
    if (kind == u"session") {
      Session session;
      session.id = jsText(value, "id");
      // A session row without an id is dropped; messages already gathered under its key are
      // removed in the last loop.
      if (session.id.isEmpty()) continue;
      session.type = jsText(value, "type");
      session.name = jsText(value, "name");
      session.members = jsStrings(jsMember(value, "members"));
      session.dissolved = jsFlag(value, "dissolved");
      session.deleted = jsFlag(value, "deleted");
      session.createdAt = jsInt(value, "created_at");
      if (const QString code = jsText(value, "group_code"); !code.isEmpty()) groupCodes_.insert(session.id, code);
      Session& kept = sessions_[session.id];  // its messages may be in already
      // The gathered messages are moved into the new session first, since the assignment below
      // overwrites the whole entry and would lose them.
      session.messages = std::move(kept.messages);
      kept = std::move(session);
    } else if (kind == u"message") {
      // Rows come sorted by key: a session's messages in their places, and
      // before the session's own row, which keeps them.
      const QString sid = key.section(u'/', 1, 1);
      if (!value.is_object() || sid.isEmpty()) continue;
      // Creates a placeholder with an empty id when the session is not there yet. The place in the
      // key is not parsed; the order of the rows alone decides the order of the messages.
      sessions_[sid].messages.append(value);
    } else if (kind == u"mailbox") {
      // Takes everything after the first slash, so a user id containing a slash comes back whole.
      Mailbox& box = boxes_[key.section(u'/', 1)];
      box.lastSeq = jsInt(value, "last_seq");
      for (const Json& entry : jsMember(value, "inbox", Json::array())) {
        // One malformed entry is skipped without losing the rest. The size is tested before the
        // elements are indexed.
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_integer() || !entry[1].is_string()) continue;
        const QString msgId = QString::fromStdString(entry[1].get<std::string>());
        box.inbox.append({entry[0].get<qint64>(), msgId});
        // This reverse lookup is not saved; the acks for sent messages take their inbox_seq from
        // it.
        box.seqOfMessage.insert(msgId, entry[0].get<qint64>());
      }
      box.unread = jsMapOf<int>(jsMember(value, "unread"));
      box.lastRead = jsMapOf<QString>(jsMember(value, "last_read"));
    } else if (kind == u"prefs") {
      auto& prefs = sessionPrefs_[key.section(u'/', 1)];
      if (!value.is_object()) continue;
      for (auto it = value.begin(); it != value.end(); ++it) {
        SessionPrefs& p = prefs[QString::fromStdString(it.key())];
        p.pinned = jsFlag(*it, "pinned");
        p.pinnedAt = jsInt(*it, "pinned_at");
        p.muted = jsFlag(*it, "muted");
        p.favorite = jsFlag(*it, "favorite");
        p.title = jsText(*it, "title");
      }
    } else if (kind == u"group") {
      GroupAdmin& g = groupAdmin_[key.section(u'/', 1)];
      g.admins = jsStringSet(jsMember(value, "admins"));
      g.muted = jsStringSet(jsMember(value, "muted"));
      g.whitelisted = jsStringSet(jsMember(value, "whitelisted"));
      g.nicknames = jsMapOf<QString>(jsMember(value, "nicknames"));
      g.receiveModes = jsMapOf<int>(jsMember(value, "receive_modes"));
      g.allMuted = jsFlag(value, "all_muted");
      // A row lacking these two fields gets invitations allowed and the default threshold, not
      // false and 0.
      g.allowInvite = jsFlag(value, "allow_invite", true);
      g.threshold = int(jsInt(value, "threshold", defaultInviteThreshold_));
    } else if (kind == u"changes") {
      // A row that is not an array counts as empty. Chunks arrive in key order, so the log regains
      // its original sequence.
      for (const Json& entry : value.is_array() ? value : Json::array()) {
        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
          sessionChanges_.push_back({QString::fromStdString(entry[0].get<std::string>()),
                                     QString::fromStdString(entry[1].get<std::string>())});
      }
    } else if (kind == u"main") {
      // The counters only move forward: if 50 is already reached and the row says 40, 50 stays, so
      // ids in use are not handed out again.
      nextMsgId_ = qMax(nextMsgId_, jsInt(value, "next_msg_id", nextMsgId_));
      nextSessionId_ = qMax(nextSessionId_, jsInt(value, "next_session_id", nextSessionId_));
      agentId_ = jsText(value, "agent_id");
      demoSessionId_ = jsText(value, "demo_session_id");
      agentUsers_ = jsStringSet(jsMember(value, "agent_users"));
      // Kept in a local so that begin() and end() belong to the same object.
      const Json users = jsMember(value, "users", Json::object());
      for (auto it = users.begin(); it != users.end(); ++it)
        registerUser(QString::fromStdString(it.key()), jsText(*it, "user_name"), jsText(*it, "nickname"));
      deliveryRevisions_ = jsMapOf<int>(jsMember(value, "delivery_revisions"));
      // agent_ must exist before the state is restored.
      agent_->restoreCounters(jsMember(value, "demo_agent"));
    }
  }
  // What is derived from the messages: which session holds a message, and
  // the client ids that make a resent message a duplicate.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.id.isEmpty()) {  // messages whose session row is gone
      it = sessions_.erase(it);
      continue;
    }
    for (const Json& m : it->second.messages) {
      const QString msgId = textOf(m, "msg_id");
      sessionOfMessage_.insert(msgId, it->first);
      const QString clientId = textOf(m, "client_msg_id");
      // The key has the same form as in onSendMsg, so a message resent after a restart still gets
      // its first answer. Messages without a client id need no entry.
      if (!clientId.isEmpty()) clientIds_.insert(textOf(m, "sender_id") + u'\n' + clientId, msgId);
    }
    ++it;
  }
}

}  // namespace nolu::dev
