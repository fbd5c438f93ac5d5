/*
 * Creates the stream and delivery features in one pass and gives their ownership to the service,
 * after which they are reached through it.
 */
#include "im/streams/StreamSetup.h"

#include "im/ImService.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include <memory>

namespace nolu {

void attachStreamFeatures(ImService& im, LocalDb& db) {
  // Added before InboundStreams, which takes a reference to it. The returned pointer stays usable
  // after the unique_ptr has been moved into the service.
  auto* texts = im.addFeature(std::make_unique<StreamingTextStore>(im.linkClock()));
  im.addFeature(std::make_unique<AgentOutputStates>());
  InboundStreams::Options streams;
  streams.db = &db;
  im.addFeature(std::make_unique<InboundStreams>(im, *texts, std::move(streams)));
  AgentDeliveryStatus::Options delivery;
  delivery.db = &db;
  im.addFeature(std::make_unique<AgentDeliveryStatus>(im, std::move(delivery)));
  InboundAgentReplies::Options replies;
  replies.db = &db;
  im.addFeature(std::make_unique<InboundAgentReplies>(im, std::move(replies)));
  im.addFeature(std::make_unique<AgentQueueRequests>(im));
}

}  // namespace nolu
