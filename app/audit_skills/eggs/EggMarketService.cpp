/*
 * Talks to the egg market over HTTP: it builds the search and install requests and reads the
 * replies into typed results. Both calls await the shared client, then pass the reply through one
 * envelope check, which hands the data to the parser of that call. The parsers are lenient about
 * missing or odd fields, but return none for a whole reply if a list entry is not an object.
 */
#include "audit_skills/eggs/EggMarketService.h"

#include "core/json/JsonReaders.h"

#include <cmath>

namespace nolu {
namespace {

// A reply body as the market reads it: the request's own failure, a body
// that is no object, or the envelope (HTTP 2xx and `code` 0 for success).
template <class T>
ApiResult<T> readEggEnvelope(const HttpResult& result, const std::function<std::optional<T>(const Json&)>& parse) {
  // The checks depend on their order: the response exists only when the request itself succeeded,
  // and `code` can be looked up only once the body is known to be an object.
  if (!result.ok()) return apiResultFromError<T>(result.error(), EggMarketService::requestFailedText());
  const HttpResponse& response = result.response();
  if (!response.data.is_object())
    return ApiResult<T>::failure(kApiCodeNoBusinessCode, response.statusCode, EggMarketService::invalidResponseText());
  // A reply that names no code reports nothing done.
  if (!response.data.contains("code"))
    return ApiResult<T>::failure(kApiCodeNoBusinessCode, response.statusCode, EggMarketService::requestFailedText());
  return apiResultWithData<T>(result, EggMarketService::requestFailedText(), parse);
}

QString textIn(const Json& object, const char* key) { return trimmedText(jsonField(object, key)); }

}  // namespace

// Reads a number that may also arrive as text: 2.9 gives 2 and " 12 " gives 12. Text that is not a
// whole number, such as "12.5", gives 0, as do null, booleans, lists and maps.
qint64 readEggInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) return qint64(value.get<quint64>());
  if (value.is_number_float()) return qint64(std::trunc(value.get<double>()));
  if (value.is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

EggItem eggItemOf(const Json& o) {
  EggItem egg;
  egg.id = textIn(o, "id");
  egg.name = textIn(o, "name");
  egg.description = textIn(o, "description");
  // Color and emoji are assigned only when present, so a missing or null one leaves the value
  // EggItem starts with. An empty text does replace it.
  if (!jsonField(o, "color").is_null()) egg.color = textIn(o, "color");
  if (!jsonField(o, "emoji").is_null()) egg.emoji = textIn(o, "emoji");
  egg.vibe = textIn(o, "vibe");
  // Only a JSON true counts; the number 1 or the text "true" reads as false.
  egg.canCreateAgent = jsonField(o, "can_create_agent") == true;
  const Json& types = jsonField(o, "existing_agent_client_types");
  if (types.is_array())
    for (const Json& t : types)
      if (const QString text = trimmedText(t); !text.isEmpty()) egg.existingAgentClientTypes << text;
  egg.version = readEggInt(jsonField(o, "version"));
  egg.installCount = readEggInt(jsonField(o, "install_count"));
  return egg;
}

// Data that is no object gives a default page rather than none, and so does not count as a parse
// failure.
std::optional<EggSearchPage> eggSearchPageOf(const Json& data) {
  EggSearchPage page;
  if (!data.is_object()) return page;
  const Json& list = jsonField(data, "list");
  if (list.is_array())
    for (const Json& item : list) {
      // One bad entry rejects the page instead of being dropped, so a partial list is not passed
      // off as the full one.
      if (!item.is_object()) return std::nullopt;
      page.items.push_back(eggItemOf(item));
    }
  page.page = readEggInt(jsonField(data, "page"));
  page.hasMore = jsonField(data, "has_more") == true;
  return page;
}

// Follows the same rule as the search page: default result for data that is no object, none for a
// bad candidate.
std::optional<EggInstallResult> eggInstallResultOf(const Json& data) {
  EggInstallResult r;
  if (!data.is_object()) return r;
  r.status = textIn(data, "status");
  r.sessionId = textIn(data, "session_id");
  r.executorAgentId = textIn(data, "executor_agent_id");
  const Json& candidates = jsonField(data, "candidates");
  if (candidates.is_array())
    for (const Json& c : candidates) {
      if (!c.is_object()) return std::nullopt;
      // An id may be blank here; requestEggInstall skips blank candidates.
      r.candidates << textIn(c, "agent_id");
    }
  return r;
}

// The timeout is set on the client, so it covers search and install alike.
EggMarketService::EggMarketService(Clock& clock, QObject* parent) : ApiServiceBase(clock, parent) {
  httpClient()->setReceiveTimeoutMs(kReceiveTimeoutMs);
}

QCoro::Task<ApiResult<EggSearchPage>> EggMarketService::search(QString keyword, int page, int pageSize) {
  HttpRequest request = HttpRequest::get(QStringLiteral("/eggs/search"));
  // A blank keyword is left out of the query altogether, while the page and its size are sent each
  // time.
  if (const QString k = keyword.trimmed(); !k.isEmpty()) request.query.append({QStringLiteral("keyword"), k});
  request.query.append({QStringLiteral("page"), QString::number(page)});
  request.query.append({QStringLiteral("page_size"), QString::number(pageSize)});
  const HttpResult result = co_await httpClient()->send(std::move(request));
  co_return readEggEnvelope<EggSearchPage>(result, eggSearchPageOf);
}

// Builds the body before the first wait. The id, key and mode fields are trimmed and sent even
// when blank, unlike the two agent ids.
QCoro::Task<ApiResult<EggInstallResult>> EggMarketService::install(QString eggId, QString executorAgentId,
                                                                   QString idempotencyKey, QString installMode,
                                                                   QString targetAgentId, qint64 version) {
  Json body = Json::object();
  body["egg_id"] = eggId.trimmed().toStdString();
  body["version"] = version;
  body["idempotency_key"] = idempotencyKey.trimmed().toStdString();
  body["install_mode"] = installMode.trimmed().toStdString();
  if (const QString t = targetAgentId.trimmed(); !t.isEmpty()) body["target_agent_id"] = t.toStdString();
  // Leaving the key out is how an install without a chosen executor is sent; the reply may then
  // ask for one, which requestEggInstall handles.
  if (const QString e = executorAgentId.trimmed(); !e.isEmpty()) body["executor_agent_id"] = e.toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/eggs/install"), std::move(body));
  const HttpResult result = co_await httpClient()->send(std::move(request));
  co_return readEggEnvelope<EggInstallResult>(result, eggInstallResultOf);
}

}  // namespace nolu
