/*
 * Keeps agents and their categories and answers the REST routes for them. handle() records each
 * request, lets a configured failure answer in its place, parses the JSON body and passes the
 * path's segments on to the route's method. An agent's record is the JSON sent to clients; its
 * key, scopes, shares, rules and context sit beside it in Agent, and replyOf() adds what a reply
 * needs. An agent is also a user of DevMessaging, and a change of its presence is pushed over the
 * IM socket to its owner and the users it is shared with.
 */
#include "DevAgentApi.h"

#include "DevObjectStore.h"
#include "ImSocketServer.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

DevRestResult agentOk(Json data = nullptr) { return {200, 0, QStringLiteral("ok"), std::move(data)}; }
// The HTTP status and the code in the body are separate numbers: an unknown agent is 404 with code
// 4004, while a success carries code 0.
DevRestResult agentFail(int status, qint64 code, const QString& msg) { return {status, code, msg, nullptr}; }

// Gives a field as text whatever its type: the number 7 becomes "7", so ids may be sent as numbers
// or strings. Absent, null and empty come out the same, and a caller that must tell them apart has
// to ask contains(). That test also has to come before body[key], which may not be used on a const
// object without the key.
QString agentText(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return {};
  const Json& v = body[key];
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return {};
  return QString::fromStdString(v.dump());
}

std::string agentStd(const QString& s) { return s.toStdString(); }

// The path as sent, split into its segments, each decoded on its own.
QStringList agentSegments(const QByteArray& rawPath) {
  // Splitting comes before decoding, so an encoded slash stays inside its segment:
  // "/v1/agents/a%2Fb" gives "agents" and "a/b". Cutting 3 characters leaves the slash after "v1",
  // and empty parts are dropped, so doubled or trailing slashes make no difference.
  QByteArray path = rawPath;
  if (path.startsWith("/v1/")) path = path.mid(3);
  QStringList out;
  for (const QByteArray& part : path.split('/')) {
    if (!part.isEmpty()) out << QUrl::fromPercentEncoding(part);
  }
  return out;
}

const char* const kAgentClientTypes[] = {"claude", "codex", "gemini", "openclaw", "qwen", "kimi"};
const char* const kAgentHosts[] = {"studio-mac", "build-box", "lab-linux"};

}  // namespace

// The messaging, IM and object store sides are held by reference and must outlive this object. The
// connection has this object as its context, so it ends with it.
DevAgents::DevAgents(DevMessaging& messaging, ImSocketServer& im, DevObjectStore& objects,
                     std::function<qint64()> nowMs, std::function<QString(const QString&)> objectUrl, QObject* parent)
    : QObject(parent),
      messaging_(messaging),
      im_(im),
      objects_(objects),
      now_(std::move(nowMs)),
      objectUrl_(std::move(objectUrl)) {
  // Whoever signs in learns which of their agents are online.
  connect(&im_, &ImSocketServer::userAuthenticated, this, [this](const QString& userId) { announceTo(userId); });
}

DevAgents::~DevAgents() = default;

// ---- set-up ----

QString DevAgents::newApiKey() {
  // 18 random bytes make exactly 24 base64 characters without padding, so a key is "ak_" and 24
  // characters. The URL alphabet lets it stand in a link unescaped.
  QByteArray bytes(18, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QStringLiteral("ak_") +
         QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Creates a messaging user and then the agent under that user's id. The counter keeps logins
// apart: the third agent made, for owner 10001, signs up as "agent-10001-3". The password is a
// random key that is not kept; the key for the agent API is a different one, made in
// addAgentWithId(). An empty id from addUser() is passed on, and create() turns it into a 500.
QString DevAgents::addAgent(const QString& ownerId, const QString& name, int providerType, const QString& categoryId,
                            const Json& fields) {
  // An agent is a member of the messaging side: it has sessions and sends.
  const QString login = QStringLiteral("agent-%1-%2").arg(ownerId).arg(++created_);
  const QString id = messaging_.addUser(login, newApiKey());
  if (id.isEmpty()) return {};
  return addAgentWithId(id, ownerId, name, providerType, categoryId, fields);
}

// Makes an agent of a messaging user that exists already, as setUpDemo() does with the demo agent.
// The record is built in three steps whose order matters: defaults, then the given fields over
// them, then the key and endpoint of a type 3 agent. An agent already stored under this id is
// replaced.
QString DevAgents::addAgentWithId(const QString& id, const QString& ownerId, const QString& name, int providerType,
                                  const QString& categoryId, const Json& fields) {
  messaging_.markAgentUser(id, name);
  Agent a;
  a.id = id;
  a.owner = ownerId;
  // The counter is added to the time so that agents made by addAgent() within one millisecond
  // still get different, rising times.
  const qint64 t = now() + created_;
  Json r = Json::object();
  r["id"] = agentStd(id);
  r["agent_name"] = agentStd(name);
  r["introduction"] = "";
  r["model_provider"] = providerType == 1 ? "openai" : "";
  r["system_prompt"] = "";
  r["profile"] = Json{{"avatar_url", ""}};
  r["owner_id"] = agentStd(ownerId);
  r["provider_type"] = providerType;
  r["agent_client_type"] = providerType == 3 ? "claude" : "";
  r["local_endpoint"] = providerType == 2 ? "http://127.0.0.1:11434" : "";
  r["local_model_name"] = providerType == 2 ? "gemma3:4b" : "";
  r["api_endpoint"] = "";
  r["api_key_hint"] = "";
  r["online"] = false;
  // "0" stands for no category here, as it stands for no parent in a category.
  r["category_id"] = agentStd(categoryId.isEmpty() ? QStringLiteral("0") : categoryId);
  // The number of agents before this one is added, so by default it sorts after the earlier ones.
  r["sort_order"] = qint64(agents_.size());
  r["status"] = 1;
  r["session_id"] = "";
  r["is_main"] = false;
  r["created_at"] = t;
  r["updated_at"] = t;
  r["media_capability"] = "text";
  r["voice_provider"] = "";
  r["voice_model"] = "";
  r["voice_endpoint"] = "";
  r["voice_id"] = "";
  r["voice_api_key_hint"] = "";
  r["voice_max_call_seconds"] = 0;
  r["voice_daily_call_limit"] = 0;
  r["voice_allow_visitor"] = false;
  r["voice_welcome_i18n"] = Json::object();
  // The given fields win over the defaults and may add keys that have none, such as "config". The
  // default argument is not an object and is skipped.
  if (fields.is_object())
    for (const auto& [k, v] : fields.items()) r[k] = v;
  // Comes after the given fields, so the hint belongs to the key just made even if they carried
  // another. An endpoint from the fields is kept.
  if (providerType == 3) {
    giveApiKey(a);
    r["api_key_hint"] = agentStd(a.apiKey.right(4));
    // Where the agent's program connects: the agent API socket once it
    // listens (agents made before that point at a host that is not served).
    if (agentText(r, "api_endpoint").isEmpty())
      r["api_endpoint"] =
          agentApiEndpoint_.isEmpty() ? std::string("wss://agents.example/v1/agent-api") : agentStd(agentApiEndpoint_);
    a.scopes = {QStringLiteral("session.send"), QStringLiteral("session.search")};
  }
  // The record is complete only here; it moves into the agent, and the agent into the map, so
  // neither local may be read afterwards.
  a.record = std::move(r);
  agents_[id] = std::move(a);
  return id;
}

// Takes the given id or, if it is empty, the next number. Neither the parent nor the owner is
// checked here: categories() does that for requests before it calls.
QString DevAgents::addCategory(const QString& ownerId, const QString& name, const QString& parentId, qint64 sortOrder,
                               const QString& id) {
  const QString cid = id.isEmpty() ? QString::number(nextCategoryId_++) : id;
  Category c;
  c.owner = ownerId;
  c.record = Json{{"id", agentStd(cid)},    {"parent_id", agentStd(parentId)},
                  {"name", agentStd(name)}, {"sort_order", sortOrder},
                  {"created_at", now()},    {"updated_at", now()}};
  categories_[cid] = std::move(c);
  return cid;
}

void DevAgents::addConnectionLog(const QString& agentId, Json entry) {
  // An unknown agent id is ignored, here and in shareAgent().
  if (Agent* a = agentOf(agentId)) a->connectionLogs.push_back(std::move(entry));
}

void DevAgents::shareAgent(const QString& agentId, const QString& userId) {
  // A user is listed once. A second entry would make pushPresence() send that user each frame
  // twice.
  if (Agent* a = agentOf(agentId); a && !a->sharedTo.contains(userId)) a->sharedTo.append(userId);
}

// Gives a new user a small set to look at: "Research" nested in "Work", a "Personal" category
// without agents, and agents of types 1, 2 and 4. The demo agent of type 3 joins them if its id is
// given.
void DevAgents::setUpDemo(const QString& userId, const QString& demoAgentId) {
  const QString work = addCategory(userId, QStringLiteral("Work"), QStringLiteral("0"), 0);
  const QString research = addCategory(userId, QStringLiteral("Research"), work, 0);
  addCategory(userId, QStringLiteral("Personal"), QStringLiteral("0"), 1);
  if (!demoAgentId.isEmpty()) {
    addAgentWithId(demoAgentId, userId, QStringLiteral("Demo Agent"), 3, work,
                   Json{{"introduction", "The scripted agent of the development back end. It answers every message."},
                        {"is_main", true},
                        {"session_id", agentStd(messaging_.demoSessionId())},
                        {"config", Json{{"host_meta", Json{{"hostname", "studio-mac"}}}}}});
    // The record starts offline and is switched here, so that the connection is counted and pushed
    // like any other.
    setAgentOnline(demoAgentId, true);
    // Not null: the agent was added under this id a few lines above.
    Agent* demo = agentOf(demoAgentId);
    demo->connectionLogs.push_back(Json{{"client_type", "claude"},
                                        {"client_ip", "203.0.113.24"},
                                        {"ip_location", "Lisbon"},
                                        {"geo_changed", false},
                                        {"connected_at", "2025-03-02T08:15:00Z"},
                                        {"disconnected_at", nullptr}});
  }
  addAgent(userId, QStringLiteral("Paper Reader"), 1, research,
           Json{{"introduction", "Reads papers and sums them up."}, {"model_provider", "openai"}});
  addAgent(userId, QStringLiteral("Local Llama"), 2, QString(),
           Json{{"config", Json{{"host_meta", Json{{"hostname", "build-box"}}}}}});
  addAgent(userId, QStringLiteral("Phone Concierge"), 4, QString());
}

// Spreads agents over types, categories, hosts and presence by their index, so the same count
// gives the same layout each time. There is one category for every ten agents, and at least one:
// 25 agents get 2, and 5 agents get 1.
void DevAgents::seedAgents(const QString& userId, int count) {
  const int categoryCount = std::max(1, count / 10);
  QStringList categoryIds;
  // Parents are made before their children, so the last id in the list can serve as parent: i = 2
  // puts "Category 3" into "Category 2", and i = 5 puts "Category 6" into "Category 5".
  for (int i = 0; i < categoryCount; ++i) {
    // Every third category nests in the one before it.
    const QString parent = i % 3 == 2 && !categoryIds.isEmpty() ? categoryIds.last() : QStringLiteral("0");
    categoryIds << addCategory(userId, QStringLiteral("Category %1").arg(i + 1), parent, i);
  }
  for (int i = 0; i < count; ++i) {
    const int provider = 1 + i % 4;
    // Indexes 10, 21, 32 and so on stay without a category; the others take the categories in
    // turn.
    const QString category = i % 11 == 10 ? QString() : categoryIds.at(i % categoryIds.size());
    Json fields = Json::object();
    // The division gives the position within the category. With 2 categories, indexes 0, 2 and 4
    // fall into the first one and get 0, 1 and 2.
    fields["sort_order"] = i / categoryIds.size();
    if (provider == 3) fields["agent_client_type"] = kAgentClientTypes[size_t(i) % std::size(kAgentClientTypes)];
    // Every fifth agent has a host, and the three names take turns: index 0 is on studio-mac, 5 on
    // build-box, 10 on lab-linux and 15 on studio-mac again.
    if (i % 5 == 0) fields["config"] = Json{{"host_meta", Json{{"hostname", kAgentHosts[size_t(i / 5) % 3]}}}};
    const QString id = addAgent(userId, QStringLiteral("Agent %1").arg(i + 1), provider, category, fields);
    // Type 3 means i % 4 == 2, so both conditions meet at every 28th index: 2, 30, 58.
    if (provider == 3 && i % 7 == 2) setAgentOnline(id, true);
  }
}

// Replaces the host data and leaves the other members of "config" alone. An absent config, which
// the lookup creates as null, or one that is not an object becomes an empty object first.
void DevAgents::setHostMeta(const QString& agentId, const Json& hostMeta) {
  Agent* agent = agentOf(agentId);
  if (!agent) return;
  if (!agent->record["config"].is_object()) agent->record["config"] = Json::object();
  agent->record["config"]["host_meta"] = hostMeta;
}

// ---- presence ----

QString DevAgents::apiKeyOf(const QString& agentId) const {
  const Agent* a = agentOf(agentId);
  return a ? a->apiKey : QString();
}

// The digest is kept as lower-case hex, the form in which checkApiKey() compares it.
QString DevAgents::apiKeyHash(const QString& key) {
  return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Key and hash are set together, because checkApiKey() looks at the hash alone. The hint in the
// record is not touched; both callers set it from the new key.
void DevAgents::giveApiKey(Agent& a) {
  a.apiKey = newApiKey();
  a.apiKeyHash = apiKeyHash(a.apiKey);
}

// An agent without a key has an empty hash and accepts none, and an empty key is refused before it
// is hashed.
bool DevAgents::checkApiKey(const QString& agentId, const QString& key) const {
  const Agent* a = agentOf(agentId);
  return a && !a->apiKeyHash.isEmpty() && !key.isEmpty() && a->apiKeyHash == apiKeyHash(key);
}

void DevAgents::setAgentApiEndpoint(const QString& url) {
  const QUrl now(url);
  for (auto& [id, a] : agents_) {
    const QUrl kept(agentText(a.record, "api_endpoint"));
    if (kept.scheme() == now.scheme() && kept.host() == now.host() && kept.path() == now.path() &&
        kept.port() != now.port())
      a.record["api_endpoint"] = agentStd(url);
  }
  // From here on new agents of type 3 get this endpoint instead of the placeholder.
  agentApiEndpoint_ = url;
}

// Sole way for presence to change after an agent is made, as update() skips "online". The epoch
// rises only on the step from offline to online; setting online twice counts one connection but
// pushes both times.
void DevAgents::setAgentOnline(const QString& agentId, bool online) {
  Agent* a = agentOf(agentId);
  if (!a) return;
  if (online && !a->record.value("online", false)) ++a->connectionEpoch;
  a->record["online"] = online;
  pushPresence(*a);
}

// Sends the current state to the owner and to each user the agent is shared with. An online
// agent's lease ends ten minutes ahead: at t = 1000000 it is 1600000. An offline agent has 0.
void DevAgents::pushPresence(const Agent& a) {
  const bool online = a.record.value("online", false);
  const qint64 t = now();
  const Json extra = {
      {"lease_until", online ? t + 600'000 : 0}, {"connected", online}, {"connection_epoch", a.connectionEpoch}};
  const QByteArray frame = ImSocketServer::frame(
      QStringLiteral("agent_state_sync"), t,
      Json{{"agent_id", agentStd(a.id)}, {"state", online ? "online" : "offline"}, {"extra", extra}});
  im_.pushTo(a.owner, frame);
  for (const QString& user : a.sharedTo) im_.pushTo(user, frame);
}

// Runs when a user signs in on the IM socket. Agents of other types and offline ones are not
// announced.
void DevAgents::announceTo(const QString& userId) {
  for (const auto& [id, a] : agents_) {
    if (a.record.value("provider_type", 0) == 3 && a.record.value("online", false) && visibleTo(a, userId))
      pushPresence(a);
  }
}

// ---- lookups ----

DevAgents::Agent* DevAgents::agentOf(const QString& agentId) {
  const auto it = agents_.find(agentId);
  return it == agents_.end() ? nullptr : &it->second;
}

const DevAgents::Agent* DevAgents::agentOf(const QString& agentId) const {
  const auto it = agents_.find(agentId);
  return it == agents_.end() ? nullptr : &it->second;
}

// Being visible is enough to read an agent's record; agentRoute() asks for ownership before
// everything else.
bool DevAgents::visibleTo(const Agent& a, const QString& userId) const {
  return a.owner == userId || a.sharedTo.contains(userId);
}

bool DevAgents::isCategoryOf(const QString& categoryId, const QString& userId) const {
  const auto it = categories_.find(categoryId);
  return it != categories_.end() && it->second.owner == userId;
}

// Climbs from the new parent towards the root and reports whether it meets the category. If
// Research (2) lies in Work (1), moving 1 into 2 visits 2, then 1, and gives true. A parent that
// was deleted ends the climb with false. The number of steps is bounded by the number of
// categories, so a loop already in the records cannot hold it forever.
bool DevAgents::wouldCycle(const QString& categoryId, const QString& parentId) const {
  QString p = parentId;
  for (int steps = 0; p != QStringLiteral("0") && steps <= int(categories_.size()); ++steps) {
    if (p == categoryId) return true;
    const auto it = categories_.find(p);
    if (it == categories_.end()) return false;
    p = QString::fromStdString(it->second.record.value("parent_id", std::string("0")));
  }
  return false;
}

// Builds what a client sees: the record plus the context, which is kept outside it. The full key
// is added on request, which create() and rotateKey() make; other replies carry just the hint.
DevAgents::Json DevAgents::replyOf(const Agent& a, bool withKey) const {
  Json r = a.record;
  r["context_file"] = agentStd(a.context);
  if (withKey && !a.apiKey.isEmpty()) r["api_key"] = agentStd(a.apiKey);
  return r;
}

DevAgents::Json DevAgents::agentRecord(const QString& agentId) const {
  const Agent* a = agentOf(agentId);
  return a ? replyOf(*a) : Json();
}

QStringList DevAgents::agentIdsOf(const QString& ownerId) const {
  QStringList out;
  for (const auto& [id, a] : agents_)
    if (a.owner == ownerId) out << id;
  return out;
}

QStringList DevAgents::categoryIdsOf(const QString& ownerId) const {
  QStringList out;
  for (const auto& [id, c] : categories_)
    if (c.owner == ownerId) out << id;
  return out;
}

DevAgents::Json DevAgents::categoryRecord(const QString& categoryId) const {
  const auto it = categories_.find(categoryId);
  return it == categories_.end() ? Json() : it->second.record;
}

QString DevAgents::contextOf(const QString& agentId) const {
  const Agent* a = agentOf(agentId);
  return a ? a->context : QString();
}

// If several agents of the owner are online, the order of agents_ decides which one is returned.
QString DevAgents::onlineAgentOf(const QString& ownerId) const {
  for (const auto& [id, a] : agents_)
    if (a.owner == ownerId && a.record.value("online", false)) return id;
  return {};
}

// Makes requests whose path ends with the suffix fail until a call with status 0 takes it back. A
// second call for the same suffix replaces the first.
void DevAgents::failRequests(const QString& pathSuffix, int status, qint64 code, const QString& msg) {
  if (status == 0) {
    failures_.remove(pathSuffix);
    return;
  }
  failures_.insert(pathSuffix, Failure{status, code, msg});
}

// ---- requests ----

DevRestResult DevAgents::handle(const DevHttpRequest& request, const QString& userId) {
  // Recorded before anything can refuse the request, so requests that fail are in the list too.
  // The "/v1" is cut off: "/v1/agents/list" is kept as "/agents/list".
  Recorded rec;
  rec.method = request.method;
  rec.rawPath = request.rawPath.startsWith("/v1/") ? request.rawPath.mid(3) : request.rawPath;
  rec.query = request.query;
  rec.body = request.body;
  rec.contentType = request.header("content-type");
  // The parts are parsed here for the record alone, and a failure does not matter yet.
  // uploadAvatar() parses the body again and does refuse a bad one.
  if (rec.contentType.startsWith("multipart/form-data")) parseMultipartForm(rec.contentType, request.body, &rec.parts);
  requests_.append(rec);

  const QString decoded = request.path.startsWith(u"/v1/") ? request.path.mid(3) : request.path;
  // Compares the end of the decoded path, so the suffix "list" hits both "/agents/list" and
  // "/agents/categories/list". The first match answers.
  for (auto it = failures_.cbegin(); it != failures_.cend(); ++it) {
    if (decoded.endsWith(it.key())) return agentFail(it->status, it->code, it->msg);
  }

  // Starts as an empty object, so that the route methods can call contains() and items() even if
  // no body came. Exceptions are off in parse(); bad JSON comes back as a discarded value and is
  // refused together with lists and plain values.
  Json body = Json::object();
  if (!request.body.isEmpty() && !rec.contentType.startsWith("multipart/")) {
    body = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return agentFail(400, 10003, QStringLiteral("invalid JSON body"));
  }
  // Routing uses the raw path, because the decoded one no longer shows which slashes belong to an
  // id.
  const QStringList seg = agentSegments(request.rawPath);
  if (seg.isEmpty() || seg[0] != u"agents") return agentFail(404, 404, QStringLiteral("not found"));
  const QStringList rest = seg.mid(1);
  const QByteArray& method = request.method;
  if (rest.isEmpty()) return agentFail(404, 404, QStringLiteral("not found"));
  const QString& head = rest[0];
  // The fixed names must be tested before agentRoute(), which takes the first segment as an agent
  // id and would answer "list" with 404.
  if (rest.size() == 1 && head == u"list" && method == "GET") return list(userId);
  if (rest.size() == 1 && head == u"shared-with-me" && method == "GET") return sharedWithMe(userId);
  if (rest.size() == 1 && head == u"create" && method == "POST") return create(userId, body);
  if (rest.size() == 1 && head == u"batch-sort" && method == "PUT") return batchSort(userId, body);
  if (rest.size() == 1 && head == u"voice-models" && method == "GET") return voiceModels();
  if (rest.size() == 2 && head == u"agent-api" && rest[1] == u"install-guides" && method == "GET")
    return installGuides();
  if (head == u"categories") return categories(userId, rest.mid(1), method, body);
  return agentRoute(userId, rest, request, body);
}

DevRestResult DevAgents::list(const QString& userId) const {
  Json items = Json::array();
  for (const auto& [id, a] : agents_)
    if (a.owner == userId) items.push_back(replyOf(a));
  return agentOk(Json{{"list", items}});
}

DevRestResult DevAgents::sharedWithMe(const QString& userId) const {
  Json items = Json::array();
  for (const auto& [id, a] : agents_)
    if (a.owner != userId && a.sharedTo.contains(userId)) items.push_back(replyOf(a));
  return agentOk(Json{{"list", items}});
}

// Makes an agent of the caller from the body. Apart from the two keys, body fields go into the
// record as sent, over the defaults of addAgentWithId().
DevRestResult DevAgents::create(const QString& userId, const Json& body) {
  const QString name = agentText(body, "agent_name").trimmed();
  if (name.isEmpty()) return agentFail(400, 10003, QStringLiteral("agent_name is required"));
  // A missing type means 1. The const reference keeps the temporary value alive to the end of the
  // method.
  const Json& type = body.contains("provider_type") ? body["provider_type"] : Json(1);
  // The number must be an integer in the JSON: 2 passes, while "2" and 2.0 do not.
  if (!type.is_number_integer() || type.get<qint64>() < 1 || type.get<qint64>() > 4)
    return agentFail(400, 10003, QStringLiteral("provider_type must be 1 to 4"));
  Json fields = Json::object();
  for (const auto& [k, v] : body.items()) {
    // Keys are write-only: the record keeps only their hint.
    if (k == "api_key" || k == "voice_api_key") continue;
    fields[k] = v;
  }
  if (body.contains("voice_api_key")) {
    const QString key = agentText(body, "voice_api_key");
    fields["voice_api_key_hint"] = agentStd(key.right(4));
  }
  const QString category = agentText(body, "category_id").trimmed();
  // A category that is unknown or belongs to someone else is not an error here: the agent is made
  // without one.
  const QString id = addAgent(userId, name, int(type.get<qint64>()),
                              category.isEmpty() || !isCategoryOf(category, userId) ? QString() : category, fields);
  if (id.isEmpty()) return agentFail(500, 50001, QStringLiteral("not created"));
  // This reply carries the full key if the agent has one; list() and later reads do not.
  return agentOk(replyOf(*agentOf(id), true));
}

// Takes over the fields that are present and leaves the others as they were. Identity, owner, key,
// presence and creation time cannot be changed this way; they are skipped without an error.
DevRestResult DevAgents::update(Agent& a, const Json& body) {
  for (const auto& [k, v] : body.items()) {
    if (k == "id" || k == "owner_id" || k == "api_key" || k == "online" || k == "created_at") continue;
    if (k == "voice_api_key") {
      a.record["voice_api_key_hint"] = agentStd(agentText(body, "voice_api_key").right(4));
      continue;
    }
    if (k == "agent_name") {
      const QString name = agentText(body, "agent_name").trimmed();
      if (name.isEmpty()) return agentFail(400, 10003, QStringLiteral("agent_name is required"));
      a.record["agent_name"] = agentStd(name);
      // The messaging side keeps the name as well, so it has to be told of the change.
      messaging_.markAgentUser(a.id, name);
      continue;
    }
    // Kept out of the record; replyOf() puts it back under the same name.
    if (k == "context_file") {
      a.context = agentText(body, "context_file");
      continue;
    }
    a.record[k] = v;
  }
  a.record["updated_at"] = now();
  return agentOk(replyOf(a));
}

// The id passed by agentRoute() is a member of the agent being erased, so agentId must not be used
// after the erase. Only the entry in agents_ goes; the messaging side is not told.
DevRestResult DevAgents::remove(const QString& agentId) {
  agents_.erase(agentId);
  return agentOk(Json::object());
}

DevRestResult DevAgents::rotateKey(Agent& a) {
  if (a.record.value("provider_type", 0) != 3) return agentFail(400, 10003, QStringLiteral("not an agent API agent"));
  // The new key replaces the old one first, so checkApiKey() refuses the old key before the
  // offline state is pushed.
  giveApiKey(a);
  a.record["api_key_hint"] = agentStd(a.apiKey.right(4));
  // The running client's key no longer works.
  if (a.record.value("online", false)) setAgentOnline(a.id, false);
  return agentOk(replyOf(a, true));
}

// Stores the first part named "file" that has content and points the agent's profile at it. Other
// parts are passed over, and without a usable one the request is refused.
DevRestResult DevAgents::uploadAvatar(Agent& a, const DevHttpRequest& request) {
  QList<DevFormPart> parts;
  if (!parseMultipartForm(request.header("content-type"), request.body, &parts))
    return agentFail(400, 10003, QStringLiteral("a multipart body is required"));
  for (const DevFormPart& p : parts) {
    if (p.name != u"file" || p.data.isEmpty()) continue;
    // The object is stored in the owner's name, not the agent's. A part without a file name or
    // type is treated as a JPEG.
    const QString key =
        objects_.storeObject(a.owner, p.fileName.isEmpty() ? QStringLiteral("avatar.jpg") : p.fileName,
                             QString::fromLatin1(p.contentType.isEmpty() ? "image/jpeg" : p.contentType), p.data);
    if (key.isEmpty()) return agentFail(500, 50001, QStringLiteral("not stored"));
    // Replaces the whole profile object, so other members in it do not survive an upload.
    a.record["profile"] = Json{{"avatar_url", agentStd(objectUrl_(key))}};
    a.record["updated_at"] = now();
    return agentOk(replyOf(a));
  }
  return agentFail(400, 10003, QStringLiteral("the file part is missing"));
}

DevRestResult DevAgents::batchSort(const QString& userId, const Json& body) {
  const Json& items = body.contains("items") ? body["items"] : Json();
  if (!items.is_array()) return agentFail(400, 10003, QStringLiteral("items must be a list"));
  // Checked first: a refused item changes nothing.
  for (const Json& item : items) {
    // The ids are looked up as text, so numbers work too. An unknown agent and another user's
    // agent get the same answer.
    const Agent* a = agentOf(agentText(item, "agent_id"));
    const QString category = agentText(item, "category_id");
    if (!a || a->owner != userId) return agentFail(403, 4003, QStringLiteral("not your agent"));
    if (category != u"0" && !category.isEmpty() && !isCategoryOf(category, userId))
      return agentFail(400, 10003, QStringLiteral("unknown category"));
    if (!item.contains("sort_order") || !item["sort_order"].is_number_integer())
      return agentFail(400, 10003, QStringLiteral("sort_order must be an integer"));
  }
  for (const Json& item : items) {
    // Needs no null test: the first pass has found this agent and its owner.
    Agent* a = agentOf(agentText(item, "agent_id"));
    a->record["category_id"] = agentStd(agentText(item, "category_id"));
    a->record["sort_order"] = item["sort_order"];
  }
  return agentOk(Json::object());
}

// Serves the category routes; "list" and "create" are tested before a lone segment is taken as a
// category id. A category of another user answers as if it did not exist.
DevRestResult DevAgents::categories(const QString& userId, const QStringList& rest, const QByteArray& method,
                                    const Json& body) {
  if (rest.size() == 1 && rest[0] == u"list" && method == "GET") {
    Json items = Json::array();
    for (const auto& [id, c] : categories_)
      if (c.owner == userId) items.push_back(c.record);
    return agentOk(Json{{"list", items}});
  }
  if (rest.size() == 1 && rest[0] == u"create" && method == "POST") {
    const QString name = agentText(body, "name").trimmed();
    QString parent = agentText(body, "parent_id").trimmed();
    if (parent.isEmpty()) parent = QStringLiteral("0");
    if (name.isEmpty()) return agentFail(400, 10003, QStringLiteral("name is required"));
    if (parent != u"0" && !isCategoryOf(parent, userId)) return agentFail(400, 10003, QStringLiteral("no such parent"));
    // Starts at 1000 so that new categories sort after those set up with small numbers: with three
    // categories present, the next gets 1003.
    const QString id = addCategory(userId, name, parent, 1000 + qint64(categories_.size()));
    return agentOk(categories_[id].record);
  }
  if (rest.size() != 1) return agentFail(404, 404, QStringLiteral("not found"));
  const QString id = rest[0];
  if (!isCategoryOf(id, userId)) return agentFail(404, 4004, QStringLiteral("no such category"));
  if (method == "DELETE") {
    // Only the category goes: its children keep their parent id and its
    // agents their category id, as a server that leaves them may do.
    categories_.erase(id);
    return agentOk(Json::object());
  }
  if (method != "PUT") return agentFail(405, 405, QStringLiteral("method not allowed"));
  const QString name = agentText(body, "name").trimmed();
  QString parent = agentText(body, "parent_id").trimmed();
  if (parent.isEmpty()) parent = QStringLiteral("0");
  if (name.isEmpty()) return agentFail(400, 10003, QStringLiteral("name is required"));
  if (parent != u"0" && !isCategoryOf(parent, userId)) return agentFail(400, 10003, QStringLiteral("no such parent"));
  // Has to run before the record changes, as it climbs the stored parents. It also refuses a
  // category as its own parent, which it meets at the first step.
  if (wouldCycle(id, parent)) return agentFail(400, 10003, QStringLiteral("a category cannot go inside itself"));
  Json& r = categories_[id].record;
  r["name"] = agentStd(name);
  r["parent_id"] = agentStd(parent);
  // Optional: without an integer here the present order stays. Name and parent are different: a
  // missing name is refused, and a missing parent moves the category to the root.
  if (body.contains("sort_order") && body["sort_order"].is_number_integer()) r["sort_order"] = body["sort_order"];
  r["updated_at"] = now();
  return agentOk(r);
}

// Handles the paths that begin with an agent id. An agent the user cannot see answers 404, just
// like one that does not exist. A user it is shared with may read the record and gets 403 for
// everything else.
DevRestResult DevAgents::agentRoute(const QString& userId, const QStringList& rest, const DevHttpRequest& request,
                                    const Json& body) {
  Agent* a = agentOf(rest[0]);
  if (!a || !visibleTo(*a, userId)) return agentFail(404, 4004, QStringLiteral("no such agent"));
  const QByteArray& method = request.method;
  const bool owner = a->owner == userId;
  if (rest.size() == 1) {
    if (method == "GET") return agentOk(replyOf(*a));
    if (!owner) return agentFail(403, 4003, QStringLiteral("not your agent"));
    if (method == "PUT") return update(*a, body);
    if (method == "DELETE") return remove(a->id);
    return agentFail(405, 405, QStringLiteral("method not allowed"));
  }
  // Applies to reading as well: context, scopes, rules, logs and shares are shown to the owner
  // alone.
  if (!owner) return agentFail(403, 4003, QStringLiteral("not your agent"));
  const QString& what = rest[1];
  if (what == u"api" && rest.size() == 4 && rest[2] == u"key" && rest[3] == u"rotate" && method == "POST")
    return rotateKey(*a);
  if (what == u"avatar" && rest.size() == 2 && method == "POST") return uploadAvatar(*a, request);
  if (what == u"scopes" && rest.size() == 2) return scopes(*a, method, body);
  if (what == u"context" && rest.size() == 2) {
    if (method == "GET") return agentOk(Json{{"context_file", agentStd(a->context)}});
    if (method != "PUT") return agentFail(405, 405, QStringLiteral("method not allowed"));
    // An empty text is allowed and clears the context, while a missing field is refused, so it
    // cannot clear it by accident.
    if (!body.contains("context_file") || !body["context_file"].is_string())
      return agentFail(400, 10003, QStringLiteral("context_file must be a text"));
    a->context = agentText(body, "context_file");
    return agentOk(Json::object());
  }
  if (what == u"ip-rules") return ipRules(*a, rest.mid(2), method, body);
  // There is no paging: the whole log is sent as page 1.
  if (what == u"connection-logs" && rest.size() == 2 && method == "GET")
    return agentOk(Json{{"items", a->connectionLogs}, {"page", 1}, {"total", a->connectionLogs.size()}});
  if (what == u"shares") return shares(*a, rest.mid(2), method, body);
  return agentFail(404, 404, QStringLiteral("not found"));
}

// Reads or replaces the scopes. Both end in the same reply, so after a PUT the client sees which
// scopes were really granted and which exist.
DevRestResult DevAgents::scopes(Agent& a, const QByteArray& method, const Json& body) {
  static const QStringList available = {QStringLiteral("session.send"),   QStringLiteral("session.search"),
                                        QStringLiteral("contact.search"), QStringLiteral("group.create"),
                                        QStringLiteral("media.upload"),   QStringLiteral("owner.call"),
                                        QStringLiteral("app.open_chat")};
  if (method == "PUT") {
    const Json& list = body.contains("scopes") ? body["scopes"] : Json();
    if (!list.is_array()) return agentFail(400, 10003, QStringLiteral("scopes must be a list"));
    QStringList next;
    // Scopes the agent may not have (or that a test withholds) are dropped,
    // as a careful server does.
    for (const Json& s : list) {
      // An entry that is not a string becomes empty text, which is not in the list and so is
      // dropped like an unknown scope.
      const QString key = s.is_string() ? QString::fromStdString(s.get<std::string>()) : QString();
      if (available.contains(key) && !withheldScopes_.contains(key)) next << key;
    }
    a.scopes = next;
  } else if (method != "GET") {
    return agentFail(405, 405, QStringLiteral("method not allowed"));
  }
  Json granted = Json::array();
  for (const QString& s : a.scopes) granted.push_back(agentStd(s));
  Json all = Json::array();
  for (const QString& s : available) all.push_back(agentStd(s));
  return agentOk(Json{{"scopes", granted}, {"available_scopes", all}});
}

// Lists, adds and removes the bans of one agent. The address is stored as sent, trimmed but not
// parsed.
DevRestResult DevAgents::ipRules(Agent& a, const QStringList& rest, const QByteArray& method, const Json& body) {
  if (rest.isEmpty() && method == "GET") return agentOk(Json{{"items", a.ipRules}});
  if (rest.isEmpty() && method == "POST") {
    const QString cidr = agentText(body, "ip_cidr").trimmed();
    if (cidr.isEmpty() || agentText(body, "rule_type") != u"ban")
      return agentFail(400, 10003, QStringLiteral("a ban needs an address"));
    // The counter is shared by all agents, so a rule id occurs once across them.
    Json rule = {{"id", agentStd(QString::number(nextRuleId_++))},
                 {"rule_type", "ban"},
                 {"ip_cidr", agentStd(cidr)},
                 {"remark", agentStd(agentText(body, "remark"))}};
    a.ipRules.push_back(rule);
    return agentOk(rule);
  }
  if (rest.size() == 1 && method == "DELETE") {
    // Builds the list anew without the rule. The agent's list is replaced only if the id was
    // found, so a 404 changes nothing.
    Json kept = Json::array();
    bool found = false;
    for (const Json& r : a.ipRules) {
      if (agentText(r, "id") == rest[0]) {
        found = true;
        continue;
      }
      kept.push_back(r);
    }
    if (!found) return agentFail(404, 4004, QStringLiteral("no such rule"));
    a.ipRules = kept;
    return agentOk(Json::object());
  }
  return agentFail(404, 404, QStringLiteral("not found"));
}

// Lists, adds and removes the users who can see the agent. Adding or removing twice succeeds
// without a further effect. Nothing is pushed here: a new user learns the presence at the next
// sign-in or change.
DevRestResult DevAgents::shares(Agent& a, const QStringList& rest, const QByteArray& method, const Json& body) {
  if (rest.isEmpty() && method == "GET") {
    Json list = Json::array();
    for (const QString& u : a.sharedTo) list.push_back(Json{{"shared_to", agentStd(u)}});
    return agentOk(Json{{"list", list}});
  }
  if (rest.isEmpty() && method == "POST") {
    const QString user = agentText(body, "shared_to").trimmed();
    // The owner is refused as well as unknown users, since an agent is visible to its owner
    // anyway.
    if (user.isEmpty() || user == a.owner || !messaging_.hasUser(user))
      return agentFail(400, 10003, QStringLiteral("no such user"));
    if (!a.sharedTo.contains(user)) a.sharedTo.append(user);
    return agentOk(Json::object());
  }
  if (rest.size() == 1 && method == "DELETE") {
    a.sharedTo.removeAll(rest[0]);
    return agentOk(Json::object());
  }
  return agentFail(404, 404, QStringLiteral("not found"));
}

// The guides are the same for all callers. Marks such as {{api_endpoint}} and {{api_key}} are sent
// as they stand; this method does not fill them in.
DevRestResult DevAgents::installGuides() {
  Json list = Json::array();
  list.push_back(
      Json{{"type", "claude"},
           {"label", "Claude Code"},
           {"intro", "Connect a Claude Code session on your computer."},
           {"content_mode", "text"},
           {"content_template",
            "1. Install the connector:\n   npm install -g nolu-connector\n2. Start it with your key:\n   "
            "nolu-connector --endpoint {{api_endpoint}} --agent {{agent_id}} --key {{api_key}}\n"},
           {"copy_template", "nolu-connector --endpoint {{api_endpoint}} --agent {{agent_id}} --key {{api_key}}"}});
  list.push_back(Json{{"type", "codex"},
                      {"label", "Codex CLI"},
                      {"intro", "Connect the Codex command-line agent."},
                      {"content_template", "codex --remote {{api_endpoint}} --agent {{agent_id}} --key {{api_key}}\n"},
                      {"copy_template", "codex --remote {{api_endpoint}} --agent {{agent_id}} --key {{api_key}}"}});
  list.push_back(Json{{"type", "openclaw"},
                      {"label", "OpenClaw"},
                      {"intro", "Open the OpenClaw set-up page in the browser."},
                      {"content_mode", "link"},
                      {"link_label", "Open the set-up page"},
                      {"link_url", "https://openclaw.example/connect?agent={{agent_id}}&key={{api_key}}"}});
  return agentOk(Json{{"default_type", "claude"}, {"list", list}});
}

// A fixed choice of voice models. Json::array() makes sure that "voices" is a list even where it
// has one entry, as for "studio".
DevRestResult DevAgents::voiceModels() {
  Json list = Json::array();
  list.push_back(Json{
      {"id", "realtime-mini"},
      {"label", "Realtime mini"},
      {"provider", "realtime"},
      {"model", "realtime-mini-1"},
      {"endpoint", "wss://voice.example/v1/realtime"},
      {"voices", Json::array({Json{{"id", "alloy"}, {"label", "Alloy"}}, Json{{"id", "verse"}, {"label", "Verse"}}})}});
  list.push_back(Json{{"id", "studio"},
                      {"label", "Studio voice"},
                      {"provider", "studio"},
                      {"model", "studio-2"},
                      {"endpoint", "https://studio.example/v2"},
                      {"voices", Json::array({Json{{"id", "calm"}, {"label", "Calm"}}})}});
  return agentOk(Json{{"list", list}});
}

}  // namespace nolu::dev
