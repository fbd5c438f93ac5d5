#pragma once

#include "core/json/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The small records the agent pages share, each read once from a reply of
// the /agents family. A "text" field is the value's text form trimmed (empty
// for a missing key or null), a "raw text" one keeps its blanks, a flag is
// true only for the JSON boolean true.
namespace nolu {

// One way of installing and connecting an outside agent program.
struct AgentInstallGuide {
  QString type;  // compared by normalizeInstallType
  QString label;
  QString intro;
  QString content_mode = QStringLiteral("text");  // "link" makes a link guide
  QString content_template;                       // raw text, with placeholders
  QString link_label;
  QString link_url;       // itself a template
  QString copy_template;  // raw text

  bool isLinkGuide() const { return content_mode == QLatin1String("link"); }
  static AgentInstallGuide fromJson(const Json& map);
  bool operator==(const AgentInstallGuide&) const = default;
};

// The install-guide catalogue: the type the server suggests and the guides
// in its order.
struct AgentInstallGuides {
  QString default_type;
  QList<AgentInstallGuide> list;

  static AgentInstallGuides fromJson(const Json& map);
  bool operator==(const AgentInstallGuides&) const = default;
};

struct VoicePreset {
  QString id;
  QString label;

  static VoicePreset fromJson(const Json& map);
  bool operator==(const VoicePreset&) const = default;
};

// One entry of the voice catalogue with its presets.
struct VoiceModel {
  QString id;
  QString label;
  QString provider;
  QString model;
  QString endpoint;
  QList<VoicePreset> voices;

  static VoiceModel fromJson(const Json& map);
  bool operator==(const VoiceModel&) const = default;
};

// One entry of an agent's IP block list.
struct AgentIpRule {
  QString id;
  QString rule_type;
  QString ip_cidr;
  QString remark;

  static AgentIpRule fromJson(const Json& map);
  bool operator==(const AgentIpRule&) const = default;
};

// One connection of the agent's outside program; one without
// disconnected_at is still open.
struct AgentConnectionLog {
  QString client_type;
  QString client_ip;
  QString ip_location;
  bool geo_changed = false;
  std::optional<QDateTime> connected_at;
  std::optional<QDateTime> disconnected_at;

  static AgentConnectionLog fromJson(const Json& map);
  bool operator==(const AgentConnectionLog&) const = default;
};

// The scopes granted to an agent and those it may be granted; each list keeps
// the server's order and repeats, without empty entries.
struct AgentScopes {
  QStringList scopes;
  QStringList available_scopes;

  static AgentScopes fromJson(const Json& data);
  bool operator==(const AgentScopes&) const = default;
};

// None for a missing value, an empty text or anything that is not an ISO 8601
// date-time; otherwise that moment in local time.
std::optional<QDateTime> parseServerTime(const Json& value);

// Trimmed and lower-cased.
QString normalizeInstallType(const QString& type);

}  // namespace nolu
