#pragma once

namespace nolu {

class ImService;
class LocalDb;

// Agent streams and delivery: the streaming text store, the agent output
// states, the inbound stream packets, the delivery status, the retry,
// delegate and bind replies and the agent queue requests. Attach after the
// sync and send features; each finds its neighbours on the service when it
// needs them.
void attachStreamFeatures(ImService& im, LocalDb& db);

}  // namespace nolu
