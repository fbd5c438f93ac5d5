#pragma once

#include "core/Clock.h"
#include "core/json/Json.h"
#include "im/packets/ImFrame.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace nolu {

// The result a waiting request gets: a value, or an error text.
struct RequestOutcome {
  bool ok = false;
  Json value;
  QString error;

  static RequestOutcome success(Json value) { return {true, std::move(value), {}}; }
  static RequestOutcome failure(QString error) { return {false, Json(), std::move(error)}; }
};

// Requests that await a reply on the IM link, keyed by the request's seq.
// A reply kind selects its waiter group and how its seq must arrive; the
// waiter is removed before it completes, so it completes exactly once (reply,
// time-out or disconnect, whichever comes first).
class PendingRequests {
 public:
  using Completer = std::function<void(const RequestOutcome&)>;

  // Text a waiter gets when the link goes down under it.
  static QString disconnectedText();
  // Kinds the inbound fast path hands to complete(). agent_session_bind_resp
  // is completed by the dispatcher instead, through the same call.
  static bool isFastReplyKind(const QString& kind);
  // The reply kind that answers a request kind ("audit_list_spans" ->
  // "audit_list_spans_resp").
  static QString replyKindOf(const QString& requestKind) { return requestKind + QStringLiteral("_resp"); }

  explicit PendingRequests(Clock& clock) : clock_(clock) {}

  // Waits for the reply of `replyKind` under `seq`; after timeoutMs the
  // waiter is removed and, when still waiting, fails with timeoutText.
  // Returns false for a reply kind that no request waits for.
  bool expect(const QString& replyKind, qint64 seq, qint64 timeoutMs, const QString& timeoutText, Completer done);

  // Completes the waiter a reply selects; false when none waited (dropped).
  bool complete(const QString& replyKind, const Json& frame);

  // The link went down: file-list waiters get an empty list, create-folder,
  // skill upload/enable/disable and session-bind waiters fail with
  // disconnectedText(); audit, skill-refresh and bindings-list waiters are
  // left to their own time-outs.
  void onDisconnected();

  int pendingCount() const;
  bool isPending(const QString& replyKind, qint64 seq) const;

 private:
  struct Waiter {
    Completer done;
    std::unique_ptr<Timer> timeout;
  };
  using WaiterMap = std::map<qint64, Waiter>;

  WaiterMap* groupFor(const QString& replyKind);
  const WaiterMap* groupFor(const QString& replyKind) const;
  static void finish(WaiterMap& group, WaiterMap::iterator it, const RequestOutcome& outcome);

  Clock& clock_;
  std::map<QString, WaiterMap> groups_;  // by waiter group name
};

}  // namespace nolu
