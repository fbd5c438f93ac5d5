#pragma once

#include "DevHttp.h"
#include "DevStateStore.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace nolu::dev {

class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The demo agent's skills on the user's machine: its library, each skill's
// state in the agent's global and project skill folders, and the sync state
// of the enabled ones against the user's library. Answers
// `agent_skill_enable`, `agent_skill_disable` and `agent_skill_upload` for a
// member of the session; every change is announced (the toolbar pushes
// itself again).
class DevAgentSkills : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  struct Skill {
    QString name;
    QString description;
    QString dir;
    QString ownerId;
    bool system = false;
    QString global;  // "none", "link", "unmanaged", "conflict", "broken", "blocked", "unavailable"
    QString project;
    QString syncState;  // of an enabled skill: "synced", "modified", "unsynced"
  };

  DevAgentSkills(ImSocketServer& im, DevMessaging& messaging, QObject* parent = nullptr);
  ~DevAgentSkills() override;

  // The library as the toolbar carries it (`library_skills`), and the
  // commands of the enabled (linked) skills.
  Json librarySkills() const;
  Json enabledCommands() const;
  const std::vector<Skill>& skills() const { return skills_; }
  Skill* find(const QString& name);

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 Q_SIGNALS:
  void changed(const QString& sessionId);

 private:
  std::optional<Json> onEnable(const ImRequest& request);
  std::optional<Json> onDisable(const ImRequest& request);
  std::optional<Json> onUpload(const ImRequest& request);
  // The skill a request names, after checking the session and the agent;
  // null with `error` set otherwise.
  Skill* requested(const ImRequest& request, QString* error);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  std::vector<Skill> skills_;
};

// The account's skill library over REST: "/skills" (list, create),
// "/skills/{id}" (update, delete) and "/skills/{id}/content". The id is one
// path segment, read percent-decoded from the path as sent, so an id with a
// slash must come encoded. Built-in skills (owner "0") are shared and cannot
// be changed. Lists leave the content out.
class DevSkillLibrary : public DevStatePart {
 public:
  using Json = nlohmann::ordered_json;
  struct Host {
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    std::function<qint64()> nowMs;
  };
  struct Skill {
    QString id;
    QString ownerId;
    QString name;
    QString content;
    qint64 version = 1;
    qint64 updatedAt = 0;
  };

  explicit DevSkillLibrary(Host host);
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  std::vector<Skill> skillsOf(const QString& userId) const;

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  Json recordOf(const Skill& skill, bool withContent) const;
  Host host_;
  std::vector<Skill> builtIn_;
  std::map<QString, std::vector<Skill>> byUser_;
  qint64 nextId_ = 1;
};

}  // namespace nolu::dev
