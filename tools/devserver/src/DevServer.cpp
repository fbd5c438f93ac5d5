#include "DevServer.h"

#include "DevAgentToolbar.h"
#include "DevJsonText.h"
#include "DevMediaApi.h"
#include "DevStateJson.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Each byte is overwritten from the system's random generator, so the uninitialized array never
// leaves here with old memory in it. Salts, tokens and the generated start password all come from
// this.
QByteArray randomBytes(int n) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator::system()->generate(out.begin(), out.end());
  return out;
}

// 32 random bytes make 43 characters of URL-style base64 once the padding is left off, so a token
// can stand in a header or a query without escaping.
QString newSessionToken() {
  return QString::fromLatin1(randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Tokens are kept as their SHA-256 only: the state file holds no live token.
QString tokenKey(const QString& token) {
  // The 64 hex digits serve as the lookup key in the token indexes. An empty token has a hash like
  // any other, so the IM check and "/auth/refresh" test for an empty token as well.
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The round count and the output length are part of what a kept password hash means: change either
// and accounts restored from an earlier run can no longer sign in until their password is set
// again.
QByteArray hashPassword(const QString& password, const QByteArray& salt) {
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 2000, 32);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered over the full length instead of returning at the first one, so the
  // time taken does not tell how many leading bytes matched.
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Wraps an answer in the code, msg and data form shared by the JSON routes. Code 0 means success,
// and data is null unless the caller passes some.
QByteArray envelope(qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  // Echoed bodies may hold any bytes; invalid UTF-8 is replaced, never thrown.
  return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

DevHttpResponse okReply(const Json& data = nullptr) { return DevHttpResponse::json(200, envelope(0, "ok", data)); }
// The HTTP status and the code in the body are separate: a wrong password and a bad refresh token
// both answer 401, but with 10001 and 10002.
DevHttpResponse error(int status, qint64 code, const QString& msg) {
  return DevHttpResponse::json(status, envelope(code, msg));
}

// An empty body counts as an empty object, so a request without a body fails later on its missing
// fields, if it needs them. No value comes back for malformed JSON or for JSON that is not an
// object; the parser is told not to throw.
std::optional<Json> jsonBody(const DevHttpRequest& request) {
  if (request.body.isEmpty()) return Json::object();
  Json parsed = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Entries that are not strings are skipped, and a value that is not an array gives an empty list:
// ["a", 3, "b"] becomes a and b.
QStringList stringList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const Json& v : value) {
    if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
  }
  return out;
}

Json toJsonList(const QStringList& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

// One account, owned by users_ through a unique_ptr, so a User pointer stays valid while other
// accounts are added and ends when the account is deleted. The salt is made once in createUser()
// and kept through password changes; the hash must always be computed with it.
struct DevServer::User {
  QString id;
  QString userName;
  QString email;
  QString nickname;
  QString introduction;
  QString avatarUrl;
  bool usernameModified = false;
  QByteArray salt;
  QByteArray passwordHash;
  // The password the program printed when it made this account at start
  // (kept to print it again); empty for every other account.
  QString shownPassword;

  // Used both for answers to the client and as the base of the saved row, so the salt and the
  // password hash must stay out of it; saveState() adds those itself. The phone number is empty
  // here, and "/users/profile" fills it in from the phone flow.
  Json toJson() const {
    Json u;
    u["id"] = id.toStdString();
    u["username"] = userName.toStdString();
    u["email"] = email.toStdString();
    u["nickname"] = nickname.toStdString();
    u["introduction"] = introduction.toStdString();
    u["avatar_url"] = avatarUrl.isEmpty() ? Json(nullptr) : Json(avatarUrl.toStdString());
    u["username_modified"] = usernameModified;
    u["phone_e164"] = "";
    u["phone_country"] = "";
    return u;
  }
};

// One sign-in. accessKey and refreshKey are also the keys under which accessIndex_ and
// refreshIndex_ hold this session's id, so replacing a key or erasing a session means updating the
// indexes too.
struct DevServer::Session {
  QString id;
  QString userId;
  QString accessKey;  // tokenKey() of the access token
  // Compared with now() as an absolute time; a value equal to the present counts as expired, and
  // so does the initial 0.
  qint64 accessExpiresAtMs = 0;
  QString refreshKey;
  QString deviceId;
  QString platform;
  qint64 createdAtMs = 0;
  qint64 lastSeenMs = 0;
};

// ---- settings ----

std::optional<DevServerSettings> DevServerSettings::fromJsonFile(const QString& path, const DevServerSettings& base,
                                                                 QString* error) {
  // The result starts as a copy of base, and a key the file leaves out keeps base's value. The
  // error text is written only when the caller passed a pointer for it.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1").arg(path);
    return std::nullopt;
  }
  const QByteArray text = file.readAll();
  const Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    if (error) *error = QStringLiteral("%1 is not a JSON object").arg(path);
    return std::nullopt;
  }
  DevServerSettings s = base;
  if (json.contains("port") && json["port"].is_number_unsigned()) s.port = quint16(json["port"].get<unsigned>());
  if (json.contains("user")) s.userName = textOf(json, "user");
  if (json.contains("password")) s.password = textOf(json, "password");
  if (json.contains("email")) s.email = textOf(json, "email");
  if (json.contains("nickname")) s.nickname = textOf(json, "nickname");
  if (json.contains("access_token_ttl_sec") && json["access_token_ttl_sec"].is_number_integer()) {
    s.accessTokenTtlSec = json["access_token_ttl_sec"].get<qint64>();
  }
  // A key that is present but does not hold an array clears the list instead of keeping base's.
  if (json.contains("features")) s.publicFeatures = stringList(json["features"]);
  if (json.contains("user_features")) s.userFeatures = stringList(json["user_features"]);
  // A value that is present but not a boolean turns the flag off, while an access_token_ttl_sec of
  // the wrong type leaves base's number in place.
  if (json.contains("phone_login_enabled"))
    s.phoneLoginEnabled = json["phone_login_enabled"].is_boolean() && json["phone_login_enabled"].get<bool>();
  if (json.contains("phone_register_enabled"))
    s.phoneRegisterEnabled = json["phone_register_enabled"].is_boolean() && json["phone_register_enabled"].get<bool>();
  // Checked on the merged result, so an empty name inherited from base is refused too. The start
  // account is looked up by this name, and findUserByAccount() never matches an empty one.
  if (s.userName.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("%1: \"user\" must not be empty").arg(path);
    return std::nullopt;
  }
  return s;
}

// ---- server ----

DevServer::DevServer(Settings settings, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      http_(std::make_unique<DevHttpServer>(
          [this](const DevHttpRequest& request, const DevResponder& responder) { handle(request, responder); })) {
  // Set before any state comes back: restoreState() can raise this counter but not lower it.
  nextUserId_ = settings_.firstUserId;
  state_ = DevStateStore::open(settings_.stateFolder, &startError_);
  if (!state_) state_ = DevStateStore::open(QString(), nullptr);  // start() refuses; the object stays whole
  // Remembered for setUpStartAccount(), which creates the demo agents only when the store was
  // fresh.
  freshState_ = state_->isFresh();
  DevAuthFlows::Host flows;
  // The sign-in flows work with user ids and these callbacks, so User and Session objects stay
  // inside this class. Each callback looks the id up again, since the account may have been
  // deleted in between.
  flows.findUser = [this](const QString& account) -> std::optional<QString> {
    User* user = findUserByAccount(account);
    return user ? std::optional<QString>(user->id) : std::nullopt;
  };
  flows.createUser = [this](const QString& name, const QString& email, const QString& password) {
    return createUser(name, email, password)->id;
  };
  // The new hash uses the account's existing salt. If this is the start account, password_ follows
  // the change; an unknown id changes nothing.
  flows.setPassword = [this](const QString& userId, const QString& password) {
    if (auto it = users_.find(userId); it != users_.end()) {
      it->second->passwordHash = hashPassword(password, it->second->salt);
      it->second->shownPassword.clear();  // no longer the one printed at start
      if (userId == startUserId_) password_ = password;
    }
  };
  flows.emailOf = [this](const QString& id) { return users_.count(id) ? users_.at(id)->email : QString(); };
  flows.nicknameOf = [this](const QString& id) { return users_.count(id) ? users_.at(id)->nickname : QString(); };
  flows.issueSession = [this](const QString& id) {
    return users_.count(id) ? issueSession(*users_.at(id)) : QByteArray();
  };
  flows.authorizedUser = [this](const DevHttpRequest& request) -> std::optional<QString> {
    User* user = authorize(request);
    return user ? std::optional<QString>(user->id) : std::nullopt;
  };
  flows.nowMs = [this] { return now(); };
  authFlows_ = std::make_unique<DevAuthFlows>(std::move(flows));
  // The IM link accepts a token under the same conditions as authorize(): it is in the index, its
  // session still carries that key, and it has not expired. Unlike authorize(), this does not
  // update the time the session was last seen.
  im_ = std::make_unique<ImSocketServer>([this](const QString& token) -> std::optional<QString> {
    const auto it = accessIndex_.constFind(tokenKey(token));
    if (token.isEmpty() || it == accessIndex_.constEnd()) return std::nullopt;
    const auto session = sessions_.find(*it);
    if (session == sessions_.end() || session->second->accessKey != it.key()) return std::nullopt;
    if (session->second->accessExpiresAtMs <= now()) return std::nullopt;
    return session->second->userId;
  });
  // Messaging: every account is a user there; the demo agent joins the start user.
  messaging_ = std::make_unique<DevMessaging>(
      *im_,
      [this](const QString& name, const QString& password) {
        // An empty id tells the caller that the name is already taken, because createUser() does
        // not check for that itself.
        return findUserByAccount(name) ? QString() : createUser(name, QString(), password)->id;
      },
      [this] { return now(); });
  oss_ = std::make_unique<DevObjectStore>([this] { return now(); });
  // The address is built inside the callback, when a link is needed, because port_ is not set
  // until start() has bound the HTTP port.
  agents_ = std::make_unique<DevAgents>(
      *messaging_, *im_, *oss_, [this] { return now(); },
      [this](const QString& key) { return baseUrl() + QStringLiteral("/_dev/oss/") + key; });
  agentClient_ = std::make_unique<DevAgentClient>(*agents_);
  localInference_ = std::make_unique<DevLocalInference>(*messaging_, *im_,
                                                        [this](const QString& id) { return agents_->agentRecord(id); });
  // The gateway asks for the agent list anew through this callback, so it holds no copy that could
  // fall behind. A record without provider_type counts as 0.
  gateway_ = std::make_unique<DevGateway>([this](const QString& userId) {
    QList<DevGateway::AgentInfo> out;
    for (const QString& id : agents_->agentIdsOf(userId)) {
      const Json r = agents_->agentRecord(id);
      out.append({id, textOf(r, "agent_name"), int(r.value("provider_type", Json(0)).get<qint64>()),
                  textOf(r, "agent_client_type")});
    }
    return out;
  });
  messaging_->localInferenceHint = [this](const QString& sid, const QString& sender, const QString& msgId) {
    return localInference_->hintFor(sid, sender, msgId);
  };
  agentApi_ = std::make_unique<DevAgentApiSocket>(*agents_, *messaging_);
  settingsApi_ = std::make_unique<DevSettingsApi>(settingsHost());
  hostFiles_ = std::make_unique<DevHostFiles>(
      *im_, DevHostFiles::Host{[this](const DevHttpRequest& r) -> std::optional<QString> {
        User* user = authorize(r);
        return user ? std::optional<QString>(user->id) : std::nullopt;
      }});
  hostFiles_->setRoot(settings_.hostFilesFolder);
  // Has to come after the IM link, messaging and the object store, since it passes the first and
  // the last by reference and sets a hook on messaging. makeAccountApis() likewise creates the
  // skill library that attachState() dereferences.
  setUpFriends();
  makeAccountApis();
  voiceCalls_ = std::make_unique<DevCalls>(*im_);
  audit_ = std::make_unique<DevAudit>(*im_, *messaging_, [this] { return now(); });
  // Kept accounts must be back before the start account is looked up; otherwise it would be
  // missing from users_ and be created a second time under a new id.
  attachState();
  setUpStartAccount();
  if (!settings_.hostFilesAddress.isEmpty())
    setDemoFileServer(settings_.hostFilesAddress, settings_.hostFilesHttpsPort, settings_.hostFilesHttpPort);
  // What changes the state: requests, IM frames and the scheduled work of
  // the demo people (agent replies, accepted friend requests).
  connect(im_.get(), &ImSocketServer::frameReceived, state_.get(), [this] { state_->noteChange(); });
  connect(messaging_.get(), &DevMessaging::taskRan, state_.get(), [this] { state_->noteChange(); });
  // Writes out what the constructor itself set up, such as a new start account, without waiting
  // for a first request to note a change.
  state_->flush();
}

// With an empty address the host's data holds just its name and the toolbar stops offering files;
// otherwise the address and both ports are added and the offer is turned on. Both settings are
// made here so that they agree.
void DevServer::setDemoFileServer(const QString& address, qint64 httpsPort, qint64 httpPort) {
  Json meta = Json{{"hostname", "studio-mac"}};
  if (!address.isEmpty()) {
    meta["tailnet_ip"] = address.toStdString();
    meta["file_server_https_port"] = httpsPort;
    meta["file_server_port"] = httpPort;
  }
  agents_->setHostMeta(messaging_->agentUserId(), meta);
  messaging_->agentToolbar().offerFiles(!address.isEmpty());
}

void DevServer::attachState() {
  // Accounts first: every other part refers to their ids.
  state_->attach(QStringLiteral("accounts"), *this);
  // Restored accounts do not pass through createUser(), which would have registered them, so
  // messaging learns of them here, before its own saved state is attached.
  for (const auto& [id, user] : users_) messaging_->registerUser(id, user->userName, user->nickname);
  state_->attach(QStringLiteral("messaging"), *messaging_);
  // The folder is set before the object store's rows are attached. A store that lives in memory
  // gets no folder.
  if (!state_->inMemory()) oss_->setFolder(state_->filesFolder(QStringLiteral("objects")));
  state_->attach(QStringLiteral("objects"), *oss_);
  state_->attach(QStringLiteral("agents"), *agents_);
  state_->attach(QStringLiteral("friends"), *friends_);
  state_->attach(QStringLiteral("settings"), *settingsApi_);
  state_->attach(QStringLiteral("host_files"), *hostFiles_);
  state_->attach(QStringLiteral("auth"), *authFlows_);
  state_->attach(QStringLiteral("audit"), *audit_);
  state_->attach(QStringLiteral("agent_skills"), messaging_->agentSkills());
  state_->attach(QStringLiteral("skill_library"), *skillLibrary_);
  state_->attach(QStringLiteral("gateway"), *gateway_);
}

// Three cases. A missing account is created with the configured password or a random one. An
// existing account takes the configured password if there is one. Without a configured password an
// existing account is left as it was, including a password its user changed.
void DevServer::setUpStartAccount() {
  User* start = findUserByAccount(settings_.userName);
  if (!start) {
    // Nine random bytes give exactly 12 base64 characters, so there is no padding to remove.
    const QString password = settings_.password.isEmpty()
                                 ? QString::fromLatin1(randomBytes(9).toBase64(QByteArray::Base64UrlEncoding))
                                 : settings_.password;
    start = createUser(settings_.userName, settings_.email, password);
    start->nickname = settings_.nickname;
    start->shownPassword = password;
    // createUser() has registered the account with its user name as nickname; registering again
    // passes on the configured nickname.
    messaging_->registerUser(start->id, start->userName, start->nickname);
  } else if (!settings_.password.isEmpty()) {
    start->passwordHash = hashPassword(settings_.password, start->salt);
    start->shownPassword = settings_.password;
  }
  startUserId_ = start->id;
  // Empty when the account came back from kept state and its password was changed after the
  // program had printed it.
  password_ = start->shownPassword;
  messaging_->setUpDemo(start->id);
  if (freshState_) agents_->setUpDemo(start->id, messaging_->agentUserId());
  const QString friendName = settings_.demoFriendName.trimmed();
  if (friendName.isEmpty()) return;
  User* lin = findUserByAccount(friendName);
  // The lookup also matches e-mail addresses and ignores case, so the ids are compared and not the
  // names. Without this return the start account would be set up as its own friend.
  if (lin && lin->id == startUserId_) return;  // the start account itself: no demo friend
  if (!lin) {
    lin = createUser(friendName, QString(), password_);
    lin->nickname = settings_.demoFriendNickname;
    messaging_->registerUser(lin->id, lin->userName, lin->nickname);
  } else if (!settings_.password.isEmpty()) {
    lin->passwordHash = hashPassword(settings_.password, lin->salt);  // "same password" as the start account
  }
  demoFriendId_ = lin->id;
  friends_->setAcceptsRequests(lin->id, settings_.demoFriendAcceptMs);
}

// stop() runs first, so no request or IM frame can alter the state while it is written for the
// last time.
DevServer::~DevServer() {
  stop();
  // The parts are still here: the last changes go out before they do.
  state_->flush();
  // Released by hand so that the store is gone before the members attached to it are destroyed,
  // whatever order they are declared in.
  state_.reset();
}

void DevServer::setUpFriends() {
  DevFriends::Host host;
  // The list is built from users_ at each call, so accounts registered or renamed after the start
  // are in it.
  host.people = [this] {
    QList<DevPerson> out;
    for (const auto& [id, user] : users_) out.append({id, user->userName, user->nickname, user->email});
    return out;
  };
  host.isAgent = [this](const QString& id) { return id == messaging_->agentUserId(); };
  // Share links start at the root of the server, without the "/v1" that baseUrl() adds.
  host.shareBase = [this] { return QStringLiteral("http://127.0.0.1:%1").arg(port_); };
  host.nowMs = [this] { return now(); };
  // Delayed work runs through messaging's scheduler, whose taskRan signal marks the state as
  // changed. A timer of its own would let an accepted friend request go unsaved until something
  // else happened.
  host.schedule = [this](int delayMs, std::function<void()> task) { messaging_->schedule(delayMs, std::move(task)); };
  friends_ = std::make_unique<DevFriends>(*im_, std::move(host));
  // Reports use the same object store as the "/oss" routes, so a screenshot uploaded there can be
  // found when the report is filed.
  reports_ = std::make_unique<DevReports>(*oss_);
  // Set here and not with messaging's other hooks, because it calls into friends_, which is built
  // later than messaging.
  messaging_->friendPinnedAt = [this](const QString& userId, const QString& peerId) {
    return friends_->pinnedAt(userId, peerId);
  };
}

QString DevServer::addUser(const QString& name, const QString& password) { return messaging_->addUser(name, password); }

// Returns false with startError_ filled in if the state could not be opened or a port is missing.
// The HTTP port is bound first, because the addresses handed to the other parts contain it.
bool DevServer::start() {
  if (!startError_.isEmpty()) return false;
  const quint16 bound = http_->listen(settings_.port);
  if (bound == 0) {
    startError_ = QStringLiteral("port %1 on 127.0.0.1 is taken").arg(settings_.port);
    return false;
  }
  port_ = bound;
  // From here on the parts are told the real addresses; until port_ was set, baseUrl() had no
  // usable port to give them.
  messaging_->setMediaBaseUrl(baseUrl());
  localInference_->setEndpoint(QStringLiteral("http://127.0.0.1:%1").arg(port_));
  oss_->setAccessBaseUrl(baseUrl());
  im_->accessTokenTtlSec = settings_.accessTokenTtlSec;
  // A client signed in before a restart keeps the IM address it was given:
  // the link comes back on the port of the last run while that one is free.
  const bool imListens = (keptImPort_ != 0 && im_->listen(keptImPort_) != 0) || im_->listen(0) != 0;
  // A connector keeps the agent API address it was set up with: the same.
  const bool agentApiListens =
      (keptAgentApiPort_ != 0 && agentApi_->listen(keptAgentApiPort_) != 0) || agentApi_->listen(0) != 0;
  // Each link has by now tried its port from the last run and then any free one. The object store
  // is started only if the IM link listens, as the test stops at the first failure.
  if (!imListens || !oss_->start() || !agentApiListens) {
    startError_ = QStringLiteral("no free loopback port for the IM link, the object store or the agent API");
    http_->close();
    return false;
  }
  agents_->setAgentApiEndpoint(agentApi_->url());
  return true;
}

// Parked requests and held answers are forgotten without a reply, so releasing them afterwards
// finds nothing. The null checks let this run with parts that were never built, and the destructor
// calls it again after an explicit stop.
void DevServer::stop() {
  stalled_.clear();
  held_.clear();
  if (http_) http_->close();
  if (im_) im_->close();
  if (agentApi_) agentApi_->close();
}

QByteArray DevServer::demoPicturePng() {
  // A fixed gradient, so each call gives the same pixels. Red runs from 40 at the left to 40 + 479
  // * 160 / 480 = 199 at the right, and green from 90 to 209 downwards. The multiplication has to
  // come first: 160 / 480 alone is 0 in integers.
  QImage image(480, 320, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(40 + x * 160 / 480, 90 + y * 120 / 320, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Valid only after start() has set port_, so other parts take it as a callback or are given it in
// start().
QString DevServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_); }

// A clock from the settings replaces the system's. Token expiry and the parts' own clocks all go
// through here, so moving that clock moves them together.
qint64 DevServer::now() const { return settings_.nowMs ? settings_.nowMs() : QDateTime::currentMSecsSinceEpoch(); }

int DevServer::totalCalls() const {
  int n = 0;
  for (int c : calls_) n += c;
  return n;
}

// An expiry of 0 lies before any present time, so the access tokens are refused at the next use.
// The sessions and their refresh tokens stay, and "/auth/refresh" does not look at this value, so
// clients can renew.
void DevServer::expireAllAccessTokens() {
  for (auto& [id, session] : sessions_) session->accessExpiresAtMs = 0;
}

// The path is given without "/v1", as handle() looks it up after stripping that. A path has one
// override at a time: setting another kind replaces the first.
void DevServer::overrideRoute(const QString& path, DevHttpResponse response) {
  overrides_.insert(path, Override{Override::Kind::Respond, std::move(response)});
}
void DevServer::stallRoute(const QString& path) { overrides_.insert(path, Override{Override::Kind::Stall, {}}); }
void DevServer::dropRoute(const QString& path) { overrides_.insert(path, Override{Override::Kind::Drop, {}}); }
// Unlike a stalled request, a held one runs its route at once, so its effects on the state happen
// and just the answer waits.
void DevServer::holdReplies(const QString& path) { overrides_.insert(path, Override{Override::Kind::Hold, {}}); }

int DevServer::releaseHeldReplies(const QString& path) {
  QList<HeldReply> ready;
  // The index stays put after a take, because the next entry moves into its place. With held paths
  // A, B, A and a release of A, both A entries are taken in order of arrival, B stays and the
  // result is 2.
  for (qsizetype i = 0; i < held_.size();) {
    if (held_[i].path == path) {
      ready.append(held_.takeAt(i));
    } else {
      ++i;
    }
  }
  // Answers go out only after the list has been put in order, so whatever a reply sets off can
  // touch held_ without disturbing the loop above.
  for (const HeldReply& h : ready) h.responder.respond(h.response);
  return int(ready.size());
}

int DevServer::heldReplyCount(const QString& path) const {
  return int(std::count_if(held_.begin(), held_.end(), [&](const HeldReply& h) { return h.path == path; }));
}
// Affects later requests only; those already stalled or held stay parked until they are released
// or the server stops.
void DevServer::clearRouteOverride(const QString& path) { overrides_.remove(path); }
void DevServer::clearRouteOverrides() { overrides_.clear(); }

int DevServer::stalledCount() const {
  int n = 0;
  // Requests whose client has hung up stay in the list but are not counted.
  for (const StalledRequest& s : stalled_) n += s.responder.isOpen() ? 1 : 0;
  return n;
}

int DevServer::releaseStalled(const QString& path) {
  QList<StalledRequest> waiting;
  // Walking backwards keeps the indexes still to be visited correct after a removal, and
  // prepending restores the order of arrival. Requests whose connection is closed are dropped here
  // and do not count in the result.
  for (qsizetype i = stalled_.size() - 1; i >= 0; --i) {
    if (stalled_[i].path != path) continue;
    if (stalled_[i].responder.isOpen()) waiting.prepend(stalled_[i]);
    stalled_.removeAt(i);
  }
  // Goes straight to route(), past the overrides and the call counter: a stall that is still set
  // does not catch the request again, and the call is not counted twice.
  for (const StalledRequest& s : waiting) route(s.path, s.request, s.responder);
  return int(waiting.size());
}

void DevServer::setFeatures(const QStringList& publicFeatures, const QStringList& userFeatures) {
  // Read by the feature routes on each request, so a client sees the change at its next query.
  settings_.publicFeatures = publicFeatures;
  settings_.userFeatures = userFeatures;
}

// Does not look for duplicates; callers check with findUserByAccount() first. The nickname starts
// as the user name, and the returned pointer remains owned by users_.
DevServer::User* DevServer::createUser(const QString& userName, const QString& email, const QString& password) {
  auto user = std::make_unique<User>();
  user->id = QString::number(nextUserId_++);
  user->userName = userName;
  user->email = email;
  user->nickname = userName;
  user->salt = randomBytes(16);
  user->passwordHash = hashPassword(password, user->salt);
  User* raw = user.get();
  users_[raw->id] = std::move(user);
  if (messaging_) messaging_->registerUser(raw->id, raw->userName);
  return raw;
}

// Accepts a user name or an e-mail address, ignoring case and outer spaces, so " DEMO " finds
// "demo". Blank input finds nobody, and accounts without an e-mail are compared by name alone.
DevServer::User* DevServer::findUserByAccount(const QString& account) {
  const QString key = account.trimmed().toLower();
  if (key.isEmpty()) return nullptr;
  for (auto& [id, user] : users_) {
    if (user->userName.toLower() == key || (!user->email.isEmpty() && user->email.toLower() == key)) return user.get();
  }
  return nullptr;
}

// For callers that need the session and not just the user. authorize() does all the checking and
// updates the last-seen time; afterwards the token is hashed again to find the session id.
DevServer::Session* DevServer::authorizeSession(const DevHttpRequest& request) {
  User* user = authorize(request);
  if (!user) return nullptr;
  const QString token = QString::fromLatin1(request.header("authorization").trimmed().mid(7).trimmed());
  const auto session = sessions_.find(accessIndex_.value(tokenKey(token)));
  return session == sessions_.end() ? nullptr : session->second.get();
}

// Returns the signed-in user, or null for a missing or non-bearer header, an unknown or expired
// token, or a session whose account is gone. The scheme's case does not matter, and mid(7) skips
// the seven characters of "Bearer ". A successful check also updates the session's last-seen time.
DevServer::User* DevServer::authorize(const DevHttpRequest& request) {
  const QByteArray header = request.header("authorization").trimmed();
  if (!header.toLower().startsWith("bearer ")) return nullptr;
  const QString key = tokenKey(QString::fromLatin1(header.mid(7).trimmed()));
  const auto it = accessIndex_.constFind(key);
  if (it == accessIndex_.constEnd()) return nullptr;
  const auto session = sessions_.find(*it);
  // The index entry alone is not enough: the session must still hold this key, so an entry left
  // over from an earlier token is refused.
  if (session == sessions_.end() || session->second->accessKey != key) return nullptr;
  if (session->second->accessExpiresAtMs <= now()) return nullptr;
  const auto user = users_.find(session->second->userId);
  if (user != users_.end()) session->second->lastSeenMs = now();
  return user == users_.end() ? nullptr : user->second.get();
}

// Sign-in and refresh both answer with this, so a client can read them the same way. The plain
// tokens are passed in because the session holds just their hashes. expires_in is a duration in
// seconds, while the session stores a point in time in milliseconds.
QByteArray DevServer::grantData(const User& user, const QString& accessToken, const QString& refreshToken) const {
  Json data;
  data["access_token"] = accessToken.toStdString();
  data["refresh_token"] = refreshToken.toStdString();
  data["expires_in"] = settings_.accessTokenTtlSec;
  data["user"] = user.toJson();
  // Points the client's IM link at this server's WebSocket endpoint.
  if (im_ && im_->port() != 0) data["ws_endpoint"] = im_->url().toStdString();
  return QByteArray::fromStdString(data.dump());
}

// Creates a session and returns the grant as JSON text. This is the one moment its plain tokens
// exist on the server; afterwards they can be checked but not read back.
QByteArray DevServer::issueSession(const User& user) {
  auto session = std::make_unique<Session>();
  session->id = QString::number(nextSessionId_++);
  session->userId = user.id;
  const QString accessToken = newSessionToken();
  const QString refreshToken = newSessionToken();
  session->accessKey = tokenKey(accessToken);
  session->refreshKey = tokenKey(refreshToken);
  // The lifetime is set in seconds and the clock counts milliseconds: 3600 adds 3,600,000.
  session->accessExpiresAtMs = now() + settings_.accessTokenTtlSec * 1000;
  // Taking the values also empties them, so the device named by one sign-in is not attached to the
  // next session.
  session->deviceId = std::exchange(pendingDeviceId_, QString());
  session->platform = std::exchange(pendingPlatform_, QString());
  session->createdAtMs = session->lastSeenMs = now();
  accessIndex_.insert(session->accessKey, session->id);
  refreshIndex_.insert(session->refreshKey, session->id);
  const QByteArray data = grantData(user, accessToken, refreshToken);
  sessions_[session->id] = std::move(session);
  return data;
}

// ---- kept state: accounts and their sign-in sessions ----

void DevServer::saveState(DevStateRows& rows) const {
  for (const auto& [id, u] : users_) {
    // The client's view of the account plus the fields it must not see. restoreState() reads the
    // same key names, so a rename has to be made in both places.
    Json row = u->toJson();
    row["salt"] = jsStr(jsBytes(u->salt));
    row["password_hash"] = jsStr(jsBytes(u->passwordHash));
    if (!u->shownPassword.isEmpty()) row["shown_password"] = jsStr(u->shownPassword);
    rows[QStringLiteral("user/") + id] = row;
  }
  // Saved with the token hashes, so a client that signed in before a restart keeps working with
  // the tokens it holds.
  for (const auto& [id, session] : sessions_)
    rows[QStringLiteral("session/") + id] = Json{{"id", jsStr(session->id)},
                                                 {"user_id", jsStr(session->userId)},
                                                 {"access_key", jsStr(session->accessKey)},
                                                 {"access_expires_at_ms", session->accessExpiresAtMs},
                                                 {"refresh_key", jsStr(session->refreshKey)},
                                                 {"device_id", jsStr(session->deviceId)},
                                                 {"platform", jsStr(session->platform)},
                                                 {"created_at_ms", session->createdAtMs},
                                                 {"last_seen_ms", session->lastSeenMs}};
  // While a link is not listening, the port known from the last run is written again, so a save
  // before start() does not lose it.
  rows[QStringLiteral("main")] =
      Json{{"next_user_id", nextUserId_},
           {"next_session_id", nextSessionId_},
           {"im_port", im_ && im_->port() != 0 ? im_->port() : keptImPort_},
           {"agent_api_port", agentApi_ && agentApi_->port() != 0 ? agentApi_->port() : keptAgentApiPort_}};
}

// Reads back the rows of saveState(). Rows without the ids or keys needed to find them are
// skipped. The token indexes are not saved; they are rebuilt here from the sessions.
void DevServer::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"user/")) {
      auto user = std::make_unique<User>();
      user->id = jsText(value, "id");
      user->userName = jsText(value, "username");
      if (user->id.isEmpty() || user->userName.isEmpty()) continue;
      user->email = jsText(value, "email");
      user->nickname = jsText(value, "nickname");
      user->introduction = jsText(value, "introduction");
      user->avatarUrl = jsText(value, "avatar_url");
      user->usernameModified = jsFlag(value, "username_modified");
      user->salt = jsBytesOf(value, "salt");
      user->passwordHash = jsBytesOf(value, "password_hash");
      user->shownPassword = jsText(value, "shown_password");
      const QString id = user->id;
      users_[id] = std::move(user);
    } else if (key.startsWith(u"session/")) {
      auto session = std::make_unique<Session>();
      session->id = jsText(value, "id");
      session->userId = jsText(value, "user_id");
      session->accessKey = jsText(value, "access_key");
      session->refreshKey = jsText(value, "refresh_key");
      if (session->id.isEmpty() || session->refreshKey.isEmpty()) continue;
      session->accessExpiresAtMs = jsInt(value, "access_expires_at_ms");
      session->deviceId = jsText(value, "device_id");
      session->platform = jsText(value, "platform");
      session->createdAtMs = jsInt(value, "created_at_ms");
      session->lastSeenMs = jsInt(value, "last_seen_ms");
      if (!session->accessKey.isEmpty()) accessIndex_.insert(session->accessKey, session->id);
      refreshIndex_.insert(session->refreshKey, session->id);
      const QString id = session->id;
      sessions_[id] = std::move(session);
    } else if (key == u"main") {
      // Taking the larger value keeps ids from being reused: if the settings start at 1000 and the
      // saved counter is 1007, the next account gets 1007.
      nextUserId_ = qMax(nextUserId_, jsInt(value, "next_user_id", nextUserId_));
      nextSessionId_ = qMax(nextSessionId_, jsInt(value, "next_session_id", nextSessionId_));
      const qint64 imPort = jsInt(value, "im_port", 0);
      // A number outside 1 to 65535 becomes 0, which start() reads as having no earlier port to
      // try.
      keptImPort_ = imPort > 0 && imPort <= 65535 ? quint16(imPort) : 0;
      const qint64 agentApiPort = jsInt(value, "agent_api_port", 0);
      keptAgentApiPort_ = agentApiPort > 0 && agentApiPort <= 65535 ? quint16(agentApiPort) : 0;
    }
  }
}

DevSettingsApi::Host DevServer::settingsHost() {
  DevSettingsApi::Host host;
  host.authorizedUser = [this](const DevHttpRequest& request) -> std::optional<QString> {
    User* user = authorize(request);
    return user ? std::optional<QString>(user->id) : std::nullopt;
  };
  host.profile = [this](const QString& id) -> std::optional<DevSettingsApi::Profile> {
    const auto it = users_.find(id);
    if (it == users_.end()) return std::nullopt;
    const User& u = *it->second;
    return DevSettingsApi::Profile{u.userName, u.nickname, u.introduction, u.avatarUrl, u.usernameModified};
  };
  // Writes the whole profile back and registers the names with messaging again, so chats show the
  // new ones. It does not check that the user name is free; that is what userNameTaken is for.
  host.setProfile = [this](const QString& id, const DevSettingsApi::Profile& p) {
    const auto it = users_.find(id);
    if (it == users_.end()) return;
    User& u = *it->second;
    u.userName = p.userName;
    u.nickname = p.nickname;
    u.introduction = p.introduction;
    u.avatarUrl = p.avatarUrl;
    u.usernameModified = p.usernameModified;
    if (messaging_) messaging_->registerUser(id, u.userName, u.nickname);
  };
  // Leaving out the user's own id lets people keep their name or change just its case. E-mail
  // addresses are not compared here.
  host.userNameTaken = [this](const QString& name, const QString& exceptId) {
    for (const auto& [id, user] : users_)
      if (id != exceptId && user->userName.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  host.baseUrl = [this] { return baseUrl(); };
  return host;
}

void DevServer::makeAccountApis() {
  DevAccountApi::Host account;
  account.authorizedSession = [this](const DevHttpRequest& request) -> std::optional<std::pair<QString, QString>> {
    Session* session = authorizeSession(request);
    return session ? std::optional(std::pair{session->userId, session->id}) : std::nullopt;
  };
  account.devicesOf = [this](const QString& userId) {
    std::vector<DevAccountApi::Device> out;
    for (const auto& [id, session] : sessions_)
      if (session->userId == userId)
        out.push_back({id, session->deviceId, session->platform, session->createdAtMs, session->lastSeenMs});
    return out;
  };
  // A session of another user is reported as not found. The index entries go first, since their
  // keys are read from the session that is then erased.
  account.endSession = [this](const QString& userId, const QString& sessionId) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || it->second->userId != userId) return false;
    accessIndex_.remove(it->second->accessKey);
    refreshIndex_.remove(it->second->refreshKey);
    sessions_.erase(it);
    return true;
  };
  // The sessions go before the account, so no token of the user is left in an index. erase()
  // returns the next element, so the loop steps forward itself only past other people's sessions.
  account.deleteUser = [this](const QString& userId) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->userId != userId) {
        ++it;
        continue;
      }
      accessIndex_.remove(it->second->accessKey);
      refreshIndex_.remove(it->second->refreshKey);
      it = sessions_.erase(it);
    }
    users_.erase(userId);
  };
  account.nowMs = [this] { return now(); };
  accountApi_ = std::make_unique<DevAccountApi>(std::move(account));
  DevWebhookApi::Host webhooks;
  webhooks.authorizedUser = [this](const DevHttpRequest& request) -> std::optional<QString> {
    User* user = authorize(request);
    return user ? std::optional<QString>(user->id) : std::nullopt;
  };
  webhooks.isMember = [this](const QString& sessionId, const QString& userId) {
    return messaging_->isMember(sessionId, userId);
  };
  webhooks.sessionName = [this](const QString& sessionId) { return messaging_->sessionName(sessionId); };
  webhooks.sessionType = [this](const QString& sessionId) { return messaging_->sessionType(sessionId); };
  webhooks.baseUrl = [this] { return baseUrl(); };
  webhooks.nowMs = [this] { return now(); };
  // Copies three of the callbacks collected for the webhooks. webhooks is moved into its own API
  // at the end of this method, so whatever borrows from it must be built before that.
  DevWidgetApi::Host widgets{webhooks.authorizedUser, webhooks.baseUrl, webhooks.nowMs};
  widgetApi_ = std::make_unique<DevWidgetApi>(std::move(widgets));
  DevEggMarket::Host market;
  market.authorizedUser = webhooks.authorizedUser;
  market.executorAgentId = [this] { return messaging_->agentUserId(); };
  // The argument is ignored: each order is carried out in the one demo session.
  market.executorSessionOf = [this](const QString&) { return messaging_->demoSessionId(); };
  // The ids and the text are captured by value, because the task runs after this call has
  // returned.
  market.postAsAgent = [this](const QString& sessionId, const QString& agentId, const QString& content, int delayMs) {
    messaging_->schedule(
        delayMs, [this, sessionId, agentId, content] { messaging_->postMessage(sessionId, agentId, 2, content); });
  };
  eggMarket_ = std::make_unique<DevEggMarket>(std::move(market));
  skillLibrary_ = std::make_unique<DevSkillLibrary>(DevSkillLibrary::Host{webhooks.authorizedUser, webhooks.nowMs});
  webhookApi_ = std::make_unique<DevWebhookApi>(std::move(webhooks));
}

// Signs a user in without a password; the result is empty if no account matches.
QByteArray DevServer::issueSessionFor(const QString& userName) {
  User* user = findUserByAccount(userName);
  return user ? issueSession(*user) : QByteArray();
}

// Entry point for HTTP requests. "/v1/auth/login" becomes "/auth/login", and that short form is
// used for counting, overrides and routing. A path outside "/v1" is counted under its full name
// and answered with 404.
void DevServer::handle(const DevHttpRequest& request, const DevResponder& responder) {
  QString path = request.path;
  const bool api = path == u"/v1" || path.startsWith(u"/v1/");
  if (api) path = path.mid(3);
  calls_[path] += 1;
  last_.insert(path, request);
  state_->noteChange();  // written after the route ran, within the store's delay
  Q_EMIT requestReceived(path);
  if (!api) {
    responder.respond(error(404, 404, QStringLiteral("not found")));
    return;
  }
  if (const auto it = overrides_.constFind(path); it != overrides_.constEnd()) {
    switch (it->kind) {
      case Override::Kind::Respond:
        responder.respond(it->response);
        return;
      case Override::Kind::Stall:
        stalled_.append({path, request, responder});
        return;
      case Override::Kind::Drop:
        responder.abort();
        return;
      case Override::Kind::Hold:
        // The route gets a responder that stores the answer in held_ instead of sending it. The
        // real responder is kept beside it for releaseHeldReplies().
        route(path, request, DevResponder::capturing([this, path, responder](const DevHttpResponse& answer) {
                held_.append({path, responder, answer});
              }));
        return;
    }
  }
  route(path, request, responder);
}

// Tries the handlers in order, and the first one that takes the path ends the search; a block that
// has answered must return, or a later one would answer again. Most blocks check the token before
// the method, so a call that is wrong in both gets 401 and not 405.
void DevServer::route(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  const QByteArray& method = request.method;
  // Sends the 405 itself, so a caller just returns when this is false.
  auto requireMethod = [&](const char* wanted) {
    if (method == wanted) return true;
    responder.respond(error(405, 405, QStringLiteral("method not allowed")));
    return false;
  };
  const std::optional<Json> body = jsonBody(request);
  // The device a sign-in names goes with the session it issues.
  if (path.startsWith(u"/auth/") && body && body->is_object()) {
    // Stored before the handlers run, because a sign-in flow may call issueSession() through its
    // callback, and that is where the two values are used up.
    pendingDeviceId_ = textOf(*body, "device_id");
    pendingPlatform_ = textOf(*body, "platform");
  }
  // Runs before the "/auth/" blocks further down, so those see only the paths this part leaves
  // alone.
  if (authFlows_->handle(path, request, responder)) return;
  if (settingsApi_->handle(path, request, responder) || hostFiles_->handle(path, request, responder) ||
      accountApi_->handle(path, request, responder) || webhookApi_->handle(path, request, responder) ||
      widgetApi_->handle(path, request, responder) || eggMarket_->handle(path, request, responder) ||
      skillLibrary_->handle(path, request, responder))
    return;

  // A picture for the demo agent's image reply (public, like an object
  // storage download link).
  if (path == u"/_dev/media/demo.png") {
    DevHttpResponse png;
    png.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/png")});
    png.body = demoPicturePng();
    return responder.respond(png);
  }

  if (DevMediaApi::handle(path, responder)) return;
  if (updateFeed_->handle(baseUrl(), path, responder)) return;

  if (path.startsWith(u"/_dev/oss/")) {
    const QString key = DevObjectStore::keyOfAccessPath(path);
    if (!oss_->hasObject(key)) return responder.respond(error(404, 404, QStringLiteral("no such object")));
    DevHttpResponse object;
    object.headers.append({QByteArrayLiteral("Content-Type"), oss_->objectContentType(key).toUtf8()});
    object.body = oss_->objectBytes(key);
    // Zero or more is the number of bytes to send before breaking off; a negative value means the
    // object goes out whole.
    if (const qint64 cut = oss_->takeDownloadCut(); cut >= 0) {
      // Part of the object, then the connection drops once that part is out.
      responder.beginStream(200, object.headers);
      responder.writeChunk(object.body.left(cut));
      QTimer::singleShot(200, this, [responder] { responder.abort(); });
      return;
    }
    return responder.respond(object);
  }

  if (path == u"/chat/completions") {
    localInference_->serveCompletion(request, responder);
    return;
  }

  if (path == u"/health") {
    Json data;
    data["status"] = "up";
    responder.respond(okReply(data));
    return;
  }

  if (path == u"/auth/login") {
    if (!requireMethod("POST")) return;
    if (!body) return responder.respond(error(400, 10003, QStringLiteral("invalid JSON body")));
    const QString account = textOf(*body, "account").trimmed();
    const QString password = textOf(*body, "password");
    if (account.isEmpty() || password.isEmpty()) {
      return responder.respond(error(400, 10003, QStringLiteral("account and password are required")));
    }
    User* user = findUserByAccount(account);
    // An unknown account and a wrong password get the same answer, so the reply does not show
    // which accounts exist.
    if (!user || !sameBytes(hashPassword(password, user->salt), user->passwordHash)) {
      return responder.respond(error(401, 10001, QStringLiteral("invalid account or password")));
    }
    // issueSession() returns JSON text, which is parsed again so that it sits in the envelope as
    // an object and not as a string.
    return responder.respond(okReply(Json::parse(issueSession(*user).toStdString())));
  }

  if (path == u"/auth/register") {
    if (!requireMethod("POST")) return;
    if (!body) return responder.respond(error(400, 10003, QStringLiteral("invalid JSON body")));
    const QString email = textOf(*body, "email").trimmed();
    QString userName = textOf(*body, "username").trimmed();
    const QString password = textOf(*body, "password");
    if (userName.isEmpty()) userName = email.section(u'@', 0, 0);
    if (userName.isEmpty() || password.isEmpty()) {
      return responder.respond(error(400, 10003, QStringLiteral("email and password are required")));
    }
    // Both values are checked against names and addresses alike, because signing in accepts
    // either; otherwise one person's name could equal another's e-mail.
    if (findUserByAccount(userName) || (!email.isEmpty() && findUserByAccount(email))) {
      return responder.respond(error(409, 10004, QStringLiteral("account already exists")));
    }
    User* user = createUser(userName, email, password);
    return responder.respond(okReply(Json::parse(issueSession(*user).toStdString())));
  }

  if (path == u"/auth/refresh") {
    if (!requireMethod("POST")) return;
    // A body that cannot be parsed is treated like an empty token and gets the same 401 as an
    // unknown one.
    const QString refresh = body ? textOf(*body, "refresh_token") : QString();
    const auto it = refreshIndex_.find(tokenKey(refresh));
    if (refresh.isEmpty() || it == refreshIndex_.end()) {
      return responder.respond(error(401, 10002, QStringLiteral("invalid refresh token")));
    }
    const auto session = sessions_.find(*it);
    const auto user = session == sessions_.end() ? users_.end() : users_.find(session->second->userId);
    // The token is known but its session or account is gone, so the leftover index entry is
    // removed as well.
    if (user == users_.end()) {
      refreshIndex_.erase(it);
      return responder.respond(error(401, 10002, QStringLiteral("invalid refresh token")));
    }
    // Rotation: the used refresh token and the old access token stop working.
    Session& s = *session->second;
    // Erased before the new keys are inserted, as an insertion may invalidate the iterator.
    refreshIndex_.erase(it);
    accessIndex_.remove(s.accessKey);
    const QString accessToken = newSessionToken();
    const QString refreshToken = newSessionToken();
    // The session object is updated in place, so its id, device and creation time survive a
    // refresh, and the device list shows no second entry.
    s.accessKey = tokenKey(accessToken);
    s.refreshKey = tokenKey(refreshToken);
    s.accessExpiresAtMs = now() + settings_.accessTokenTtlSec * 1000;
    accessIndex_.insert(s.accessKey, s.id);
    refreshIndex_.insert(s.refreshKey, s.id);
    return responder.respond(okReply(Json::parse(grantData(*user->second, accessToken, refreshToken).toStdString())));
  }

  if (path == u"/auth/logout") {
    if (!requireMethod("POST")) return;
    const QByteArray header = request.header("authorization").trimmed();
    const QString key = tokenKey(QString::fromLatin1(header.mid(7).trimmed()));
    // The expiry is not checked here, so a client whose access token has run out can still sign
    // out.
    if (!header.toLower().startsWith("bearer ") || !accessIndex_.contains(key)) {
      return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    }
    const QString sessionId = accessIndex_.take(key);
    if (auto s = sessions_.find(sessionId); s != sessions_.end()) {
      refreshIndex_.remove(s->second->refreshKey);
      sessions_.erase(s);
    }
    return responder.respond(okReply());
  }

  if (path == u"/auth/methods") {
    if (!requireMethod("GET")) return;
    Json data;
    data["region"] = request.queryValue(QStringLiteral("region")).toStdString();
    data["phone_login_enabled"] = settings_.phoneLoginEnabled;
    data["phone_register_enabled"] = settings_.phoneRegisterEnabled;
    return responder.respond(okReply(data));
  }

  // Answers without a token and lists the public features; "/users/features" below needs a token
  // and lists the user features.
  if (path == u"/features") {
    if (!requireMethod("GET")) return;
    Json data;
    data["features"] = toJsonList(settings_.publicFeatures);
    return responder.respond(okReply(data));
  }

  if (path == u"/messages/history") {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    if (!requireMethod("GET")) return;
    const DevRestResult r = messaging_->history(user->id, request.queryValue(QStringLiteral("session_id")),
                                                request.queryValue(QStringLiteral("before_id")),
                                                request.queryValue(QStringLiteral("limit")));
    return responder.respond(DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data)));
  }

  // Link verdicts: every link is clean except on the two example hosts that
  // let a local run try the warning and the block.
  if (path == u"/link/check") {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    if (!requireMethod("POST")) return;
    if (!body || !body->is_object()) return responder.respond(error(400, 10003, QStringLiteral("invalid JSON body")));
    Json results = Json::array();
    const Json& urls = (*body).contains("urls") ? (*body)["urls"] : Json();
    if (urls.is_array())
      for (const Json& u : urls) {
        // An entry that is not a string gets an empty host but still a result, so the results
        // match the urls one to one by position.
        const QString host = u.is_string() ? QUrl(QString::fromStdString(u.get<std::string>())).host() : QString();
        const char* verdict = host.endsWith(u"malicious.example")    ? "malicious"
                              : host.endsWith(u"suspicious.example") ? "suspicious"
                                                                     : "clean";
        results.push_back(Json{{"verdict", verdict}, {"canonical_host", host.toStdString()}});
      }
    Json data;
    data["results"] = results;
    return responder.respond(okReply(data));
  }

  if (path == u"/oss/presign" || path == u"/oss/delete") {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    if (!requireMethod("POST")) return;
    if (!body || !body->is_object()) return responder.respond(error(400, 10003, QStringLiteral("invalid JSON body")));
    DevRestResult r;
    if (path == u"/oss/presign") {
      r = oss_->presign(user->id, textOf(*body, "filename"), textOf(*body, "content_type"));
    } else {
      // Entries that are not strings are left out. The user's id goes along with the keys, as it
      // does when presigning.
      QStringList keys;
      const Json& list = (*body).contains("object_keys") ? (*body)["object_keys"] : Json();
      if (list.is_array())
        for (const Json& k : list)
          if (k.is_string()) keys.append(QString::fromStdString(k.get<std::string>()));
      r = oss_->deleteObjects(user->id, keys);
    }
    return responder.respond(DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data)));
  }

  if (path.startsWith(u"/agents/")) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    agentClient_->observe(request);
    const DevRestResult r = agents_->handle(request, user->id);
    return responder.respond(DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data)));
  }

  if (DevGateway::claims(path)) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    // The gateway builds its whole HTTP answer itself; the neighbouring parts return a
    // DevRestResult that is put into the envelope here.
    return responder.respond(gateway_->route(path, request, user->id));
  }

  if (DevReports::claims(path)) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    if (!requireMethod("POST")) return;
    // Malformed JSON is passed on as null, which the reports route refuses with its own 400.
    const DevRestResult r = reports_->route(path, body.value_or(Json()), user->id);
    return responder.respond(DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data)));
  }

  if (DevFriends::claims(path)) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    const DevRestResult r = friends_->route(path, request, user->id);
    return responder.respond(DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data)));
  }

  // "/users/42/profile" is another person's profile and belongs here. "/users/profile" fits the
  // same beginning and ending because they can share a slash, so it is excluded by name and
  // handled below as the caller's own.
  if (path.startsWith(u"/sessions/") || path == u"/messages/delete" ||
      (path.startsWith(u"/users/") && path.endsWith(u"/profile") && path != u"/users/profile")) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    return responder.respond(sessionRoute(path, request, user->id));
  }

  // Routes below need a valid access token.
  const bool isProtected = path == u"/users/profile" || path == u"/users/features";
  // The test routes need no token, but they exist only if the settings turn them on; otherwise
  // they answer 404 like any unknown path.
  if (!isProtected && !(settings_.testRoutes && path.startsWith(u"/_test/"))) {
    return responder.respond(error(404, 404, QStringLiteral("not found")));
  }
  if (isProtected) {
    User* user = authorize(request);
    if (!user) return responder.respond(error(401, 401, QStringLiteral("unauthorized")));
    if (!requireMethod("GET")) return;
    if (path == u"/users/profile") {
      Json data = user->toJson();
      data["phone_e164"] = authFlows_->phoneOf(user->id).toStdString();  // bound through the phone flow
      return responder.respond(okReply(data));
    }
    Json data;
    data["features"] = toJsonList(settings_.userFeatures);
    return responder.respond(okReply(data));
  }

  // ---- test routes ----
  if (path == u"/_test/echo") {
    Json data;
    data["method"] = request.method.toStdString();
    data["path"] = request.path.toStdString();
    Json query = Json::object();
    for (const auto& [k, v] : request.query) query[k.toStdString()] = v.toStdString();
    data["query"] = query;
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) headers[name.toStdString()] = value.toStdString();
    data["headers"] = headers;
    // Bodies up to 65,536 bytes are echoed in full. For larger ones a caller has the size, and for
    // forms the hash of each part, to check what arrived.
    if (request.body.size() <= 64 * 1024) data["body"] = request.body.toStdString();
    data["body_size"] = request.body.size();
    QList<DevFormPart> parts;
    const QByteArray type = request.header("content-type");
    // If the form cannot be parsed, "parts" is left out of the answer and the rest is still
    // returned.
    if (type.startsWith("multipart/form-data") && parseMultipartForm(type, request.body, &parts)) {
      Json list = Json::array();
      for (const DevFormPart& p : parts) {
        Json part;
        part["name"] = p.name.toStdString();
        part["file_name"] = p.fileName.toStdString();
        part["content_type"] = p.contentType.toStdString();
        part["size"] = p.data.size();
        part["sha256"] = QCryptographicHash::hash(p.data, QCryptographicHash::Sha256).toHex().toStdString();
        list.push_back(part);
      }
      data["parts"] = list;
    }
    return responder.respond(okReply(data));
  }

  if (path == u"/_test/stream") {
    // Server-sent events: "data: <i>" every interval_ms, count of them.
    const int count = qMax(0, request.queryValue(QStringLiteral("count")).toInt());
    const int interval = qMax(0, request.queryValue(QStringLiteral("interval_ms")).toInt());
    responder.beginStream(200, {{"Content-Type", "text/event-stream"}});
    // The timer belongs to the HTTP server object, so it is destroyed with it even if the stream
    // never finishes.
    auto* timer = new QTimer(http_.get());
    // connect() takes its own copy of the tick function, so the counter is shared by pointer; a
    // plain captured number would start again at 0 in the copy.
    auto sent = std::make_shared<int>(0);
    auto tick = [responder, count, sent, timer] {
      // Also ends the stream when the client has gone away. The timer is deleted later and not at
      // once, because this may run inside its own signal, and the direct first call is followed by
      // a start().
      if (!responder.isOpen() || *sent >= count) {
        responder.endStream();
        timer->deleteLater();
        return;
      }
      responder.writeChunk("data: " + QByteArray::number((*sent)++) + "\n\n");
    };
    connect(timer, &QTimer::timeout, timer, tick);
    // The first event goes out without waiting. With a count of 2, "data: 0" is sent now, "data:
    // 1" after one interval, and the stream ends after another.
    tick();
    timer->start(interval);
    return;
  }

  responder.respond(error(404, 404, QStringLiteral("not found")));
}

// Maps the session, message and profile paths to messaging calls; route() has already checked the
// token and passes the user's id. Exact paths are tested before the patterns with an id in the
// middle. If no branch matches, the 404 set up at the start is returned.
DevHttpResponse DevServer::sessionRoute(const QString& path, const DevHttpRequest& request, const QString& userId) {
  DevMessaging& m = *messaging_;
  const std::optional<Json> body = jsonBody(request);
  // Actions take their fields from a JSON body, falling back to the query.
  auto field = [&](const char* key) {
    // A value that is not a string is turned into its JSON text, so true and "true", or 7 and "7",
    // work alike in flag() and in the number conversions.
    if (body && body->is_object() && body->contains(key)) {
      const Json& v = (*body)[key];
      return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    }
    return request.queryValue(QString::fromLatin1(key));
  };
  // Only "true" and "1" count as set, in any case and with outer spaces; a missing field is false.
  auto flag = [&](const char* key) {
    const QString v = field(key).trimmed().toLower();
    return v == u"true" || v == u"1";
  };
  auto query = [&](const char* key) { return request.queryValue(QString::fromLatin1(key)); };
  DevRestResult r{404, 404, QStringLiteral("not found"), nullptr};
  if (path == u"/sessions/list") {
    r = m.sessionList(userId, query("limit"), query("offset"));
  } else if (path == u"/sessions/sync") {
    r = m.sessionSync(userId, query("since"), query("limit"));
  } else if (path == u"/sessions/detail") {
    r = m.sessionDetail(userId, query("session_id"));
  } else if (path == u"/sessions/conversations") {
    r = m.conversations(userId, query("limit"), query("cursor"));
  } else if (path == u"/sessions/pin") {
    r = m.setSessionPinned(userId, field("session_id"), flag("is_pinned"));
  } else if (path == u"/sessions/mute") {
    r = m.setSessionMuted(userId, field("session_id"), flag("is_muted"));
  } else if (path == u"/sessions/rename") {
    r = m.renameSession(userId, field("session_id"), field("title"));
  } else if (path == u"/sessions/dissolve") {
    r = m.dissolveByOwner(userId, field("session_id"));
  } else if (path == u"/sessions/convert_to_group") {
    r = m.convertToGroup(userId, field("session_id"));
  } else if (path == u"/sessions/create") {
    // A person's private session is reused; an agent gets a new one each time.
    r = field("peer_type").toLongLong() == 1
            ? m.openLatest(userId, field("peer_id"), 1)
            : m.createPrivateSession(userId, field("peer_id"), field("peer_type").toLongLong());
  } else if (path == u"/sessions/open_latest") {
    r = m.openLatest(userId, field("peer_id"), field("peer_type").toLongLong());
  } else if (path == u"/sessions/create_group") {
    // The member list comes from the body alone, with no fallback to the query. value() needs an
    // object, which jsonBody() guarantees whenever it returns something.
    r = m.createGroup(userId, field("name"), body ? stringList(body->value("member_ids", Json())) : QStringList());
  } else if (path == u"/sessions/group/qr") {
    r = m.groupQrCode(userId, query("session_id"));
  } else if (path.startsWith(u"/sessions/group/qr/resolve/")) {
    r = m.resolveGroupCode(userId, path.mid(QStringLiteral("/sessions/group/qr/resolve/").size()));
  } else if (path == u"/sessions/group/join_by_qr") {
    r = m.joinByGroupCode(userId, field("code"));
  } else if (DevMessaging::isGroupAdminPath(path)) {
    r = m.groupAdminRoute(userId, path, body ? *body : Json());
  } else if (path == u"/sessions/favorites/ids") {
    r = m.favoriteIds(userId);
  } else if (path == u"/sessions/favorites") {
    r = m.favorites(userId);
  } else if (path.startsWith(u"/sessions/") && path.endsWith(u"/favorite")) {
    // The path arrives decoded: the id is everything between the two fixed parts.
    const QString sid = path.mid(10, path.size() - 10 - 9);
    // "/sessions/42/favorite" has 21 characters; without the 10 in front and the 9 at the end, the
    // 2 of "42" remain. DELETE removes the mark, and other methods set it.
    r = m.setFavorite(userId, sid, request.method != "DELETE");
  } else if (path == u"/messages/delete") {
    r = m.deleteMessageFor(userId, field("session_id"), field("msg_id"));
  } else if (path.startsWith(u"/users/") && path.endsWith(u"/profile")) {
    // The fixed parts are 7 and 8 characters long, so the 17 of "/users/42/profile" leave "42".
    r = m.userProfile(userId, path.mid(7, path.size() - 7 - 8));
  }
  return DevHttpResponse::json(r.status, envelope(r.code, r.msg, r.data));
}

}  // namespace nolu::dev
