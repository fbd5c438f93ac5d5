/*
 * Sends a request and sorts what comes back into success, failure reply or thrown error, so that
 * callers branch on one value. The data of a success can then go through the list reader, which
 * yields the items or refuses the list as a whole.
 */
#include "agents/service/AgentRequests.h"

#include "agents/service/AgentFailures.h"
#include "core/http/HttpClient.h"
#include "core/json/JsonReaders.h"

namespace nolu {

QCoro::Task<AgentOutcome> sendAgentRequest(HttpClient* client, HttpRequest request) {
  AgentOutcome out;
  if (!client) {
    // The kind keeps its default, Thrown, and the status stays 0, so callers handle this like a
    // request that got no reply.
    out.error = HttpError{HttpErrorKind::Other, QStringLiteral("no HTTP client"), std::nullopt, request};
    co_return out;
  }
  const HttpResult result = co_await client->send(std::move(request));
  if (!result.ok()) {
    out.kind = AgentOutcome::Kind::Thrown;
    out.error = result.error();
    if (const HttpResponse* reply = result.reply()) {
      out.status = reply->statusCode;
      out.body = reply->data;
    }
    co_return out;
  }
  const HttpResponse& reply = result.response();
  out.status = reply.statusCode;
  // A body that is no JSON object fails like a thrown error.
  if (!reply.data.is_object()) {
    out.kind = AgentOutcome::Kind::Thrown;
    out.body = reply.data;
    out.error =
        HttpError{HttpErrorKind::BadResponse, QStringLiteral("the reply is not a JSON object"), reply, reply.request};
    co_return out;
  }
  // Asks for exactly status 200: an accepted 201 with code 0 still becomes a failure reply.
  if (agentReplySucceeded(reply)) {
    out.kind = AgentOutcome::Kind::Success;
    out.data = jsonField(reply.data, "data");
  } else {
    out.kind = AgentOutcome::Kind::FailureReply;
    out.body = reply.data;
  }
  co_return out;
}

std::optional<std::vector<Json>> agentListItems(const Json& data, const char* member, bool dataMayBeArray) {
  const Json* list = nullptr;
  if (dataMayBeArray && data.is_array()) {
    list = &data;
  } else if (data.is_object()) {
    list = &jsonField(data, member);
  } else if (!dataMayBeArray && !data.is_null()) {
    return std::nullopt;
  }
  std::vector<Json> out;
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return dataMayBeArray ? std::optional<std::vector<Json>>(out) : std::nullopt;
  out.reserve(list->size());
  for (const Json& item : *list) {
    // One element that is no object refuses the whole list, so callers never get a shortened one.
    if (!item.is_object()) return std::nullopt;
    out.push_back(item);
  }
  return out;
}

}  // namespace nolu
