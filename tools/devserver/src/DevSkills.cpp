/*
 * Simulates two sides of skill handling: an agent's skills on a machine, switched by socket
 * requests, and an account's skill library, edited over REST. The two share no data. On the agent
 * side a request is checked for session, agent and skill name, then changes one entry of a list in
 * memory and emits a signal with the session id. On the REST side a request is authorized, its raw
 * path is cut into segments, and the user's own list is changed or read along with the shared
 * built-in entries. Both turn their lists into JSON rows for the state store and rebuild them from
 * there.
 */
#include "DevSkills.h"

#include "DevMessaging.h"
#include "DevStateJson.h"
#include "ImSocketServer.h"

#include <QUrl>
#include <algorithm>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// The destructor builds the handler names from this list, so it must match the names registered in
// the constructor. A kind missing here would leave a handler behind that points to a destroyed
// object.
const char* const kSkillKinds[] = {"enable", "disable", "upload"};

// A broken link still counts as enabled: its command stays listed and it can be disabled, and
// onEnable accepts it too, which sets it back to "link".
bool isActive(const QString& state) { return state == u"link" || state == u"broken"; }

// The values follow the field order of Skill: name, description, dir, ownerId, system, global,
// project, syncState. The entries cover different cases: "deploy" is unmanaged globally and needs
// the force option to be linked, "team-notes" is unavailable in both scopes, and "commit-style" is
// a system skill without a sync state. A stored row replaces the whole list.
std::vector<DevAgentSkills::Skill> seededAgentSkills() {
  return {
      {QStringLiteral("lint"), QStringLiteral("Lint the project"), QStringLiteral("lint"), QStringLiteral("7"), false,
       QStringLiteral("link"), QStringLiteral("none"), QStringLiteral("modified")},
      {QStringLiteral("review-pr"), QStringLiteral("Review a pull request line by line"), QStringLiteral("review-pr"),
       QStringLiteral("7"), false, QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("unsynced")},
      {QStringLiteral("deploy"), QStringLiteral("Ship the build to the staging host"), QStringLiteral("deploy"),
       QStringLiteral("7"), false, QStringLiteral("unmanaged"), QStringLiteral("none"), QStringLiteral("synced")},
      {QStringLiteral("team-notes"), QStringLiteral("Write the team's meeting notes"), QString(), QStringLiteral("7"),
       false, QStringLiteral("unavailable"), QStringLiteral("unavailable"), QString()},
      {QStringLiteral("commit-style"), QStringLiteral("The house style of commit messages"),
       QStringLiteral("commit-style"), QStringLiteral("0"), true, QStringLiteral("link"), QStringLiteral("link"),
       QString()},
  };
}

// The HTTP status and the code in the body are separate: a rejected name or content goes out as
// status 200 with code 40001. Null data leaves the field out, as in the answer to a DELETE.
DevHttpResponse libraryReply(int status, qint64 code, const char* msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg;
  if (!data.is_null()) body["data"] = data;
  return DevHttpResponse::json(status, QByteArray::fromStdString(body.dump()));
}

}  // namespace

// The handlers capture this object, so the socket server must outlive it; the destructor still
// calls the server to replace them.
DevAgentSkills::DevAgentSkills(ImSocketServer& im, DevMessaging& messaging, QObject* parent)
    : QObject(parent), im_(im), messaging_(messaging), skills_(seededAgentSkills()) {
  im_.setRequestHandler(QStringLiteral("agent_skill_enable"), [this](const ImRequest& r) { return onEnable(r); });
  im_.setRequestHandler(QStringLiteral("agent_skill_disable"), [this](const ImRequest& r) { return onDisable(r); });
  im_.setRequestHandler(QStringLiteral("agent_skill_upload"), [this](const ImRequest& r) { return onUpload(r); });
}

DevAgentSkills::~DevAgentSkills() {
  for (const char* kind : kSkillKinds) im_.setRequestHandler(QStringLiteral("agent_skill_") + kind, {});
}

// The pointer leads into skills_ and is good only until that vector changes, as in restoreState.
// Null when no name matches exactly.
DevAgentSkills::Skill* DevAgentSkills::find(const QString& name) {
  auto it = std::find_if(skills_.begin(), skills_.end(), [&](const Skill& s) { return s.name == name; });
  return it == skills_.end() ? nullptr : &*it;
}

// Lists the whole library, enabled or not. The digest is computed from name and description only,
// so a change of state or folder leaves it as it was.
DevAgentSkills::Json DevAgentSkills::librarySkills() const {
  Json out = Json::array();
  for (const Skill& s : skills_) {
    out.push_back(Json{{"name", jsStr(s.name)},
                       {"description", jsStr(s.description)},
                       {"digest", jsStr(QStringLiteral("sha256:%1").arg(qHash(s.name + s.description), 0, 16))},
                       {"dir", jsStr(s.dir)},
                       {"owner_id", jsStr(s.ownerId)},
                       {"system", s.system},
                       {"enable_scopes", Json{{"global", jsStr(s.global)}, {"project", jsStr(s.project)}}}});
  }
  return out;
}

DevAgentSkills::Json DevAgentSkills::enabledCommands() const {
  Json out = Json::array();
  for (const Skill& s : skills_) {
    // One active scope is enough, and a skill linked in both scopes still gives a single command.
    if (!isActive(s.global) && !isActive(s.project)) continue;
    Json c{{"id", jsStr(s.name)},
           {"name", jsStr(s.name)},
           {"description", jsStr(s.description)},
           {"exec", jsStr(QStringLiteral("/") + s.name)},
           {"managed", s.system}};
    // The field is left out, not sent empty, for skills without a sync state such as the seeded
    // "commit-style".
    if (!s.syncState.isEmpty()) c["sync_state"] = jsStr(s.syncState);
    out.push_back(std::move(c));
  }
  return out;
}

// Common gate of the three handlers. On success `error` is left untouched, so callers may test for
// an empty error text instead of a null pointer.
DevAgentSkills::Skill* DevAgentSkills::requested(const ImRequest& request, QString* error) {
  const QString sid = textOf(request.payload, "session_id");
  const QString agent = textOf(request.payload, "agent_id");
  // A missing session, a user outside it and a wrong agent id all get the same answer.
  if (sid.isEmpty() || !messaging_.isMember(sid, request.userId) || agent != messaging_.agentUserId()) {
    *error = QStringLiteral("agent not found in this session");
    return nullptr;
  }
  Skill* skill = find(textOf(request.payload, "name"));
  if (!skill) *error = QStringLiteral("no such skill");
  return skill;
}

std::optional<DevAgentSkills::Json> DevAgentSkills::onEnable(const ImRequest& request) {
  QString error;
  Skill* skill = requested(request, &error);
  const QString scope = textOf(request.payload, "scope");
  // The scope is looked at only once a skill was found, so an earlier error text is kept. Past the
  // next line `skill` is not null.
  if (skill && scope != u"global" && scope != u"project") error = QStringLiteral("unknown scope");
  if (!error.isEmpty()) return Json{{"error", jsStr(error)}};
  // A reference into the stored skill: the assignment further down changes the library itself.
  QString& state = scope == u"global" ? skill->global : skill->project;
  // An unmanaged folder is replaced only on explicit request. With force set to
  // "replace_with_link" the state also passes the next check, which lists "unmanaged" for this
  // reason.
  if (state == u"unmanaged" && textOf(request.payload, "force") != u"replace_with_link") {
    return Json{{"error", "the skill folder is not managed; replace it with a link"}};
  }
  // Whatever else is refused, including a skill that is already linked: "link" gives "cannot link
  // a skill that is link".
  if (state != u"none" && state != u"broken" && state != u"unmanaged") {
    return Json{{"error", jsStr(QStringLiteral("cannot link a skill that is %1").arg(state))}};
  }
  state = QStringLiteral("link");
  // Fills in a sync state only where there is none. The seeded "review-pr" goes from "none" to
  // "link" but stays "unsynced" until it is uploaded.
  if (skill->syncState.isEmpty() && !skill->system) skill->syncState = QStringLiteral("synced");
  Q_EMIT changed(textOf(request.payload, "session_id"));
  return Json{{"name", jsStr(skill->name)}, {"scope", jsStr(scope)}, {"state", "link"}};
}

std::optional<DevAgentSkills::Json> DevAgentSkills::onDisable(const ImRequest& request) {
  QString error;
  Skill* skill = requested(request, &error);
  const QString scope = textOf(request.payload, "scope");
  if (skill && scope != u"global" && scope != u"project") error = QStringLiteral("unknown scope");
  if (!error.isEmpty()) return Json{{"error", jsStr(error)}};
  QString& state = scope == u"global" ? skill->global : skill->project;
  // Covers "none" as well as "unmanaged", so disabling cannot turn a folder that is not a link
  // into "none".
  if (!isActive(state)) return Json{{"error", "the skill is not enabled there"}};
  // Only the chosen scope is cleared; a skill linked in both stays enabled through the other. The
  // sync state is kept for the next time it is enabled.
  state = QStringLiteral("none");
  Q_EMIT changed(textOf(request.payload, "session_id"));
  return Json{{"name", jsStr(skill->name)}, {"scope", jsStr(scope)}, {"state", "none"}};
}

std::optional<DevAgentSkills::Json> DevAgentSkills::onUpload(const ImRequest& request) {
  QString error;
  Skill* skill = requested(request, &error);
  if (!error.isEmpty()) return Json{{"error", jsStr(error)}};
  // Stands in for a real transfer: no content is moved, and the account's library below is not
  // touched.
  skill->syncState = QStringLiteral("synced");
  Q_EMIT changed(textOf(request.payload, "session_id"));
  return Json::object();
}

// The list goes into a single row, which keeps its order; a change to one skill changes the whole
// row.
void DevAgentSkills::saveState(DevStateRows& rows) const {
  Json list = Json::array();
  for (const Skill& s : skills_) {
    list.push_back(Json{{"name", jsStr(s.name)},
                        {"description", jsStr(s.description)},
                        {"dir", jsStr(s.dir)},
                        {"owner_id", jsStr(s.ownerId)},
                        {"system", s.system},
                        {"global", jsStr(s.global)},
                        {"project", jsStr(s.project)},
                        {"sync_state", jsStr(s.syncState)}});
  }
  rows[QStringLiteral("demo_agent")] = std::move(list);
}

void DevAgentSkills::restoreState(const DevStateRows& rows) {
  const auto it = rows.find(QStringLiteral("demo_agent"));
  // Without a usable row the seeded skills stay. A stored empty array does count and leaves the
  // agent with no skills.
  if (it == rows.end() || !it->second.is_array()) return;
  std::vector<Skill> restored;
  for (const Json& v : it->second) {
    Skill s{jsText(v, "name"),   jsText(v, "description"), jsText(v, "dir"),     jsText(v, "owner_id"),
            jsFlag(v, "system"), jsText(v, "global"),      jsText(v, "project"), jsText(v, "sync_state")};
    // Entries without a name are dropped, since requests find skills by name.
    if (!s.name.isEmpty()) restored.push_back(std::move(s));
  }
  skills_ = std::move(restored);
}

// ---- the account's library ----

DevSkillLibrary::DevSkillLibrary(Host host) : host_(std::move(host)) {
  // The id holds a slash, so it has to arrive as "builtin%2Fcommit-message" to stay one path
  // segment.
  builtIn_.push_back({QStringLiteral("builtin/commit-message"), QStringLiteral("0"), QStringLiteral("Commit message"),
                      QStringLiteral("Write the subject in the imperative, at most 60 characters.\n"
                                     "Say why the change was made in the body."),
                      3, 0});
}

DevSkillLibrary::Json DevSkillLibrary::recordOf(const Skill& s, bool withContent) const {
  Json r{{"id", jsStr(s.id)}, {"name", jsStr(s.name)}, {"owner_id", jsStr(s.ownerId)}};
  if (withContent) r["content"] = jsStr(s.content);
  r["version"] = s.version;
  // Covers the content alone: renaming a skill raises its version but keeps the digest. Lists
  // carry it too, although they omit the content.
  r["digest"] = jsStr(QStringLiteral("sha256:%1").arg(qHash(s.content), 0, 16));
  r["updated_at"] = s.updatedAt;
  return r;
}

// Built-in skills come first, then the user's own, all as copies. Using find instead of the index
// operator avoids adding an entry for an unknown user.
std::vector<DevSkillLibrary::Skill> DevSkillLibrary::skillsOf(const QString& userId) const {
  std::vector<Skill> out = builtIn_;
  const auto it = byUser_.find(userId);
  if (it != byUser_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

bool DevSkillLibrary::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  // The slash in the second test keeps paths such as "/skillset" out. Once past this line every
  // branch answers and returns true.
  if (path != u"/skills" && !path.startsWith(u"/skills/")) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(libraryReply(401, 401, "unauthorized"));
    return true;
  }
  // The segments of the path as sent, each decoded on its own.
  QByteArray raw = request.rawPath;
  // Cuts three characters, not four, to keep the leading slash: "/v1/skills/a" becomes
  // "/skills/a".
  if (raw.startsWith("/v1/")) raw = raw.mid(3);
  QStringList segments;
  // Splitting comes before decoding: "/skills/skill%2F1" gives "skills" and "skill/1". The other
  // way round the id would fall into two segments.
  for (const QByteArray& part : raw.mid(1).split('/')) segments << QUrl::fromPercentEncoding(part);
  const QByteArray method = request.method;
  // Creates an empty list on the user's first request, which saveState then writes as an empty
  // array.
  std::vector<Skill>& mine = byUser_[*user];
  // With false as the last argument a malformed or empty body gives a discarded value instead of
  // an exception, so a GET without a body passes as well.
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (segments.size() == 1) {
    if (method == "GET") {
      Json items = Json::array();
      for (const Skill& s : skillsOf(*user)) items.push_back(recordOf(s, false));
      responder.respond(libraryReply(200, 0, "ok", Json{{"items", items}}));
    } else if (method == "POST") {
      const QString name = jsText(body, "name").trimmed();
      const QString content = jsText(body, "content");
      // Content is trimmed only for this test and stored with its whitespace; the name is stored
      // trimmed.
      if (name.isEmpty() || content.trimmed().isEmpty()) {
        responder.respond(libraryReply(200, 40001, "name and content are required"));
        return true;
      }
      // The counter advances only after validation, so a rejected request uses up no id. New
      // skills start at version 1.
      Skill s{QStringLiteral("skill/%1").arg(nextId_++), *user, name, content, 1, host_.nowMs()};
      mine.push_back(s);
      responder.respond(libraryReply(200, 0, "ok", recordOf(s, true)));
    } else {
      responder.respond(libraryReply(405, 405, "method not allowed"));
    }
    return true;
  }
  const QString id = segments.value(1);
  const bool content = segments.size() == 3 && segments[2] == u"content";
  // The only third segment accepted is "content"; "/skills/x/other" and longer paths end here.
  if (segments.size() > 3 || (segments.size() == 3 && !content)) {
    responder.respond(libraryReply(404, 404, "not found"));
    return true;
  }
  auto own = std::find_if(mine.begin(), mine.end(), [&](const Skill& s) { return s.id == id; });
  auto shared = std::find_if(builtIn_.begin(), builtIn_.end(), [&](const Skill& s) { return s.id == id; });
  // After this check at least one of the two iterators points to a skill, which the reads below
  // rely on.
  if (own == mine.end() && shared == builtIn_.end()) {
    responder.respond(libraryReply(404, 404, "skill not found"));
    return true;
  }
  if (content) {
    if (method != "GET") {
      responder.respond(libraryReply(405, 405, "method not allowed"));
    } else {
      responder.respond(libraryReply(200, 0, "ok", recordOf(own != mine.end() ? *own : *shared, true)));
    }
    return true;
  }
  // A skill that is not the user's own must be built in here, so every method on it gets 403, a
  // GET included.
  if (own == mine.end()) {
    responder.respond(libraryReply(403, 40301, "built-in skills cannot be changed"));
    return true;
  }
  if (method == "PUT") {
    const QString name = jsText(body, "name").trimmed();
    // An update needs both fields; a request with just one of them changes nothing.
    if (name.isEmpty() || jsText(body, "content").trimmed().isEmpty()) {
      responder.respond(libraryReply(200, 40001, "name and content are required"));
      return true;
    }
    own->name = name;
    own->content = jsText(body, "content");
    // Goes up on each accepted update, even when the text is the same.
    own->version += 1;
    own->updatedAt = host_.nowMs();
    responder.respond(libraryReply(200, 0, "ok", recordOf(*own, true)));
  } else if (method == "DELETE") {
    // Invalidates `own`, so nothing may read it afterwards.
    mine.erase(own);
    responder.respond(libraryReply(200, 0, "ok"));
  } else {
    responder.respond(libraryReply(405, 405, "method not allowed"));
  }
  return true;
}

void DevSkillLibrary::saveState(DevStateRows& rows) const {
  // Kept apart from the lists so that the id of a deleted skill is not given out again after a
  // restart.
  rows[QStringLiteral("next_id")] = nextId_;
  // Built-in skills are not saved, as the constructor makes them. The owner is left out of each
  // record because the row key names it.
  for (const auto& [user, skills] : byUser_) {
    Json list = Json::array();
    for (const Skill& s : skills) {
      list.push_back(Json{{"id", jsStr(s.id)},
                          {"name", jsStr(s.name)},
                          {"content", jsStr(s.content)},
                          {"version", s.version},
                          {"updated_at", s.updatedAt}});
    }
    rows[QStringLiteral("user/") + user] = std::move(list);
  }
}

void DevSkillLibrary::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    // A stored counter below 1 is raised to 1; a missing or mistyped one leaves the current value.
    if (key == u"next_id" && value.is_number_integer()) nextId_ = std::max<qint64>(1, value.get<qint64>());
    if (!key.startsWith(u"user/") || !value.is_array()) continue;
    const QString user = key.mid(5);
    std::vector<Skill>& list = byUser_[user];
    for (const Json& v : value) {
      // The owner comes from the row key, and the version is at least 1 even if the field is
      // missing.
      Skill s{jsText(v, "id"),
              user,
              jsText(v, "name"),
              jsText(v, "content"),
              std::max<qint64>(1, jsInt(v, "version", 1)),
              jsInt(v, "updated_at")};
      if (!s.id.isEmpty()) list.push_back(std::move(s));
    }
  }
}

}  // namespace nolu::dev
