#pragma once

#include "core/json/Json.h"

#include <QHash>
#include <QString>

namespace nolu {

// The small decisions every inbound message path takes.

// "group" / "private" (trimmed, any case), else the default.
QString normalizeSessionType(const QString& text, const QString& fallback = QStringLiteral("private"));
// A packet's `session_type`: 2 / "2" / "group" give "group", 1 / "1" /
// "private" give "private"; else the fallback (normalised, default "private").
QString sessionTypeFromPacket(const Json& value, const QString& fallback);
// The trimmed candidate when it is not empty and differs from the reference.
QString changedTextOrEmpty(const QString& reference, const QString& candidate);
// The whole trimmed text is one card link of the app scheme, written as a
// markdown link or bare.
bool isCardLinkOnly(const QString& text);
// The preview a message gives its session: empty for tool output (msg_type 4)
// and for a message that is only a card link.
QString previewTextOf(const QString& content, qint64 msgType);
QString senderKindText(qint64 senderType);
// `extra.delegate_origin` is the boolean true.
bool isDelegateOrigin(const Json& extra);
// An agent's reply saying that elevated tools are not available.
bool isElevatedToolsErrorText(const QString& text, qint64 senderType);
bool isElevatedToolsErrorReply(const Json& message);
// A message carries an exec-approval card worth a banner: its sender is an
// agent (a person cannot ask the user to approve a command), not the user,
// and the session is not open.
bool isApprovalRequestFor(const QString& content, qint64 senderType, bool fromSelf, bool sessionOpen);

// When each sender was last seen, per session; times only move forward.
class SenderSeenTimes {
 public:
  void record(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs, qint64 nowMs);
  qint64 lastSeen(const QString& sessionId, const QString& senderId, const QString& kind) const;
  void clear() { seen_.clear(); }

  // Session, kind and sender as three texts: any text tells its own part
  // apart, and recording a push builds no key text.
  struct Key {
    QString session;
    QString kind;
    QString sender;
    friend bool operator==(const Key&, const Key&) = default;
  };

 private:
  QHash<Key, qint64> seen_;
};

size_t qHash(const SenderSeenTimes::Key& key, size_t seed = 0) noexcept;

}  // namespace nolu
