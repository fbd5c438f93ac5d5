/*
 * Keeps the category list in memory in step with the server and with a cached copy per user.
 * Loaded or changed lists go through setCategories, which replaces the whole list and signals, and
 * a list that came from the server is then written to the cache. Each request notes generation_
 * before it waits and compares it afterwards, so a reply that arrives after reset() does not touch
 * the next user's list. A QPointer tells a resumed coroutine whether the service still exists.
 * Flights let concurrent callers wait for one cache read or one refresh.
 */
#include "agents/service/AgentCategoryService.h"

#include "agents/service/AgentFailures.h"
#include "agents/service/AgentPaths.h"
#include "agents/service/AgentRequests.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>

namespace nolu {
namespace {

// One unreadable item rejects the whole reply, so loadCategories keeps the list it had and does
// not show a partial one.
std::optional<QList<AgentCategory>> categoriesOfData(const Json& data) {
  const std::optional<std::vector<Json>> items = agentListItems(data, "list", true);
  if (!items) return std::nullopt;
  QList<AgentCategory> out;
  for (const Json& item : *items) {
    Parsed<AgentCategory> c = AgentCategory::fromJson(item);
    if (!c) return std::nullopt;
    out.append(std::move(c).value());
  }
  return out;
}

std::optional<AgentCategory> categoryOfData(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  Parsed<AgentCategory> c = AgentCategory::fromJson(data);
  if (!c) return std::nullopt;
  return std::move(c).value();
}

}  // namespace

// prefs_ is built from deps_.prefs, the member, because the parameter has been moved from by then.
// This relies on deps_ being declared before prefs_ in the class.
AgentCategoryService::AgentCategoryService(Clock& clock, const Translations& texts, AgentCategoryServiceDeps deps,
                                           QObject* parent)
    : QObject(parent),
      client_(createApiHttpClient(clock, this)),
      texts_(texts),
      deps_(std::move(deps)),
      prefs_(deps_.prefs.get(), QStringLiteral("skip the agent category cache: ")) {}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
AgentCategoryService::~AgentCategoryService() = default;

QString AgentCategoryService::cacheKey() const {
  // Asked anew on each call, so the key follows the current user: " 42 " gives
  // "agent_categories_42". With nobody signed in the key is the bare prefix.
  const QString user = deps_.currentUserId().trimmed();
  return QStringLiteral("agent_categories_") + user;
}

// Signals even when the new list equals the old one.
void AgentCategoryService::setCategories(QList<AgentCategory> list) {
  categories_ = std::move(list);
  Q_EMIT categoriesChanged();
}

void AgentCategoryService::setLoaded(bool loaded) {
  if (loaded_ == loaded) return;
  loaded_ = loaded;
  Q_EMIT loadedChanged();
}

void AgentCategoryService::setLastError(const QString& text) {
  // Only a blank text is replaced; another one is kept untrimmed.
  lastError_ = text.trimmed().isEmpty() ? texts_.text(QStringLiteral("common_unknown_error")) : text;
}

void AgentCategoryService::logFailure(const QString& op, const QString& text, int status, const Json& body) {
  // Signed out or the token refused: nothing worth a line.
  if (agentFailureIsUnauthorized(status, body)) return;
  diagnosticLog(QStringLiteral("[AgentCategoryService][") + op + QStringLiteral("] ") + text);
}

// ---- cache ----

void AgentCategoryService::writeCache() {
  PreferenceStore* store = prefs_.get();
  if (!store) return;
  // The whole list is rewritten each time. An empty one is stored as "[]", which readCache treats
  // as no cache, so loaded stays false at the next start until a server load succeeds.
  Json list = Json::array();
  for (const AgentCategory& c : categories_) list.push_back(c.toMap());
  store->setString(cacheKey(), jsonText(list));
}

void AgentCategoryService::readCache() {
  PreferenceStore* store = prefs_.get();
  if (!store) return;
  const std::optional<QString> text = store->getString(cacheKey());
  if (!text || text->isEmpty()) return;
  const std::optional<Json> parsed = parseJson(*text, u"agent category cache");
  if (!parsed || !parsed->is_array()) return;
  const std::optional<QList<AgentCategory>> list = agentCategoriesFromJson(*parsed);
  // An unusable or empty cache leaves the list and the loaded flag as they were, so the view does
  // not take it for a loaded list.
  if (!list || list->isEmpty()) return;
  setCategories(*list);
  setLoaded(true);
}

// Resumes the waiters one after another, right inside this call. done is set first so that a
// coroutine awaiting the flight from now on does not suspend, and the waiters are moved out so
// that the loop does not run over a vector that can still change. Being static, it also works once
// the service is gone.
void AgentCategoryService::land(const std::shared_ptr<Flight>& flight) {
  flight->done = true;
  for (std::coroutine_handle<> h : std::exchange(flight->waiters, {})) h.resume();
}

QCoro::Task<> AgentCategoryService::ensureCacheLoaded() {
  if (cacheRead_) co_return;
  // readCache does not suspend, so a flight is found here only by code that runs inside it, such
  // as a slot on categoriesChanged.
  if (cacheFlight_) {
    FlightAwaiter waiting{cacheFlight_};
    co_await waiting;
    co_return;
  }
  auto flight = std::make_shared<Flight>();
  cacheFlight_ = flight;
  readCache();
  // Set even when nothing usable was found, so the store is not read again until reset(). The flag
  // and the flight are settled before the waiters run, because a waiter may call this method
  // again.
  cacheRead_ = true;
  cacheFlight_.reset();
  land(flight);
}

// ---- server ----

QCoro::Task<> AgentCategoryService::refreshCategories() {
  // A caller that joins gets no result of its own; it has to look at categories() and loaded()
  // afterwards. The awaiter holds its own reference, so the flight outlives a reset().
  if (loadFlight_) {
    FlightAwaiter waiting{loadFlight_};
    co_await waiting;
    co_return;
  }
  auto flight = std::make_shared<Flight>();
  loadFlight_ = flight;
  QPointer<AgentCategoryService> self(this);
  co_await loadCategories();
  // reset() may have dropped this flight and a later refresh may have stored its own, so only the
  // same flight is cleared. Landing is unconditional: without it the waiters would stay suspended
  // for good when the load failed or the service was destroyed.
  if (self && loadFlight_ == flight) loadFlight_.reset();
  land(flight);
}

// A failure is only logged: the list, the loaded flag and lastError_ stay as they were. A direct
// call starts a request of its own; joining a running one is up to refreshCategories.
QCoro::Task<> AgentCategoryService::loadCategories() {
  const int generation = generation_;
  QPointer<AgentCategoryService> self(this);
  HttpRequest request = HttpRequest::get(QStringLiteral("/agents/categories/list"));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  // Has to come before the other steps, since they all use members of the service.
  if (!self) co_return;
  if (out.thrown()) {
    logFailure(QStringLiteral("loadCategories"), categoryDescribeError(texts_, *out.error), out.status, out.body);
    co_return;
  }
  if (!out.ok()) {
    logFailure(QStringLiteral("loadCategories"), categoryErrorTextFromBody(texts_, out.body), out.status, out.body);
    co_return;
  }
  const std::optional<QList<AgentCategory>> list = categoriesOfData(out.data);
  if (!list) {
    logFailure(QStringLiteral("loadCategories"), QStringLiteral("malformed category list"), out.status, Json());
    co_return;
  }
  // Signed out (or another user signed in) meanwhile: not theirs.
  if (generation != generation_) co_return;
  // An empty list from the server also replaces the old one and counts as loaded. writeCache comes
  // last because it stores what categories_ holds.
  setCategories(*list);
  setLoaded(true);
  writeCache();
}

QCoro::Task<std::optional<AgentCategory>> AgentCategoryService::createCategory(QString name, QString parentId) {
  lastError_.clear();
  const int generation = generation_;
  Json body = Json::object();
  body["name"] = name.toStdString();
  body["parent_id"] = parentId.toStdString();
  QPointer<AgentCategoryService> self(this);
  HttpRequest request = HttpRequest::post(QStringLiteral("/agents/categories/create"), std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentCategory> c = categoryOfData(out.data)) {
      // If reset() ran during the wait, say from generation 3 to 4, the category is neither listed
      // nor cached, but the caller still gets it.
      if (generation == generation_) {
        QList<AgentCategory> list = categories_;
        list.append(*c);
        setCategories(std::move(list));
        writeCache();
      }
      co_return c;
    }
    // The request succeeded but its data did not read as a category, so the list stays as it is
    // and the caller gets none.
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
  } else if (out.thrown()) {
    setLastError(categoryDescribeError(texts_, *out.error));
  } else {
    setLastError(categoryErrorTextFromBody(texts_, out.body));
  }
  logFailure(QStringLiteral("createCategory"), lastError_, out.status, out.body);
  co_return std::nullopt;
}

QCoro::Task<std::optional<AgentCategory>> AgentCategoryService::updateCategory(QString id, QString name,
                                                                               QString parentId,
                                                                               std::optional<qint64> sortOrder) {
  lastError_.clear();
  // A blank id would leave the path ending at "/agents/categories/", naming no category. That
  // case, and an id agentPathSegment gives no segment for, fails before a request is sent.
  const std::optional<QString> segment = id.trimmed().isEmpty() ? std::nullopt : agentPathSegment(id);
  if (!segment) {
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
    co_return std::nullopt;
  }
  const int generation = generation_;
  Json body = Json::object();
  body["name"] = name.toStdString();
  body["parent_id"] = parentId.toStdString();
  // Without a value the key is left out altogether; 0 is sent as a real position.
  if (sortOrder) body["sort_order"] = *sortOrder;
  QPointer<AgentCategoryService> self(this);
  HttpRequest request = HttpRequest::put(QStringLiteral("/agents/categories/") + *segment, std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentCategory> c = categoryOfData(out.data)) {
      if (generation == generation_) {
        QList<AgentCategory> list = categories_;
        // The search uses the id the caller asked for, not the one in the reply. When the entry is
        // not in the list, for example because nothing has been loaded yet, the updated category
        // is appended.
        auto it = std::find_if(list.begin(), list.end(), [&](const AgentCategory& e) { return e.id == id; });
        if (it == list.end()) {
          list.append(*c);
        } else {
          *it = *c;
        }
        setCategories(std::move(list));
        writeCache();
      }
      co_return c;
    }
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
  } else if (out.thrown()) {
    setLastError(categoryDescribeError(texts_, *out.error));
  } else {
    setLastError(categoryErrorTextFromBody(texts_, out.body));
  }
  logFailure(QStringLiteral("updateCategory"), lastError_, out.status, out.body);
  co_return std::nullopt;
}

QCoro::Task<bool> AgentCategoryService::deleteCategory(QString id) {
  lastError_.clear();
  const std::optional<QString> segment = id.trimmed().isEmpty() ? std::nullopt : agentPathSegment(id);
  if (!segment) {
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
    co_return false;
  }
  const int generation = generation_;
  QPointer<AgentCategoryService> self(this);
  HttpRequest request = HttpRequest::del(QStringLiteral("/agents/categories/") + *segment);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  // Success alone is enough here; unlike create and update, the reply's data is not read.
  if (out.ok()) {
    if (generation == generation_) {
      QList<AgentCategory> list = categories_;
      // Removes just the entry with this id; categories that have it as parent stay listed until a
      // server load replaces the list. An id that is not listed removes nothing, yet the signal
      // and the cache write still follow.
      list.removeIf([&](const AgentCategory& c) { return c.id == id; });
      setCategories(std::move(list));
      writeCache();
    }
    co_return true;
  }
  setLastError(out.thrown() ? categoryDescribeError(texts_, *out.error) : categoryErrorTextFromBody(texts_, out.body));
  logFailure(QStringLiteral("deleteCategory"), lastError_, out.status, out.body);
  co_return false;
}

void AgentCategoryService::reset() {
  // Raised before the signals below, so running requests are already outdated when a slot reacts.
  // The stored cache is not erased, and the user's next sign-in can read it.
  ++generation_;
  const bool had = !categories_.isEmpty();
  categories_.clear();
  if (had) Q_EMIT categoriesChanged();
  setLoaded(false);
  // This only drops the service's references. The running coroutines hold their own and still land
  // their flights, so callers already waiting are resumed, while a new call starts afresh.
  cacheFlight_.reset();
  loadFlight_.reset();
  cacheRead_ = false;
}

}  // namespace nolu
