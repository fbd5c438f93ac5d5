/*
 * Turns the connector's JSON replies into plain records, with two degrees of strictness. The probe
 * path runs its entries through a Reader that notes the first wrong type, and one bad entry fails
 * the whole probe. The health path checks uptime, pid and the agents list but converts the agents
 * leniently, so odd field values in an agent do not fail it. Both take missing or null fields as
 * defaults and return either the record or a text saying what was wrong. The readers keep entries
 * that isSentryEntry matches, so a caller has to filter them.
 */
#include "system/connector/ConnectorRecords.h"

#include "core/json/JsonReaders.h"
#include "system/connector/Semver.h"

namespace nolu {

namespace {

// Reads a probe record field by field; the first wrong type ends it.
class Reader {
 public:
  // Only a reference is stored, so the JSON object must outlive the Reader; a temporary must not
  // be passed.
  explicit Reader(const Json& object) : object_(object) {}

  // A missing or null key gives the fallback without an error; a wrong type gives it too but
  // records the error.
  QString text(const char* key, const QString& fallback = {}) {
    const Json& v = jsonField(object_, key);
    if (v.is_null()) return fallback;
    if (!v.is_string()) return fail(key, "a text"), fallback;
    return QString::fromStdString(v.get<std::string>());
  }
  bool flag(const char* key) {
    const Json& v = jsonField(object_, key);
    if (v.is_null()) return false;
    if (!v.is_boolean()) return fail(key, "a boolean"), false;
    return v.get<bool>();
  }
  std::optional<qint64> integer(const char* key) {
    const Json& v = jsonField(object_, key);
    if (v.is_null()) return std::nullopt;
    // Numbers parsed as floating point are refused, even 5.0.
    if (!v.is_number_integer()) return fail(key, "an integer"), std::nullopt;
    return v.get<qint64>();
  }
  // A nested object: none when absent; a wrong type fails.
  const Json* object(const char* key) {
    const Json& v = jsonField(object_, key);
    if (v.is_null()) return nullptr;
    if (!v.is_object()) return fail(key, "an object"), nullptr;
    return &v;
  }
  void fail(const char* key, const char* what) {
    if (error_.isEmpty()) error_ = QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(what));
  }
  const QString& error() const { return error_; }
  void adopt(const Reader& inner) {
    if (error_.isEmpty()) error_ = inner.error_;
  }

 private:
  const Json& object_;
  QString error_;
};

std::variant<ProbedAgent, QString> readProbedAgent(const Json& object) {
  if (!object.is_object()) return QStringLiteral("an agent is not an object");
  Reader r(object);
  ProbedAgent a;
  a.agentName = r.text("agent_name");
  a.clientType = r.text("client_type");
  a.status = r.text("status", QStringLiteral("unavailable"));
  // These results are dropped: the reads only check types, so a text in "probed_at" still fails
  // the agent.
  r.text("adapter_type");
  r.flag("ok");
  r.flag("cached");
  r.integer("probed_at");
  r.integer("duration_ms");
  if (const Json* cli = r.object("cli")) {
    Reader c(*cli);
    // Braced initialisers are evaluated left to right, so the order of the fields also decides
    // which wrong type is reported.
    a.cli = ProbedAgentCli{c.text("command"), c.flag("installed"), c.text("path"), c.text("version")};
    // Carries the nested error out, unless the outer record already has one.
    r.adopt(c);
  }
  if (const Json* conversation = r.object("conversation")) {
    Reader c(*conversation);
    a.conversation = ProbedAgentConversationCheck{c.flag("attempted"), c.flag("ok"), c.integer("latency_ms")};
    r.adopt(c);
  }
  if (const Json* process = r.object("process")) {
    Reader c(*process);
    a.process = ProbedAgentProcess{c.flag("started"), c.flag("alive"), c.flag("busy")};
    r.adopt(c);
  }
  // Reading goes on with default values after a wrong type, so the error must be checked before
  // the record is handed out.
  if (!r.error().isEmpty()) return r.error();
  return a;
}

std::variant<InstalledCliClient, QString> readInstalledClient(const Json& object) {
  if (!object.is_object()) return QStringLiteral("an installed client is not an object");
  Reader r(object);
  InstalledCliClient c;
  c.clientType = r.text("client_type");
  // The second spelling is used only when the first is missing or null; an empty "client_type"
  // stays empty.
  if (jsonField(object, "client_type").is_null()) c.clientType = r.text("clientType");
  c.command = r.text("command");
  c.installed = r.flag("installed");
  r.text("path");
  r.text("version");
  if (!r.error().isEmpty()) return r.error();
  return c;
}

// The whole word must match after trimming, whatever its case: " Sentry " does, "sentry-cli" does
// not.
bool isSentryWord(const QString& s) { return s.trimmed().toLower() == u"sentry"; }

}  // namespace

ConnectorAgent readConnectorAgent(const Json& object) {
  ConnectorAgent a;
  // The first key that is not null wins even if its text is blank: an empty "name" hides
  // "agent_name".
  const auto firstText = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      const Json& v = jsonField(object, key);
      if (!v.is_null()) return jsonTextForm(v).trimmed();
    }
    return QString();
  };
  a.name = firstText({"name", "agent_name"});
  a.clientType = firstText({"clientType", "client_type", "client-type"}).toLower();
  // Comparing with a JSON true avoids a type error: the text "true", the number 1 and a missing
  // key all give false.
  a.alive = jsonField(object, "alive") == Json(true);
  a.busy = jsonField(object, "busy") == Json(true);
  a.adapterType = jsonTextOrEmpty(jsonField(object, "adapterType"));
  const Json& pool = jsonField(object, "pool");
  if (pool.is_object()) {
    a.hasPool = true;
    a.poolReady = jsonTextForm(jsonField(pool, "ready"));
    a.poolTotal = jsonTextForm(jsonField(pool, "total"));
  }
  return a;
}

std::variant<ConnectorHealth, QString> readConnectorHealth(const Json& body) {
  if (!body.is_object()) return QStringLiteral("the health reply is not an object");
  ConnectorHealth h;
  h.status = jsonTextOrEmpty(jsonField(body, "status"));
  // A missing or null value leaves the 0 set by the struct.
  for (const auto& [key, out] : {std::pair{"uptime", &h.uptime}, std::pair{"pid", &h.pid}}) {
    const Json& v = jsonField(body, key);
    if (v.is_null()) continue;
    if (!v.is_number_integer()) return QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
    *out = v.get<qint64>();
  }
  const Json& agents = jsonField(body, "agents");
  if (!agents.is_null()) {
    if (!agents.is_array()) return QStringLiteral("\"agents\" is not a list");
    for (const Json& a : agents) {
      if (h.agents.size() >= kMaxConnectorListEntries) break;
      h.agents.append(readConnectorAgent(a));
    }
  }
  const Json& version = jsonField(body, "version");
  if (!version.is_null())
    if (const std::optional<Semver> v = extractSemver(jsonTextForm(version))) h.version = v->toString();
  return h;
}

std::variant<ConnectorProbe, QString> readConnectorProbe(const Json& body) {
  if (!body.is_object()) return QStringLiteral("the probe reply is not an object");
  // These fields are checked for type but not kept in the record.
  for (const char* key : {"total", "healthy", "degraded", "unavailable", "probed_at", "duration_ms"}) {
    const Json& v = jsonField(body, key);
    if (!v.is_null() && !v.is_number_integer())
      return QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
  }
  ConnectorProbe probe;
  const Json& agents = jsonField(body, "agents");
  if (!agents.is_null()) {
    if (!agents.is_array()) return QStringLiteral("\"agents\" is not a list");
    for (const Json& a : agents) {
      // The limit is tested before the entry is read, so a malformed entry past it does not fail
      // the probe.
      if (probe.agents.size() >= kMaxConnectorListEntries) break;
      auto read = readProbedAgent(a);
      if (auto* error = std::get_if<QString>(&read)) return *error;
      probe.agents.append(std::get<ProbedAgent>(std::move(read)));
    }
  }
  const Json& clients = jsonField(body, "installed_clients");
  if (!clients.is_null()) {
    if (!clients.is_array()) return QStringLiteral("\"installed_clients\" is not a list");
    for (const Json& c : clients) {
      if (probe.installedClients.size() >= kMaxConnectorListEntries) break;
      auto read = readInstalledClient(c);
      if (auto* error = std::get_if<QString>(&read)) return *error;
      probe.installedClients.append(std::get<InstalledCliClient>(std::move(read)));
    }
  }
  return probe;
}

bool isSentryEntry(const ProbedAgent& agent) {
  return isSentryWord(agent.clientType) || isSentryWord(agent.agentName) ||
         (agent.cli && isSentryWord(agent.cli->command));
}

bool isSentryEntry(const InstalledCliClient& client) {
  return isSentryWord(client.clientType) || isSentryWord(client.command);
}

}  // namespace nolu
