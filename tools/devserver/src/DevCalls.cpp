/*
 * Runs voice calls for the development back end: packets from the IM link change entries in one
 * table of calls, and each call gets its own room on Janus. A call starts either as a ring to the
 * user or as a user's call to an agent. Both ways store the call first, ask for the room, and go
 * on in a callback once Janus has replied. Participants played by the server are child processes
 * whose output lines drive the join. Most of the work is asynchronous, so callbacks keep the call
 * id and look the call up again instead of holding a pointer. Ending a call takes it out of the
 * table, which turns its late callbacks into no-ops.
 */
#include "DevCalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// 18 bytes are a multiple of three, so base64 gives exactly 24 characters with no padding, in an
// alphabet that needs no escaping in a URL.
QString callToken() {
  QByteArray bytes(18, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reads a field as text whatever its JSON type: "42" and 42 both give 42, while a missing key,
// null or a payload that is no object gives an empty string. The contains() check has to come
// first, because operator[] on a const object must not be used with an absent key.
QString payloadText(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key)) return {};
  const Json& v = payload[key];
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return {};
  return QString::fromStdString(v.dump());
}

}  // namespace

// A participant this server puts into a room: a handle on Janus and the
// process that sends (and hears) its audio.
struct DevCalls::Participant {
  QString display;
  // Has to be in the room's allowed list, which createRoom sends once when it makes the room.
  QString token;
  int toneHz = 0;
  // 0 while nothing is attached; removeParticipant detaches only a non-zero handle.
  qint64 handle = 0;
  // The process deletes itself when it finishes, and QPointer then turns null instead of dangling.
  // Callbacks also compare against it to tell whether they still belong to the current process.
  QPointer<QProcess> process;
  // The last level the process reported; it is kept after the participant leaves and reset when it
  // is added again.
  double levelDb = -200.0;
  // Set only once Janus has accepted the join, so it can stay false well after the process has
  // started.
  bool joined = false;
  bool wanted = false;  // cleared when it is to leave before it joined
};

struct DevCalls::Call {
  QString id;
  // The user this call belongs to; callOf refuses packets about it from anyone else.
  QString userId;
  quint64 connection = 0;  // the link that answered or started it
  QString room;
  QString userToken;
  // Stays false after a failed attempt, so that the next createRoom asks Janus again.
  bool roomReady = false;
  std::vector<std::function<void(bool)>> roomWaiters;  // while the room is being made
  bool ai = false;
  QString agentId;
  // In a call from startAiCall its token stays empty, and createRoom then leaves it out of the
  // allowed list.
  Participant caller;
  Participant agent;
};

DevCalls::DevCalls(ImSocketServer& im, QObject* parent) : QObject(parent), im_(im) {
  peerProgram_ = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("nolu-dev-media-peer"));
  for (const char* kind :
       {"call:answer", "call:answer_with_ai", "call:reject", "call:hangup", "call:leave", "call:takeover",
        "call:hand_back", "call:direct_ai", "call:voice_brain", "call:listen", "call:client_diag"}) {
    // One handler serves all the kinds and returns nullopt; what the client gets to hear goes out
    // through send(), often only after Janus has replied.
    im_.setRequestHandler(QString::fromLatin1(kind), [this](const ImRequest& request) -> std::optional<Json> {
      onPacket(request);
      return std::nullopt;
    });
  }
  // Without its media server no call goes on.
  connect(&janus_, &DevJanus::lost, this, [this] {
    // The ids are copied first because endCall erases from calls_, which would break a loop
    // running over the map itself.
    std::vector<QString> ids;
    for (const auto& [id, call] : calls_) ids.push_back(id);
    for (const QString& id : ids) endCall(id);
  });
}

DevCalls::~DevCalls() {
  for (auto& [id, call] : calls_) {
    for (Participant* p : {&call->caller, &call->agent})
      if (p->process) p->process->kill();
  }
}

QString DevCalls::roomOf(const QString& callId) const {
  auto it = calls_.find(callId);
  return it == calls_.end() ? QString() : it->second->room;
}

double DevCalls::callerLevelDb(const QString& callId) const {
  auto it = calls_.find(callId);
  return it == calls_.end() ? -200.0 : it->second->caller.levelDb;
}

bool DevCalls::callerJoined(const QString& callId) const {
  auto it = calls_.find(callId);
  return it != calls_.end() && it->second->caller.joined;
}

bool DevCalls::agentJoined(const QString& callId) const {
  auto it = calls_.find(callId);
  return it != calls_.end() && it->second->agent.joined;
}

// The token is not part of the URL; the packets carry it beside it as room_token. For user 7 the
// query ends in identity=user_7.
QString DevCalls::roomUrlFor(const Call& call) const {
  QUrl url(janus_.clientUrl());
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("room"), call.room);
  query.addQueryItem(QStringLiteral("identity"), QStringLiteral("user_") + call.userId);
  url.setQuery(query);
  return url.toString();
}

// Prefers the link that takes part in the call. If that link is 0 or no longer belongs to the
// user, the packet is pushed to the user instead, so a reconnect in the middle of a call doesn't
// lose it.
void DevCalls::send(const QString& userId, quint64 connection, const QString& cmd, const Json& payload) {
  const QByteArray frame = ImSocketServer::frame(cmd, Json(), payload);
  if (connection != 0 && im_.userOf(connection) == userId) {
    ImRequest to;
    to.userId = userId;
    to.connectionId = connection;
    im_.reply(to, cmd, payload);
    return;
  }
  im_.pushTo(userId, frame);
}

// Returns the id at once, before the room exists. The connection stays 0 until some link answers.
QString DevCalls::ringFrom(const QString& userId, const QString& callerId, const QString& callerName) {
  auto call = std::make_unique<Call>();
  // The counter alone makes the id unique within this run; the random part is 0 to 99999, giving
  // for example call_1_4217.
  call->id = QStringLiteral("call_%1_%2").arg(next_++).arg(QRandomGenerator::global()->bounded(100000));
  call->userId = userId;
  call->room = QStringLiteral("room_") + call->id;
  call->userToken = callToken();
  call->caller.display = QStringLiteral("caller_") + callerId;
  call->caller.token = callToken();
  call->caller.toneHz = kCallerToneHz;
  const QString id = call->id;
  lastCallId_ = id;
  // The call has to be in the table before createRoom runs, since that finds it by id and does
  // nothing for an unknown one.
  calls_.emplace(id, std::move(call));
  // The caller waits in the room while it rings, as a caller on the line does.
  createRoom(id, [this, id](bool ok) {
    // On failure the call simply keeps ringing; answer() goes through createRoom again and so
    // makes a second attempt.
    if (ok) addParticipant(id, false);
  });
  im_.pushTo(userId, ImSocketServer::frame(QStringLiteral("call:ring"), Json(),
                                           {{"call_id", id.toStdString()},
                                            {"caller_id", callerId.toStdString()},
                                            {"caller_name", callerName.toStdString()},
                                            {"call_mode", 1}}));
  return id;
}

// Gives null for an unknown or ended call as well as for another user's. The pointer is valid only
// until endCall erases the entry.
DevCalls::Call* DevCalls::callOf(const ImRequest& request) {
  auto it = calls_.find(payloadText(request.payload, "call_id"));
  // Only the call's own user acts on it.
  if (it == calls_.end() || it->second->userId != request.userId) return nullptr;
  return it->second.get();
}

void DevCalls::onPacket(const ImRequest& request) {
  const QString& cmd = request.cmd;
  if (cmd == QLatin1String("call:client_diag")) return;
  // These two start a call, so they are handled before the lookup that needs an existing one.
  if (cmd == QLatin1String("call:direct_ai") || cmd == QLatin1String("call:voice_brain")) {
    startAiCall(request, payloadText(request.payload, "agent_id"));
    return;
  }
  Call* call = callOf(request);
  if (!call) return;
  if (cmd == QLatin1String("call:answer")) {
    answer(*call, request, false, {});
  } else if (cmd == QLatin1String("call:answer_with_ai")) {
    answer(*call, request, true, payloadText(request.payload, "agent_id"));
  } else if (cmd == QLatin1String("call:reject") || cmd == QLatin1String("call:hangup")) {
    endCall(call->id);
  } else if (cmd == QLatin1String("call:takeover")) {
    send(call->userId, request.connectionId, QStringLiteral("call:state"),
         {{"call_id", call->id.toStdString()}, {"state", 1}, {"mode", "human_active"}});
  } else if (cmd == QLatin1String("call:hand_back")) {
    send(call->userId, request.connectionId, QStringLiteral("call:state"),
         {{"call_id", call->id.toStdString()}, {"state", 1}, {"mode", "ai_delegated"}});
  }
  // call:leave: the user left the room on their own; the call goes on.
}

void DevCalls::answer(Call& call, const ImRequest& request, bool withAi, const QString& agentId) {
  call.connection = request.connectionId;
  call.ai = withAi;
  call.agentId = agentId;
  // The callback captures this copy, not the Call reference, because the call may be gone by the
  // time the room is there.
  const QString id = call.id;
  const quint64 connection = request.connectionId;
  // Other links of the user stop ringing.
  for (const QString& other : {QStringLiteral("answered_elsewhere")}) {
    const QByteArray frame = ImSocketServer::frame(QStringLiteral("call:state"), Json(),
                                                   {{"call_id", id.toStdString()}, {"reason", other.toStdString()}});
    im_.pushTo(call.userId, frame, connection);
  }
  // With the room ready the callback runs right here, inside createRoom. If the room is still
  // being made it queues behind the one from ringFrom, which has then already added the caller.
  createRoom(id, [this, id, withAi](bool ok) {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    Call& c = *it->second;
    if (!ok) {
      // Must precede endCall, which destroys the call that c refers to.
      send(c.userId, c.connection, QStringLiteral("call:state"),
           {{"call_id", id.toStdString()}, {"state", 3}, {"reason", "media_unavailable"}});
      endCall(id);
      return;
    }
    addParticipant(id, false);  // there already unless the room came late
    if (withAi) addParticipant(id, true);
    send(c.userId, c.connection, QStringLiteral("call:peer_answered"),
         {{"call_id", id.toStdString()},
          {"mode", withAi ? "ai_delegated" : "human"},
          {"room_token", c.userToken.toStdString()},
          {"room_url", roomUrlFor(c).toStdString()}});
  });
}

void DevCalls::startAiCall(const ImRequest& request, const QString& agentId) {
  if (agentId.isEmpty()) return;
  auto call = std::make_unique<Call>();
  call->id = QStringLiteral("call_%1_%2").arg(next_++).arg(QRandomGenerator::global()->bounded(100000));
  call->userId = request.userId;
  call->connection = request.connectionId;
  call->room = QStringLiteral("room_") + call->id;
  call->userToken = callToken();
  call->ai = true;
  call->agentId = agentId;
  const QString id = call->id;
  lastCallId_ = id;
  calls_.emplace(id, std::move(call));
  createRoom(id, [this, id](bool ok) {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    Call& c = *it->second;
    if (!ok) {
      endCall(id);
      return;
    }
    // The user gets the room's address and token before the agent is added, so the client can be
    // in the room first.
    send(c.userId, c.connection, QStringLiteral("call:invite_ack"),
         {{"call_id", id.toStdString()},
          {"room_token", c.userToken.toStdString()},
          {"room_url", roomUrlFor(c).toStdString()},
          {"ice_servers", Json::array()}});
    // The agent takes a moment to pick up.
    QTimer::singleShot(agentJoinDelayMs_, this, [this, id] {
      // The call may have ended during the delay.
      if (calls_.count(id)) addParticipant(id, true);
    });
  });
}

// Calls done at once if the room exists, otherwise when Janus replies. If the call is unknown or
// ends before the reply, done is not called at all.
void DevCalls::createRoom(const QString& callId, std::function<void(bool ok)> done) {
  auto it = calls_.find(callId);
  if (it == calls_.end()) return;
  Call& call = *it->second;
  if (call.roomReady) {
    done(true);
    return;
  }
  call.roomWaiters.push_back(std::move(done));
  // The first waiter sends the request; later ones only join the queue and share its result.
  if (call.roomWaiters.size() > 1) return;  // being made
  // The agent's token is allowed from the start even if no agent is wanted yet, so that one can
  // join this room later.
  if (call.agent.token.isEmpty()) call.agent.token = callToken();
  Json allowed = Json::array({call.userToken.toStdString(), call.agent.token.toStdString()});
  if (!call.caller.token.isEmpty()) allowed.push_back(call.caller.token.toStdString());
  // The server's own participants join with a plain RTP address instead of WebRTC, which the room
  // has to permit through allow_rtp_participants.
  janus_.roomRequest({{"request", "create"},
                      {"room", call.room.toStdString()},
                      {"is_private", true},
                      {"allowed", allowed},
                      {"allow_rtp_participants", true},
                      {"sampling_rate", 48000},
                      {"audiolevel_ext", false}},
                     [this, callId](const DevJanus::Reply& reply) {
                       auto found = calls_.find(callId);
                       if (found == calls_.end()) return;
                       const bool ok = reply.error.isEmpty();
                       if (!ok) qWarning("nolu-devserver: room not made: %s", qPrintable(reply.error));
                       found->second->roomReady = ok;
                       // Moved out before the calls because a waiter may end the call and destroy
                       // the object that held the list.
                       auto waiters = std::move(found->second->roomWaiters);
                       found->second->roomWaiters.clear();
                       for (auto& waiter : waiters) waiter(ok);
                     });
}

// Starts the peer process and lets its output drive the rest: it prints its receiving port, a
// Janus handle is attached, the join passes that port on, and the reply's port is written back to
// the process so that it starts sending.
void DevCalls::addParticipant(const QString& callId, bool agentSide) {
  auto it = calls_.find(callId);
  if (it == calls_.end()) return;
  Call& call = *it->second;
  Participant& p = agentSide ? call.agent : call.caller;
  // Makes a second call harmless: wanted is set from here until removeParticipant, covering the
  // whole time before the join completes.
  if (p.wanted) return;
  if (agentSide) {
    p.display = QStringLiteral("ai_bot_") + call.agentId;
    p.toneHz = kAgentToneHz;
  }
  p.wanted = true;
  p.levelDb = -200.0;
  auto* process = new QProcess(this);
  p.process = process;
  process->setProgram(peerProgram_);
  process->setArguments({QStringLiteral("--tone"), QString::number(p.toneHz), QStringLiteral("--listen")});
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  connect(process, &QProcess::readyReadStandardOutput, this, [this, callId, agentSide, process] {
    while (process->canReadLine()) {
      const QString line = QString::fromUtf8(process->readLine()).trimmed();
      if (qEnvironmentVariableIsSet("NOLU_DEV_CALLS_DEBUG")) qWarning("peer: %s", qPrintable(line));
      auto found = calls_.find(callId);
      if (found == calls_.end()) return;
      Call& c = *found->second;
      Participant& part = agentSide ? c.agent : c.caller;
      // Output of a process that has since been removed or replaced is dropped.
      if (part.process != process) return;
      if (line.startsWith(QLatin1String("level "))) {
        // Skips the six characters of the prefix: "level -23.5" gives -23.5.
        part.levelDb = line.mid(6).toDouble();
        if (!agentSide) Q_EMIT callerLevel(callId, part.levelDb);
      } else if (line.startsWith(QLatin1String("recv-port "))) {
        // The prefix is ten characters long, so "recv-port 40100" gives 40100.
        const int port = line.mid(10).toInt();
        const QString room = c.room;
        const QString display = part.display;
        const QString token = part.token;
        janus_.attach([this, callId, agentSide, process, port, room, display, token](qint64 handle) {
          auto again = calls_.find(callId);
          if (again == calls_.end() || handle == 0) return;
          Participant& joining = agentSide ? again->second->agent : again->second->caller;
          // The participant left, or came back with a new process, while the attach was under way.
          // This handle then belongs to nobody and is given back.
          if (joining.process != process) {
            janusDetachLater(handle);
            return;
          }
          joining.handle = handle;
          janus_.message(handle,
                         {{"request", "join"},
                          {"room", room.toStdString()},
                          {"display", display.toStdString()},
                          {"token", token.toStdString()},
                          {"codec", "opus"},
                          {"rtp", {{"ip", "127.0.0.1"}, {"port", port}, {"payload_type", 111}}}},
                         [this, callId, agentSide, process](const DevJanus::Reply& reply) {
                           auto joined = calls_.find(callId);
                           if (joined == calls_.end()) return;
                           Participant& part = agentSide ? joined->second->agent : joined->second->caller;
                           if (part.process != process || !reply.error.isEmpty()) {
                             if (!reply.error.isEmpty())
                               qWarning("nolu-devserver: participant not joined: %s", qPrintable(reply.error));
                             return;
                           }
                           const Json rtp = reply.data.value("rtp", Json::object());
                           const std::string ip = rtp.value("ip", std::string("127.0.0.1"));
                           const int janusPort = rtp.value("port", 0);
                           if (qEnvironmentVariableIsSet("NOLU_DEV_CALLS_DEBUG"))
                             qWarning("joined: %s", reply.data.dump().c_str());
                           process->write(QByteArrayLiteral("send ") + QByteArray::fromStdString(ip) + ' ' +
                                          QByteArray::number(janusPort) + '\n');
                           part.joined = true;
                           Q_EMIT participantJoined(callId, part.display);
                         });
        });
      }
    }
  });
  process->start();
}

void DevCalls::janusDetachLater(qint64 handle) { janus_.detach(handle); }

// Works at any stage of joining. Clearing process makes the callbacks still under way fail their
// comparison, and clearing wanted lets addParticipant start afresh.
void DevCalls::removeParticipant(Participant& p) {
  p.wanted = false;
  p.joined = false;
  if (p.handle != 0) {
    janus_.message(p.handle, {{"request", "leave"}}, [](const DevJanus::Reply&) {});
    janus_.detach(p.handle);
    p.handle = 0;
  }
  if (p.process) {
    p.process->closeWriteChannel();
    p.process->kill();
    p.process = nullptr;
  }
}

void DevCalls::agentLeaves(const QString& callId) {
  auto it = calls_.find(callId);
  if (it != calls_.end()) removeParticipant(it->second->agent);
}

// Reuses the agent's token, which the room still allows, but with a new process and a new handle.
void DevCalls::agentRejoins(const QString& callId) {
  auto it = calls_.find(callId);
  if (it != calls_.end() && !it->second->agent.wanted) addParticipant(callId, true);
}

void DevCalls::endCall(const QString& callId) {
  auto it = calls_.find(callId);
  if (it == calls_.end()) return;
  // Taking ownership keeps the Call alive to the end of this function. onPacket passes the call's
  // own id by reference, so callId would dangle if erase destroyed the object.
  std::unique_ptr<Call> call = std::move(it->second);
  calls_.erase(it);
  removeParticipant(call->caller);
  removeParticipant(call->agent);
  // Kept before the signal, so that a slot on callEnded already finds the room through roomOfEnded
  // while hasCall is false.
  endedRooms_.insert(callId, call->room);
  // There is nothing to destroy if the room was not made, and nobody to ask once Janus has
  // stopped.
  if (call->roomReady && janus_.isRunning())
    janus_.roomRequest({{"request", "destroy"}, {"room", call->room.toStdString()}}, [](const DevJanus::Reply&) {});
  Q_EMIT callEnded(callId);
}

}  // namespace nolu::dev
