/*
 * Remembers which agent answers for a user in a session, in two separate in-memory tables, one for
 * chats and one for voice calls. Four request handlers on the socket server change the tables, and
 * after each accepted change a push reads the table back, so the client is told what is stored
 * rather than what it asked for. The handlers return no value; the pushed frame is the answer.
 */
#include "DevDelegates.h"

#include "DevJsonText.h"
#include "ImSocketServer.h"

namespace nolu::dev {

DevDelegates::DevDelegates(ImSocketServer& im, QObject* parent) : QObject(parent), im_(im) {
  // The handlers capture `this`, which is why the destructor has to replace all four of them.
  im_.setRequestHandler(QStringLiteral("delegate_start"), [this](const ImRequest& r) { return onStart(r); });
  im_.setRequestHandler(QStringLiteral("delegate_stop"), [this](const ImRequest& r) { return onStop(r); });
  im_.setRequestHandler(QStringLiteral("call:voice_delegate_start"),
                        [this](const ImRequest& r) { return onVoiceStart(r); });
  im_.setRequestHandler(QStringLiteral("call:voice_delegate_stop"),
                        [this](const ImRequest& r) { return onVoiceStop(r); });
}

DevDelegates::~DevDelegates() {
  // Empty handlers take the place of the lambdas, which would otherwise run on a destroyed object.
  // The server is held by reference, so it must still exist here.
  im_.setRequestHandler(QStringLiteral("delegate_start"), {});
  im_.setRequestHandler(QStringLiteral("delegate_stop"), {});
  im_.setRequestHandler(QStringLiteral("call:voice_delegate_start"), {});
  im_.setRequestHandler(QStringLiteral("call:voice_delegate_stop"), {});
}

// value() yields a default entry for an unknown user or session and inserts nothing, so the lookup
// stays const.
QString DevDelegates::agentOf(const QString& userId, const QString& sessionId) const {
  return delegates_.value(userId).value(sessionId).agentId;
}

QString DevDelegates::voiceAgentOf(const QString& userId, const QString& sessionId) const {
  return voiceDelegates_.value(userId).value(sessionId);
}

// An unknown session gives 10, the default of Entry, so the number does not tell whether a
// delegate is set.
int DevDelegates::maxRepliesOf(const QString& userId, const QString& sessionId) const {
  return delegates_.value(userId).value(sessionId).maxReplies;
}

std::optional<DevDelegates::Json> DevDelegates::onStart(const ImRequest& request) {
  const QString session = textOf(request.payload, "session_id");
  const QString agent = textOf(request.payload, "agent_id");
  // Without both ids nothing is stored and no acknowledgement is pushed.
  if (session.isEmpty() || agent.isEmpty()) return std::nullopt;
  const Json limit = request.payload.value("max_consecutive_replies", Json());
  // An absent, non-integer, zero or negative limit becomes 10: 3 stays 3, while 0, 2.5 and "5" all
  // give 10.
  const int replies = limit.is_number_integer() && limit.get<int>() > 0 ? limit.get<int>() : 10;
  // A second start for the same session replaces the agent and the limit.
  delegates_[request.userId][session] = Entry{agent, replies};
  acknowledge(request.userId, session);
  return std::nullopt;
}

std::optional<DevDelegates::Json> DevDelegates::onStop(const ImRequest& request) {
  const QString session = textOf(request.payload, "session_id");
  if (session.isEmpty()) return std::nullopt;
  // Stopping a session that has no delegate changes nothing there, yet is still acknowledged, with
  // active false.
  delegates_[request.userId].remove(session);
  acknowledge(request.userId, session);
  return std::nullopt;
}

std::optional<DevDelegates::Json> DevDelegates::onVoiceStart(const ImRequest& request) {
  const QString session = textOf(request.payload, "session_id");
  const QString agent = textOf(request.payload, "agent_id");
  if (session.isEmpty() || agent.isEmpty()) return std::nullopt;
  voiceDelegates_[request.userId][session] = agent;
  acknowledgeVoice(request.userId, session);
  return std::nullopt;
}

std::optional<DevDelegates::Json> DevDelegates::onVoiceStop(const ImRequest& request) {
  const QString session = textOf(request.payload, "session_id");
  if (session.isEmpty()) return std::nullopt;
  voiceDelegates_[request.userId].remove(session);
  acknowledgeVoice(request.userId, session);
  return std::nullopt;
}

void DevDelegates::acknowledgeVoice(const QString& userId, const QString& sessionId) {
  const QHash<QString, QString> mine = voiceDelegates_.value(userId);
  const bool active = mine.contains(sessionId);
  Json payload{{"session_id", sessionId.toStdString()}, {"active", active}};
  if (active) payload["agent_id"] = mine.value(sessionId).toStdString();
  im_.pushTo(userId, ImSocketServer::frame(QStringLiteral("call:voice_delegate_ack"), Json(), payload));
}

void DevDelegates::acknowledge(const QString& userId, const QString& sessionId) {
  const QHash<QString, Entry> mine = delegates_.value(userId);
  const bool active = mine.contains(sessionId);
  Json payload{{"session_id", sessionId.toStdString()}, {"active", active}};
  // The agent and limit fields are sent only while a delegate is set; after a stop the payload has
  // just the session and active.
  if (active) {
    payload["agent_id"] = mine.value(sessionId).agentId.toStdString();
    payload["max_consecutive_replies"] = mine.value(sessionId).maxReplies;
  }
  im_.pushTo(userId, ImSocketServer::frame(QStringLiteral("delegate_ack"), Json(), payload));
}

}  // namespace nolu::dev
