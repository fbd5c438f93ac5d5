/*
 * Reads server JSON into plain records without ever reporting a bad record: a field that is
 * missing keeps an empty text, list or time, or the record's default. The helpers at the top hold
 * the reading rules, and the fromJson functions only pair keys with fields. Nested lists go
 * through catalogueObjects, which calls the element type's own fromJson, so a guide or preset is
 * read the same way wherever it occurs.
 */
#include "agents/records/AgentCatalogue.h"

#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

QString catalogueText(const Json& map, const char* key) { return trimmedText(jsonField(map, key)); }

QString catalogueRawText(const Json& map, const char* key) { return jsonTextOrEmpty(jsonField(map, key)); }

// T needs a static fromJson that returns a T itself, not a Parsed<T>. A missing key or a value
// that is no array gives an empty list, and items that are not objects are dropped: [1, {}] gives
// one record with its defaults.
template <class T>
QList<T> catalogueObjects(const Json& map, const char* key) {
  QList<T> out;
  const Json& list = jsonField(map, key);
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (item.is_object()) out.append(T::fromJson(item));
  }
  return out;
}

QStringList catalogueScopeList(const Json& data, const char* key) {
  QStringList out;
  const Json& list = jsonField(data, key);
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    const QString text = trimmedText(item);
    // The test comes after trimming, so [" a ", " ", "a"] gives "a" twice and no blank entry.
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

}  // namespace

AgentInstallGuide AgentInstallGuide::fromJson(const Json& map) {
  AgentInstallGuide g;
  g.type = catalogueText(map, "type");
  g.label = catalogueText(map, "label");
  g.intro = catalogueText(map, "intro");
  const QString mode = catalogueText(map, "content_mode");
  // Only a missing or null mode keeps the default "text"; an empty string is stored as empty.
  // isLinkGuide compares exactly, so "Link" does not make a link guide.
  if (!jsonField(map, "content_mode").is_null()) g.content_mode = mode;
  // The two templates are read raw because trimming would remove line breaks and indentation at
  // their ends.
  g.content_template = catalogueRawText(map, "content_template");
  g.link_label = catalogueText(map, "link_label");
  g.link_url = catalogueText(map, "link_url");
  g.copy_template = catalogueRawText(map, "copy_template");
  return g;
}

AgentInstallGuides AgentInstallGuides::fromJson(const Json& map) {
  AgentInstallGuides g;
  g.default_type = catalogueText(map, "default_type");
  g.list = catalogueObjects<AgentInstallGuide>(map, "list");
  return g;
}

VoicePreset VoicePreset::fromJson(const Json& map) { return {catalogueText(map, "id"), catalogueText(map, "label")}; }

VoiceModel VoiceModel::fromJson(const Json& map) {
  VoiceModel m;
  m.id = catalogueText(map, "id");
  m.label = catalogueText(map, "label");
  m.provider = catalogueText(map, "provider");
  m.model = catalogueText(map, "model");
  m.endpoint = catalogueText(map, "endpoint");
  m.voices = catalogueObjects<VoicePreset>(map, "voices");
  return m;
}

AgentIpRule AgentIpRule::fromJson(const Json& map) {
  // The values fill the fields by position and all four are QString, so a swapped pair would still
  // compile. Keep this order equal to the declaration's.
  return {catalogueText(map, "id"), catalogueText(map, "rule_type"), catalogueText(map, "ip_cidr"),
          catalogueText(map, "remark")};
}

AgentConnectionLog AgentConnectionLog::fromJson(const Json& map) {
  AgentConnectionLog l;
  l.client_type = catalogueText(map, "client_type");
  l.client_ip = catalogueText(map, "client_ip");
  l.ip_location = catalogueText(map, "ip_location");
  l.geo_changed = jsonField(map, "geo_changed") == Json(true);
  l.connected_at = parseServerTime(jsonField(map, "connected_at"));
  l.disconnected_at = parseServerTime(jsonField(map, "disconnected_at"));
  return l;
}

AgentScopes AgentScopes::fromJson(const Json& data) {
  AgentScopes s;
  // A reply that is no object looks the same to the caller as an agent without scopes.
  if (!data.is_object()) return s;
  s.scopes = catalogueScopeList(data, "scopes");
  s.available_scopes = catalogueScopeList(data, "available_scopes");
  return s;
}

std::optional<QDateTime> parseServerTime(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const QString text = trimmedText(value);
  if (text.isEmpty()) return std::nullopt;
  // The form with milliseconds is tried first, then the plain one. A text with an offset is
  // converted at the end: 12:00:00Z becomes 14:00 on a machine at UTC+2. One without an offset is
  // taken as local time already and stays as it is.
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
  if (!t.isValid()) return std::nullopt;
  return t.toLocalTime();
}

// The records keep the type's case as sent, so both sides of a comparison have to pass through
// here: "CLI" and " cli " then match.
QString normalizeInstallType(const QString& type) { return type.trimmed().toLower(); }

}  // namespace nolu
