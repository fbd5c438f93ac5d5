#pragma once

#include <memory>

namespace nolu {

struct AgentChat;
class AgentDeliveryStatus;
class AgentOutputStates;
class AgentQueueRequests;
class ImService;
class InboundAgentReplies;
class InboundMessages;
class InboundStreams;
class InboxCursors;
class LocalInferenceRelay;
class LocalLlmService;
class MessageHistory;
class MessageWindow;
class PostAuthSteps;
class ReadStates;
class SendRoad;
class SessionActivities;
class SessionEvents;
class SessionList;
class SessionSync;
class StreamingTextStore;

// The assembled messaging features, as the assembly built them: the link
// service and every feature it owns. The composition hands this (or the parts
// of it a class needs) to the screens; nothing looks a feature up by type.
struct Messaging {
  ImService& im;
  InboxCursors& cursors;
  ReadStates& reads;
  SessionList& sessions;
  InboundMessages& inbound;
  SessionEvents& events;
  PostAuthSteps& postAuth;
  SessionActivities& activity;
  MessageHistory& history;
  MessageWindow& window;
  SendRoad& sendRoad;
  StreamingTextStore& texts;
  AgentOutputStates& outputs;
  InboundStreams& streams;
  AgentDeliveryStatus& delivery;
  InboundAgentReplies& replies;
  AgentQueueRequests& queue;
  // Completions the service asks this client to run on a local model.
  LocalLlmService& localModels;
  LocalInferenceRelay& localInference;
  SessionSync& sessionSync;
  // The agent side (run state, presence), attached over these features by
  // the composition; none until then.
  std::shared_ptr<AgentChat> agentChat;
};

}  // namespace nolu
