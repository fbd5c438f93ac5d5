/*
 * Stores and compares session ids trimmed; an empty id never matches, and setting an unchanged id
 * emits nothing.
 */
#include "im/OpenChat.h"

namespace nolu {

bool OpenChat::isOpen(const QString& sessionId) const {
  const QString id = sessionId.trimmed();
  return !id.isEmpty() && id == sessionId_;
}

void OpenChat::setSessionId(const QString& sessionId) {
  const QString id = sessionId.trimmed();
  if (id == sessionId_) return;
  sessionId_ = id;
  Q_EMIT sessionChanged();
}

}  // namespace nolu
