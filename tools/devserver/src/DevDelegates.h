#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class ImSocketServer;
struct ImRequest;

// Agents that answer a chat for its user: delegate_start and delegate_stop
// over the IM link, each answered by a delegate_ack pushed to the user's
// connections; call:voice_delegate_start and _stop likewise, answered by a
// call:voice_delegate_ack.
class DevDelegates : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  explicit DevDelegates(ImSocketServer& im, QObject* parent = nullptr);
  ~DevDelegates() override;

  // For tests: the agent answering the user's session (empty: none).
  QString agentOf(const QString& userId, const QString& sessionId) const;
  int maxRepliesOf(const QString& userId, const QString& sessionId) const;
  // The voice agent answering the user's calls in the session (empty: none).
  QString voiceAgentOf(const QString& userId, const QString& sessionId) const;

 private:
  std::optional<Json> onStart(const ImRequest& request);
  std::optional<Json> onStop(const ImRequest& request);
  void acknowledge(const QString& userId, const QString& sessionId);
  std::optional<Json> onVoiceStart(const ImRequest& request);
  std::optional<Json> onVoiceStop(const ImRequest& request);
  void acknowledgeVoice(const QString& userId, const QString& sessionId);

  struct Entry {
    QString agentId;
    int maxReplies = 10;
  };
  ImSocketServer& im_;
  QHash<QString, QHash<QString, Entry>> delegates_;         // user -> session -> entry
  QHash<QString, QHash<QString, QString>> voiceDelegates_;  // user -> session -> voice agent
};

}  // namespace nolu::dev
