/*
 * Two in-memory stores keyed by trimmed message id: one for replies still streaming, one for the
 * latest finished ones. Look-ups return copies, so a caller's result survives later changes to the
 * maps.
 */
#include "im/streams/StreamPorts.h"

namespace nolu {

std::optional<MessageModel> StreamPlaceholders::placeholder(const QString& msgId) const {
  auto it = placeholders_.constFind(msgId);
  if (it == placeholders_.cend()) return std::nullopt;
  return *it;
}

std::vector<MessageModel> StreamPlaceholders::streamMessagesOf(const QString& sessionId) const {
  std::vector<MessageModel> out;
  for (const MessageModel& m : placeholders_) {
    // Only the stored side is trimmed, so a sessionId with surrounding spaces matches nothing.
    if (m.session_id.trimmed() == sessionId) out.push_back(m);
  }
  return out;
}

void StreamPlaceholders::index(const MessageModel& message) {
  const QString id = message.msg_id.trimmed();
  if (id.isEmpty()) return;
  if (message.msg_type == 4 && !message.session_id.trimmed().isEmpty()) {
    placeholders_.insert(id, message);
  } else {
    placeholders_.remove(id);
  }
}

std::optional<FinishedStreams::Final> FinishedStreams::find(const QString& msgId) const {
  auto it = finals_.constFind(msgId);
  if (it == finals_.cend()) return std::nullopt;
  return *it;
}

void FinishedStreams::remember(const MessageModel& message) {
  const QString id = message.msg_id.trimmed();
  if (id.isEmpty()) return;
  // A repeated id replaces its copy but keeps its place in the queue, so order_ holds each id once
  // and matches finals_. A 257th distinct id pushes out the first.
  if (!finals_.contains(id)) order_.push_back(id);
  finals_.insert(id, Final{message.session_id.trimmed(), message.created_at, message.content});
  while (int(order_.size()) > kCapacity) {
    finals_.remove(order_.front());
    order_.pop_front();
  }
}

void FinishedStreams::clear() {
  finals_.clear();
  order_.clear();
}

}  // namespace nolu
