#pragma once

#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/HttpClient.h"
#include "sessions/rest/SessionRestResults.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// The long-lived owner of the session REST calls: the HTTP client (10 s
// connect and receive, attached to the sign-in for base URL, token and
// locale), the serial chain of detail requests with its 120 ms pause, the
// detail requests in flight (shared by callers of one id) and the success
// and failure caches of details. Everything per user is cleared by
// resetForSignOut.
class SessionService : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  static constexpr qint64 kDetailPauseMs = 120;
  static constexpr qint64 kDetailCacheMs = 180'000;
  static constexpr qint64 kRateLimitBackoffMs = 5'000;
  static constexpr qint64 kNetworkBackoffMs = 2'000;
  static constexpr qint64 kRefusedBackoffMs = 1'000;
  static constexpr int kListPageSize = 40;

  // attach: hands the new client to the sign-in (base URL, bearer token,
  // locale, 401 refresh); empty in tests that add their own header.
  explicit SessionService(Clock& clock, QObject* parent = nullptr);
  ~SessionService() override;

  // Makes the client on the base URL and attaches it; then ready() is true.
  void start(const QString& baseUrl, const std::function<void(HttpClient*)>& attach = {});
  bool ready() const { return client_ != nullptr; }
  HttpClient* httpClient() const { return client_.get(); }
  Clock& clock() const { return clock_; }

  // ---- entry points (each makes a SessionRestClient) ----
  QCoro::Task<SessionListResult> fetchAllSessions();
  QCoro::Task<SessionListResult> fetchSessionPage(qint64 offset);
  QCoro::Task<SessionSyncResult> syncSince(qint64 cursor);
  QCoro::Task<SessionDetailResult> fetchSessionDetail(QString sessionId);

  // ---- detail caches ----
  std::optional<SessionDetailResult> cachedDetail(const QString& sessionId);
  std::optional<SessionDetailResult> cachedDetailFailure(const QString& sessionId);
  void rememberDetail(const QString& sessionId, const SessionDetailResult& result);
  void dropCachedDetail(const QString& sessionId);
  int cachedDetailCount() const { return int(detailResults_.size() + detailFailures_.size()); }

  // Runs one detail request on the chain: after every earlier one and its
  // pause; the result is handed on only after this request's own pause.
  QCoro::Task<SessionDetailResult> enqueueDetailRequest(std::function<QCoro::Task<SessionDetailResult>()> request);
  // Shares a running request of the id, or starts one through `request`.
  QCoro::Task<SessionDetailResult> sharedDetailRequest(QString sessionId,
                                                       std::function<QCoro::Task<SessionDetailResult>()> request);
  bool isDetailInFlight(const QString& sessionId) const { return inFlight_.contains(sessionId.trimmed()); }

  // Sign-out and account switch: caches, shared requests and their results
  // of the previous user are forgotten (a request still running finishes
  // for its callers but is not cached).
  void resetForSignOut();
  int userGeneration() const { return generation_; }

  void onClose() override;

 private:
  struct Cached {
    SessionDetailResult result;
    qint64 expiresAtMs = 0;
  };
  struct Flight {
    std::optional<SessionDetailResult> value;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct FlightAwaiter {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    SessionDetailResult await_resume() const { return *flight->value; }
  };
  struct ChainTurn {
    SessionService* service;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
  };
  void releaseChain();

  Clock& clock_;
  std::unique_ptr<HttpClient> client_;
  QHash<QString, Cached> detailResults_;
  QHash<QString, Cached> detailFailures_;
  QHash<QString, std::shared_ptr<Flight>> inFlight_;
  bool chainBusy_ = false;
  std::deque<std::coroutine_handle<>> chainWaiters_;
  int generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
