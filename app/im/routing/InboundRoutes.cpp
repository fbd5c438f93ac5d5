/*
 * Maps the kind of an inbound packet to the way it is handled. The table gives a kind its serial
 * chain, whether its payload must be an object, and the owner named when no handler is available.
 * The two lookups below do not read that table: isFastCallKind has its own list of call kinds, and
 * chainForKind spells out the stream kinds again. A change to a stream kind therefore has to be
 * made both in the table and in chainForKind, or the two will disagree about the chain.
 */
#include "im/routing/InboundRoutes.h"

#include <array>

namespace nolu {

// The table is built on the first call and lives until the program ends, so a caller may keep the
// reference or pointers to its rows.
const std::vector<InboundRoute>& inboundRoutes() {
  using C = InboundChain;
  // Row order is part of the data, because kinds are compared from top to bottom. The payload flag
  // is set per kind, not per owner: session_read_sync needs an object while session_read_ack, with
  // the same owner, does not.
  static const std::vector<InboundRoute> routes = {
      {"auth_ack", C::Main, false, "link"},
      {"pong", C::Main, false, "link"},
      {"push_msg", C::Main, false, "messages"},
      {"friend_event", C::Main, true, "friends"},
      {"session_member_changed", C::Main, true, "sessions"},
      {"session_access_revoked", C::Main, true, "sessions"},
      {"session_read_sync", C::Main, true, "read state"},
      {"unread_sync", C::Main, true, "read state"},
      {"friend_sync_resp", C::Main, false, "friends"},
      {"stream_chunk", C::Stream, false, "agent streams"},
      {"session_activity_sync", C::Main, true, "activity"},
      {"session_activity_list_resp", C::Main, true, "activity"},
      {"stream_finish", C::Stream, false, "agent streams"},
      {"send_ack", C::Main, false, "send road"},
      {"relay_local_stream_start_ack", C::Main, false, "local inference"},
      {"send_nack", C::Main, false, "send road"},
      {"retry_msg_ack", C::Main, false, "retry"},
      {"stream_error", C::Stream, false, "agent streams"},
      {"delegate_ack", C::Main, false, "delegates"},
      {"delegate_list_resp", C::Main, false, "delegates"},
      {"agent_delivery_error", C::Main, true, "agent delivery"},
      {"agent_delivery_status", C::Main, true, "agent delivery"},
      {"agent_delivery_status_batch", C::Main, true, "agent delivery"},
      {"agent_output_get_resp", C::Main, true, "agent output"},
      {"agent_toolbar_get_resp", C::Main, true, "agent toolbar"},
      {"agent_toolbar_sync", C::Main, true, "agent toolbar"},
      {"agent_toolbar_action_ack", C::Main, true, "agent toolbar"},
      {"event_state", C::Main, true, "agent queue"},
      {"event_cancel_result", C::Main, true, "agent queue"},
      {"queue_clear_result", C::Main, true, "agent queue"},
      {"queue_reorder_result", C::Main, true, "agent queue"},
      {"event_hold_result", C::Main, true, "agent queue"},
      {"queue_edit_result", C::Main, true, "agent queue"},
      {"queue_snapshot", C::Main, true, "agent queue"},
      {"agent_session_bind_resp", C::Main, false, "session bind"},
      {"agent_output_stop_ack", C::Main, true, "agent output"},
      {"mcp_frame", C::Main, true, "tool server"},
      {"agent_output_status", C::Main, true, "agent output"},
      {"pull_sync_resp", C::Main, false, "messages"},
      {"session_read_ack", C::Main, false, "read state"},
      {"kicked", C::Main, false, "link"},
      {"re_auth_ack", C::Main, false, "link"},
      {"agent_state_sync", C::Main, false, "agent presence"},
      {"session_history_reset_ack", C::Main, false, "history resets"},
      {"session_history_reset_sync", C::Main, false, "history resets"},
      {"session_history_resets_query_ack", C::Main, false, "history resets"},
      {"push_revoke", C::Main, false, "messages"},
      {"push_edit", C::Main, false, "messages"},
  };
  return routes;
}

// Compares the whole text, case included: "call:ring" matches, "call:ringing" and "Call:ring" do
// not. None of these kinds has a row in inboundRoutes().
bool isFastCallKind(const QString& cmd) {
  // The size must equal the number of entries. A larger one would leave null pointers at the end,
  // and a smaller one does not compile.
  static const std::array<const char*, 13> kinds = {
      "call:invite_ack",    "call:ring",
      "call:peer_answered", "call:ai_delegated",
      "call:listen_ack",    "call:voice_status_end",
      "call:state",         "call:timeout",
      "call:busy",          "call:voice_delegate_ack",
      "call:queued",        "call:queue_update",
      "call:queue_expired",
  };
  for (const char* kind : kinds) {
    if (cmd == QLatin1String(kind)) return true;
  }
  return false;
}

// An unknown or empty kind falls through to Main, so a new stream kind waits behind the main chain
// until it is named here.
InboundChain chainForKind(const QString& cmd) {
  if (cmd == QLatin1String("stream_chunk") || cmd == QLatin1String("stream_finish") ||
      cmd == QLatin1String("stream_error")) {
    return InboundChain::Stream;
  }
  return InboundChain::Main;
}

}  // namespace nolu
