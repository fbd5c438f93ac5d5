#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QMap>
#include <QString>

namespace nolu {

// One AI agent as the server describes it. A value; the agent list replaces
// whole records.
struct AgentModel {
  struct Profile {
    QString avatar_url;
    bool operator==(const Profile&) const = default;
  };

  QString id;
  QString agent_name;
  QString introduction;
  QString model_provider;
  QString system_prompt;
  Profile profile;
  QString owner_id;
  qint64 provider_type = 1;   // 1 remote, 2 local, 3 agent API, 4 voice
  QString agent_client_type;  // the kind of local command-line agent client
  QString local_endpoint;     // OpenAI-compatible endpoint of a local agent
  QString local_model_name;
  QString context_file;
  QString api_endpoint;
  QString api_key;  // only in replies that return it
  QString api_key_hint;
  bool online = false;
  QString category_id;
  qint64 sort_order = 0;
  qint64 status = 1;
  QString session_id;  // the agent's own private session
  bool is_main = false;
  qint64 created_at = 0;
  QString media_capability = QStringLiteral("text");
  QString voice_provider;
  QString voice_model;
  QString voice_endpoint;
  QString voice_id;
  QString voice_api_key_hint;
  qint64 voice_max_call_seconds = 0;
  qint64 voice_daily_call_limit = 0;
  bool voice_allow_visitor = false;
  QMap<QString, QString> voice_welcome_i18n;  // locale -> welcome text
  // Where a local agent runs (config.host_meta).
  QString host_name;
  QString tailnet_ip;
  qint64 file_server_port = 0;
  qint64 file_server_https_port = 0;

  // Fails with "AgentModel.<key> expects <type>, got <type>" when a strictly
  // typed field holds another type (a text provider_type, a numeric
  // agent_name, a non-integer updated_at).
  static Parsed<AgentModel> fromJson(const Json& map);

  bool operator==(const AgentModel&) const = default;
};

}  // namespace nolu
