/*
 * Answers the account routes for settings, notification preferences, profile, user name and
 * avatar, and serves the uploaded pictures. Requests enter through handle, which returns false for
 * a route it does not own and otherwise responds itself, after the host has named the user. Each
 * route then checks its input and returns a JSON envelope. Settings, preferences and pictures are
 * held in this object, whereas profiles are read from the host and handed back to it after a
 * change.
 */
#include "DevSettingsApi.h"

#include "DevJsonText.h"

#include <QRegularExpression>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

QByteArray settingsEnvelope(qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  // With the replace handler, invalid UTF-8 in a stored or echoed string becomes a replacement
  // character, where the default would throw.
  return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

DevHttpResponse settingsOk(const Json& data = nullptr) {
  return DevHttpResponse::json(200, settingsEnvelope(0, "ok", data));
}
// The HTTP status and the code in the body are set separately: a taken user name is status 409
// with code 40901.
DevHttpResponse settingsFail(int status, qint64 code, const QString& msg) {
  return DevHttpResponse::json(status, settingsEnvelope(code, msg));
}

// An empty body counts as an empty object, so a settings PUT without a body changes nothing and
// succeeds. Malformed JSON, or JSON that is not an object, gives nullopt.
std::optional<Json> settingsBody(const DevHttpRequest& request) {
  if (request.body.isEmpty()) return Json::object();
  // The last argument turns exceptions off, so a syntax error shows up as a discarded value,
  // tested next.
  Json parsed = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// These keys are also the list of what settingsRoute accepts under "chat", so a new setting has to
// be added here before a client can store it.
Json defaultChatSettings() {
  return Json{{"allow_group_invite", true},
              {"friend_add_setting", 1},
              {"voice_brain_realtime", true},
              {"voice_brain_agent_id", nullptr},
              {"voice_auto_delegate_agent_id", nullptr},
              {"auto_delegate_agent_id", nullptr}};
}

// Each account's preference list is built from these keys, and notificationRoute answers 404 for
// any other.
const char* const kEventKeys[] = {"approval_requested",      "agent_question", "task_completed", "task_failed",
                                  "task_stopped_unexpected", "agent_online",   "agent_offline"};
const char* const kLanguages[] = {"zh", "en", "ja", "ko", "de", "fr", "es", "pt", "ru", "ar", "hi"};

}  // namespace

DevSettingsApi::DevSettingsApi(Host host) : host_(std::move(host)) {}

// Creates the record on first access and returns the stored object itself, so writing through the
// reference is what saves a change.
Json& DevSettingsApi::settingsOf(const QString& userId) {
  auto it = settings_.find(userId);
  // A new account has chosen no language yet.
  if (it == settings_.end()) it = settings_.emplace(userId, Json{{"chat", defaultChatSettings()}}).first;
  return it->second;
}

// On first access every event starts enabled with the push channel. The result is the live list,
// which notificationRoute edits in place.
Json& DevSettingsApi::notificationPrefsOf(const QString& userId) {
  auto it = prefs_.find(userId);
  if (it == prefs_.end()) {
    Json list = Json::array();
    for (const char* key : kEventKeys)
      list.push_back(Json{{"event_key", key}, {"enabled", true}, {"channels", Json::array({"push"})}});
    it = prefs_.emplace(userId, list).first;
  }
  return it->second;
}

bool DevSettingsApi::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  // Pictures are answered before the user check below, so loading one takes only its path.
  if (path.startsWith(u"/_dev/avatar/")) {
    // 13 is the length of the prefix, so "/_dev/avatar/42-3.png" leaves the key "42-3.png". The
    // two must change together.
    const QString key = path.mid(13);
    if (!avatars_.contains(key)) {
      responder.respond(settingsFail(404, 404, QStringLiteral("no such avatar")));
      return true;
    }
    DevHttpResponse picture;
    picture.headers.append({QByteArrayLiteral("Content-Type"), avatarTypes_.value(key).toUtf8()});
    picture.body = avatars_.value(key);
    responder.respond(picture);
    return true;
  }
  // The profile path is claimed only for PUT. Other methods on it return false, which leaves them
  // to the caller.
  const bool mine = path == u"/users/settings" || path == u"/notification-prefs" || path == u"/users/username" ||
                    path == u"/users/avatar" || (path == u"/users/profile" && request.method == "PUT");
  if (!mine) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(settingsFail(401, 401, QStringLiteral("unauthorized")));
    return true;
  }
  // The paths exclude one another, so exactly one of these lines responds.
  if (path == u"/users/settings") responder.respond(settingsRoute(*user, request));
  if (path == u"/notification-prefs") responder.respond(notificationRoute(*user, request));
  if (path == u"/users/profile") responder.respond(profileRoute(*user, request));
  if (path == u"/users/username") responder.respond(usernameRoute(*user, request));
  if (path == u"/users/avatar") responder.respond(avatarRoute(*user, request));
  return true;
}

DevHttpResponse DevSettingsApi::settingsRoute(const QString& userId, const DevHttpRequest& request) {
  Json& stored = settingsOf(userId);
  if (request.method == "GET") return settingsOk(stored);
  if (request.method != "PUT") return settingsFail(405, 405, QStringLiteral("method not allowed"));
  const std::optional<Json> body = settingsBody(request);
  if (!body) return settingsFail(400, 10003, QStringLiteral("invalid JSON body"));
  if (body->contains("preferred_language")) {
    const QString code = textOf(*body, "preferred_language");
    bool known = false;
    for (const char* l : kLanguages) known = known || code == QLatin1String(l);
    if (!known) return settingsFail(400, 10003, QStringLiteral("unknown language"));
    stored["preferred_language"] = code.toStdString();
  }
  if (body->contains("chat")) {
    const Json& chat = (*body)["chat"];
    if (!chat.is_object()) return settingsFail(400, 10003, QStringLiteral("chat must be an object"));
    // A partial update: chat settings that the client leaves out keep their stored values.
    for (auto it = chat.begin(); it != chat.end(); ++it) {
      if (!stored["chat"].contains(it.key())) return settingsFail(400, 10003, QStringLiteral("unknown chat setting"));
      // The type test must come first, because get<int> throws on a string or an object.
      if (it.key() == "friend_add_setting" && (!it->is_number_integer() || it->get<int>() < 1 || it->get<int>() > 3))
        return settingsFail(400, 10003, QStringLiteral("friend_add_setting must be 1, 2 or 3"));
      stored["chat"][it.key()] = *it;
    }
  }
  return settingsOk(stored);
}

DevHttpResponse DevSettingsApi::notificationRoute(const QString& userId, const DevHttpRequest& request) {
  Json& stored = notificationPrefsOf(userId);
  if (request.method == "GET") return settingsOk(stored);
  if (request.method != "PUT") return settingsFail(405, 405, QStringLiteral("method not allowed"));
  const std::optional<Json> body = settingsBody(request);
  if (!body || !body->contains("prefs") || !(*body)["prefs"].is_array())
    return settingsFail(400, 10003, QStringLiteral("prefs must be an array"));
  for (const Json& pref : (*body)["prefs"]) {
    const QString key = textOf(pref, "event_key");
    // The key must be known to exist before it is read, since indexing a const object with a
    // missing key is undefined.
    if (key.isEmpty() || !pref.contains("enabled") || !pref["enabled"].is_boolean())
      return settingsFail(400, 10003, QStringLiteral("invalid preference"));
    bool found = false;
    for (Json& entry : stored) {
      if (textOf(entry, "event_key") != key) continue;
      // Approval requests cannot be switched off: whatever boolean is sent, the stored value stays
      // true.
      entry["enabled"] = key == QLatin1String("approval_requested") ? true : pref["enabled"].get<bool>();
      // Channels are replaced as a whole, and kept as they were when the request has no array for
      // them.
      if (pref.contains("channels") && pref["channels"].is_array()) entry["channels"] = pref["channels"];
      found = true;
    }
    if (!found) return settingsFail(404, 40401, QStringLiteral("unknown event"));
  }
  return settingsOk(nullptr);
}

// Has no method check of its own, because handle passes on only PUT for this path.
DevHttpResponse DevSettingsApi::profileRoute(const QString& userId, const DevHttpRequest& request) {
  const std::optional<Json> body = settingsBody(request);
  if (!body) return settingsFail(400, 10003, QStringLiteral("invalid JSON body"));
  const QString nickname = textOf(*body, "nickname").trimmed();
  const QString introduction = textOf(*body, "introduction");
  if (nickname.isEmpty() || nickname.size() > 32)
    return settingsFail(400, 10003, QStringLiteral("nickname must be 1 to 32 characters"));
  if (introduction.size() > 300) return settingsFail(400, 10003, QStringLiteral("introduction too long"));
  // The whole profile is fetched, changed and handed back, so fields not edited here, such as the
  // user name and avatar address, are preserved.
  std::optional<Profile> profile = host_.profile(userId);
  if (!profile) return settingsFail(404, 404, QStringLiteral("no such user"));
  profile->nickname = nickname;
  profile->introduction = introduction;
  host_.setProfile(userId, *profile);
  return settingsOk(nullptr);
}

DevHttpResponse DevSettingsApi::usernameRoute(const QString& userId, const DevHttpRequest& request) {
  if (request.method != "PUT") return settingsFail(405, 405, QStringLiteral("method not allowed"));
  const std::optional<Json> body = settingsBody(request);
  if (!body) return settingsFail(400, 10003, QStringLiteral("invalid JSON body"));
  const QString name = textOf(*body, "username").trimmed();
  // Takes 4 to 20 ASCII letters, digits or underscores: "abc" is too short and "abc_1" passes.
  // Being static, the pattern is built once.
  static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{4,20}$"));
  if (!pattern.match(name).hasMatch()) return settingsFail(400, 10003, QStringLiteral("invalid user name"));
  std::optional<Profile> profile = host_.profile(userId);
  if (!profile) return settingsFail(404, 404, QStringLiteral("no such user"));
  // A user name can be changed here once. The flag is set together with the new name below, so a
  // refused attempt does not use up the change.
  if (profile->usernameModified) return settingsFail(403, 40301, QStringLiteral("the user name was changed already"));
  if (host_.userNameTaken(name, userId)) return settingsFail(409, 40901, QStringLiteral("this user name is taken"));
  profile->userName = name;
  profile->usernameModified = true;
  host_.setProfile(userId, *profile);
  return settingsOk(nullptr);
}

DevHttpResponse DevSettingsApi::avatarRoute(const QString& userId, const DevHttpRequest& request) {
  if (request.method != "POST") return settingsFail(405, 405, QStringLiteral("method not allowed"));
  QList<DevFormPart> parts;
  if (!parseMultipartForm(request.header("content-type"), request.body, &parts))
    return settingsFail(400, 10003, QStringLiteral("multipart body expected"));
  const DevFormPart* file = nullptr;
  // The loop does not stop at a match, so the last non-empty part named "file" is used.
  for (const DevFormPart& p : parts)
    if (p.name == u"file" && !p.data.isEmpty()) file = &p;
  if (!file) return settingsFail(400, 10003, QStringLiteral("file part missing"));
  // The type is decided by the leading bytes, not by the file name or the type declared in the
  // form.
  const bool png = file->data.startsWith("\x89PNG");
  const bool jpeg = file->data.startsWith("\xFF\xD8");
  if (!png && !jpeg) return settingsFail(400, 10003, QStringLiteral("not a picture"));
  std::optional<Profile> profile = host_.profile(userId);
  if (!profile) return settingsFail(404, 404, QStringLiteral("no such user"));
  // The counter is shared by all users and grows with each upload, so a new picture gets a new
  // address and does not overwrite an earlier one. User 42 at counter 3 gets "42-3.png".
  const QString key = QStringLiteral("%1-%2.%3").arg(userId).arg(nextAvatar_++).arg(png ? u"png" : u"jpg");
  avatars_.insert(key, file->data);
  // Stored under the same key as the data, because handle looks up both to serve the picture.
  avatarTypes_.insert(key, png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
  lastAvatarName_.insert(userId, file->fileName);
  lastAvatarBytes_.insert(userId, file->data);
  // The path must keep the prefix that handle recognizes, or the address would lead nowhere.
  profile->avatarUrl = host_.baseUrl() + QStringLiteral("/_dev/avatar/") + key;
  host_.setProfile(userId, *profile);
  return settingsOk(Json{{"avatar_url", profile->avatarUrl.toStdString()}});
}

}  // namespace nolu::dev
