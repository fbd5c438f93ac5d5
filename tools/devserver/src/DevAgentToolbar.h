#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class DevAgentQueue;
class DevAgentSkills;
class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The toolbar the server defines for the demo agent's sessions: stop (while
// the agent works), the queue, model and mode selects (3 and 8 options),
// the work sessions, the skills (their commands and the agent's library,
// `agent_skill_refresh` answered with the toolbar), and the context and rate-limit gauges.
// Answers `agent_toolbar_get`, takes `agent_toolbar_action` (checking the
// toolbar id and revision the client echoes) and pushes `agent_toolbar_sync`
// whenever the run or the queue changes.
class DevAgentToolbar : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  static constexpr const char* kToolbarId = "agent-toolbar:demo:v1";

  DevAgentToolbar(ImSocketServer& im, DevMessaging& messaging, DevAgentQueue& queue, DevAgentSkills& skills,
                  QObject* parent = nullptr);
  ~DevAgentToolbar() override;

  Json snapshot(const QString& sessionId) const;
  qint64 revisionOf(const QString& sessionId) const { return state_.value(sessionId).revision; }
  // The revision moves on without telling anyone (an action echoing the old
  // one is then refused as a mismatch).
  void changeRevisionQuietly(const QString& sessionId) { ++state_[sessionId].revision; }
  // Pushes the session's current toolbar to its people.
  void sync(const QString& sessionId);
  // Whether the agent's host lends its files: a "Files" button that opens
  // the client's remote file picker.
  void offerFiles(bool offered) { filesOffered_ = offered; }

 private:
  struct State {
    qint64 revision = 1;
    QString model = QStringLiteral("balanced");
    QString mode = QStringLiteral("code");
    double context = 38;
  };
  bool hasToolbar(const QString& sessionId) const;
  std::optional<Json> onGet(const ImRequest& request);
  std::optional<Json> onAction(const ImRequest& request);
  std::optional<Json> onSkillRefresh(const ImRequest& request);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  DevAgentQueue& queue_;
  DevAgentSkills& skills_;
  QHash<QString, State> state_;
  bool filesOffered_ = false;
};

}  // namespace nolu::dev
