#pragma once

#include "core/http/HttpTypes.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

class HttpClient;

// One request of the agent services, classified the way their rules read it:
//  - success: HTTP 200, an object body, code 0 (data is the body's data);
//  - a failure reply: any other reply that arrived with an accepted status
//    (body and status kept);
//  - a thrown error: the transport failed, or the status was not accepted
//    (the error, with the reply when one came).
struct AgentOutcome {
  enum class Kind { Success, FailureReply, Thrown } kind = Kind::Thrown;
  Json data;                       // success
  Json body;                       // failure reply; also a thrown error's reply body when it had one
  int status = 0;                  // the reply's status (0 without one)
  std::optional<HttpError> error;  // thrown

  bool ok() const { return kind == Kind::Success; }
  bool thrown() const { return kind == Kind::Thrown; }
};

QCoro::Task<AgentOutcome> sendAgentRequest(HttpClient* client, HttpRequest request);

// Items of a list member. With dataMayBeArray: `data` itself when it is an
// array, else its `member` when it is an object, else nothing (no items).
// Without: `data` must be an object (its `member`) or null (no items). A
// missing member is no items; an element that is not an object, or (without
// dataMayBeArray) a member that is no array, fails the call (none).
std::optional<std::vector<Json>> agentListItems(const Json& data, const char* member, bool dataMayBeArray);

}  // namespace nolu
