/*
 * Runs session reads over one shared HTTP client and keeps what they have in common. The entry
 * points hand each call to a short-lived client object, while detail requests meet here:
 * sharedDetailRequest joins callers of one id, enqueueDetailRequest lets one request run at a
 * time, and rememberDetail files the outcome under an expiry time. A generation counter, raised at
 * sign-out, keeps a late reply of the previous user out of the caches. start has to come first,
 * since it makes the HTTP client.
 */
#include "sessions/rest/SessionService.h"

#include "core/http/ApiClientDefaults.h"
#include "sessions/rest/SessionRestClient.h"

namespace nolu {

SessionService::SessionService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

SessionService::~SessionService() = default;

void SessionService::start(const QString& baseUrl, const std::function<void(HttpClient*)>& attach) {
  // A second start keeps the existing client and ignores its arguments.
  if (client_) return;
  HttpClientOptions options;
  options.baseUrl = baseUrl;
  options.connectTimeoutMs = kDefaultConnectTimeoutMs;
  options.receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  client_ = std::make_unique<HttpClient>(options, nullptr, &clock_);
  if (attach) attach(client_.get());
}

void SessionService::onClose() {
  resetForSignOut();
  // Requests waiting for the chain never run once the service goes.
  chainWaiters_.clear();
}

QCoro::Task<SessionListResult> SessionService::fetchAllSessions() {
  // The client lives in this coroutine's frame, so it stays valid until the awaited call ends.
  SessionRestClient client(*this);
  co_return co_await client.fetchAllSessions();
}

QCoro::Task<SessionListResult> SessionService::fetchSessionPage(qint64 offset) {
  SessionRestClient client(*this);
  co_return co_await client.fetchSessionPage(kListPageSize, offset);
}

QCoro::Task<SessionSyncResult> SessionService::syncSince(qint64 cursor) {
  SessionRestClient client(*this);
  co_return co_await client.syncToEnd(cursor);
}

QCoro::Task<SessionDetailResult> SessionService::fetchSessionDetail(QString sessionId) {
  SessionRestClient client(*this);
  co_return co_await client.fetchDetail(std::move(sessionId));
}

std::optional<SessionDetailResult> SessionService::cachedDetail(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  const auto it = detailResults_.find(sid);
  if (it == detailResults_.end()) return std::nullopt;
  // The expiry moment itself counts as expired: a detail stored at 1,000 ms is served up to
  // 180,999 and erased by a lookup at 181,000.
  if (clock_.nowMs() < it->expiresAtMs) return it->result;
  detailResults_.erase(it);
  return std::nullopt;
}

std::optional<SessionDetailResult> SessionService::cachedDetailFailure(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  const auto it = detailFailures_.find(sid);
  if (it == detailFailures_.end()) return std::nullopt;
  if (clock_.nowMs() < it->expiresAtMs) return it->result;
  detailFailures_.erase(it);
  return std::nullopt;
}

void SessionService::rememberDetail(const QString& sessionId, const SessionDetailResult& result) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const qint64 now = clock_.nowMs();
  if (result.succeeded()) {
    detailResults_.insert(sid, {result, now + kDetailCacheMs});
    detailFailures_.remove(sid);
    return;
  }
  // The order of the tests picks the backoff. A lost connection also carries code 50001, so it has
  // to be tested before the general code check to get 2 s instead of 1 s. A failure leaves an
  // earlier cached success in place.
  qint64 keepMs = 0;
  if (result.httpStatus == 429 || result.code == kSessionCodeRateLimited) {
    keepMs = kRateLimitBackoffMs;
  } else if (result.networkError) {
    keepMs = kNetworkBackoffMs;
  } else if (result.code != 0) {
    keepMs = kRefusedBackoffMs;
  }
  if (keepMs > 0) {
    detailFailures_.insert(sid, {result, now + keepMs});
  } else {
    detailFailures_.remove(sid);
  }
}

void SessionService::dropCachedDetail(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  detailResults_.remove(sid);
  detailFailures_.remove(sid);
}

bool SessionService::ChainTurn::await_ready() const noexcept {
  if (service->chainBusy_) return false;
  // Taking the free chain here avoids a suspension. A waiter resumed by releaseChain does not pass
  // through this test again, which is why the flag has to stay set during a handover.
  service->chainBusy_ = true;
  return true;
}

void SessionService::ChainTurn::await_suspend(std::coroutine_handle<> h) { service->chainWaiters_.push_back(h); }

void SessionService::releaseChain() {
  if (chainWaiters_.empty()) {
    chainBusy_ = false;
    return;
  }
  // The chain stays busy: the turn passes straight to the next request.
  const std::coroutine_handle<> next = chainWaiters_.front();
  // Removed before resuming, because the resumed request runs inside this call and may reach the
  // queue itself.
  chainWaiters_.pop_front();
  next.resume();
}

QCoro::Task<SessionDetailResult> SessionService::enqueueDetailRequest(
    std::function<QCoro::Task<SessionDetailResult>()> request) {
  const LivenessGuard alive = alive_.guard();
  co_await ChainTurn{this};
  SessionDetailResult result = co_await request();
  // The service (its clock and chain) went while the request ran.
  if (!alive) co_return result;
  // The pause is part of the turn. With requests of 50 ms, the first holds the chain from 0 to 170
  // ms, and the second starts at 170 and returns at 340.
  co_await sleepFor(clock_, kDetailPauseMs);
  // A failing request never breaks the chain: its pause passes like any other.
  if (alive) releaseChain();
  co_return result;
}

QCoro::Task<SessionDetailResult> SessionService::sharedDetailRequest(
    QString sessionId, std::function<QCoro::Task<SessionDetailResult>()> request) {
  const QString sid = sessionId.trimmed();
  if (const auto it = inFlight_.constFind(sid); it != inFlight_.constEnd()) {
    // The awaiter holds its own reference to the flight, so the result still arrives after the map
    // entry is erased.
    FlightAwaiter waiting{*it};
    co_return co_await waiting;
  }
  const LivenessGuard alive = alive_.guard();
  auto flight = std::make_shared<Flight>();
  // Entered before the first suspension, so a caller arriving while this request still queues
  // joins it.
  inFlight_.insert(sid, flight);
  const int generation = generation_;
  SessionDetailResult result = co_await enqueueDetailRequest(std::move(request));
  if (alive) {
    // A request of the previous user is neither cached nor shared any more.
    if (generation == generation_) rememberDetail(sid, result);
    // After a sign-out the same id may belong to a newer flight; the pointer comparison leaves
    // that one alone.
    if (const auto it = inFlight_.constFind(sid); it != inFlight_.constEnd() && *it == flight) inFlight_.erase(it);
  }
  // The value has to be set before the waiters resume, since they read it at once.
  flight->value = result;
  for (auto h : std::exchange(flight->waiters, {})) h.resume();
  co_return result;
}

// The chain is left alone: running requests still finish their turn and pass it on. Their flights
// stay alive through the coroutines holding them, so joined callers get their result.
void SessionService::resetForSignOut() {
  ++generation_;
  detailResults_.clear();
  detailFailures_.clear();
  inFlight_.clear();
}

}  // namespace nolu
