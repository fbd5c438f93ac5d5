#include "im/streams/StreamPorts.h"

namespace nolu {

std::optional<MessageModel> StreamWindowPort::findMessage(const QString& msgId) const {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  if (auto inWindow = windowMessage(id)) return inWindow;
  return placeholder(id);
}

bool StreamWindowPort::isCurrentSession(const QString& sessionId) const {
  const QString id = sessionId.trimmed();
  const QString current = currentSessionId().trimmed();
  return !id.isEmpty() && !current.isEmpty() && id == current;
}

std::optional<MessageModel> PlaceholderOnlyWindow::placeholder(const QString& msgId) const {
  auto it = placeholders_.constFind(msgId);
  if (it == placeholders_.cend()) return std::nullopt;
  return *it;
}

std::vector<MessageModel> PlaceholderOnlyWindow::streamMessagesOf(const QString& sessionId) const {
  std::vector<MessageModel> out;
  for (const MessageModel& m : placeholders_) {
    if (m.session_id.trimmed() == sessionId) out.push_back(m);
  }
  return out;
}

void PlaceholderOnlyWindow::indexWindowMessage(const MessageModel& message) {
  const QString id = message.msg_id.trimmed();
  if (id.isEmpty()) return;
  if (message.msg_type == 4 && !message.session_id.trimmed().isEmpty()) {
    placeholders_.insert(id, message);
  } else {
    placeholders_.remove(id);
  }
}

}  // namespace nolu
