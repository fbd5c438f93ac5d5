/*
 * Builds an AgentModel from one JSON map, mixing lenient and strict readers. The strict ones
 * return a FormatError that names the key when a value has the wrong type; a null never fails and
 * gives the field's fallback. fromJson fills a local record block by block and returns at the
 * first error, so the caller gets a whole record or an error, never a half-filled one.
 */
#include "sessions/records/AgentModel.h"

#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "core/text/OutsideText.h"

#include <cmath>
#include <limits>

namespace nolu {
namespace {

// All three texts go into one arg() call, which fills the markers in a single pass; a percent sign
// inside an argument is therefore not taken for a marker.
FormatError typeFailure(const char* key, const char* expected, const Json& value) {
  return FormatError{QStringLiteral("AgentModel.%1 expects %2, got %3")
                         .arg(QLatin1String(key), QLatin1String(expected), jsonTypeName(value))};
}

// Strict text: null gives the fallback, a text itself (untrimmed), anything else fails.
Parsed<QString> strictText(const Json& map, const char* key) {
  const Json& v = jsonField(map, key);
  // The fallback is the empty text, so a null field and an empty one look the same afterwards.
  if (v.is_null()) return QString();
  if (!v.is_string()) return typeFailure(key, "String", v);
  return QString::fromStdString(v.get_ref<const std::string&>());
}

// Strict integer: null gives the fallback; reals are not integers here.
Parsed<qint64> strictInt(const Json& map, const char* key, qint64 fallback) {
  const Json& v = jsonField(map, key);
  if (v.is_null()) return fallback;
  // A whole number written as 3.0 is held as a real by the JSON library and fails here, although
  // its value is integral.
  if (!v.is_number_integer()) return typeFailure(key, "int", v);
  // An integer that toIntOrNull cannot deliver as qint64 gives the fallback, not an error.
  return toIntOrNull(v).value_or(fallback);
}

// Strict number, truncated toward zero.
Parsed<qint64> strictNumber(const Json& map, const char* key) {
  const Json& v = jsonField(map, key);
  if (v.is_null()) return qint64(0);
  if (v.is_number_integer()) return toIntOrNull(v).value_or(0);
  if (!v.is_number_float()) return typeFailure(key, "num", v);
  const double d = std::trunc(v.get<double>());
  // Casting a double outside the qint64 range is undefined, so large values are clamped: 1e19
  // gives the maximum, -1e19 the minimum. The bound sits slightly below 2^63, and the negated test
  // also catches NaN.
  if (!(std::abs(d) < 9.2e18)) return d < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
  return qint64(d);
}

QString textForm(const Json& map, const char* key, const QString& fallback = {}) {
  const Json& v = jsonField(map, key);
  return v.is_null() ? fallback : jsonTextForm(v);
}

// Compares with the JSON value true itself, so 1 and the text "true" both read as false and no
// type can fail.
bool strictTrue(const Json& map, const char* key) { return jsonField(map, key) == Json(true); }

}  // namespace

// The order of the blocks decides which error is reported when several fields are malformed:
// strict texts, strict integers, updated_at, voice limits, then the host ports.
Parsed<AgentModel> AgentModel::fromJson(const Json& map) {
  AgentModel a;
  a.id = trimmedText(jsonField(map, "id"));
  a.introduction = trimmedText(jsonField(map, "introduction"));
  a.owner_id = trimmedText(jsonField(map, "owner_id"));
  a.agent_client_type = trimmedText(jsonField(map, "agent_client_type"));
  a.category_id = trimmedText(jsonField(map, "category_id"));

  // Each row ties a key to the member it fills. A new strict text field needs only a row here, and
  // its key then appears in the error text by itself.
  const std::pair<const char*, QString*> strictTexts[] = {
      {"agent_name", &a.agent_name},
      {"model_provider", &a.model_provider},
      {"system_prompt", &a.system_prompt},
      {"local_endpoint", &a.local_endpoint},
      {"local_model_name", &a.local_model_name},
      {"context_file", &a.context_file},
      {"api_endpoint", &a.api_endpoint},
      {"api_key", &a.api_key},
      {"api_key_hint", &a.api_key_hint},
      {"session_id", &a.session_id},
  };
  for (const auto& [key, target] : strictTexts) {
    auto parsed = strictText(map, key);
    if (!parsed) return parsed.formatError();
    *target = *parsed;
  }
  a.agent_name = cleanOutsideText(a.agent_name);

  struct IntField {
    const char* key;
    qint64 fallback;
    qint64* target;
  };
  // A null key writes the fallback over the member, so these numbers have to match the defaults
  // declared in AgentModel (1, 0, 1, 0).
  const IntField strictInts[] = {
      {"provider_type", 1, &a.provider_type},
      {"sort_order", 0, &a.sort_order},
      {"status", 1, &a.status},
      {"created_at", 0, &a.created_at},
  };
  for (const IntField& f : strictInts) {
    auto parsed = strictInt(map, f.key, f.fallback);
    if (!parsed) return parsed.formatError();
    *f.target = *parsed;
  }
  // Not kept, but a reply with a malformed one is malformed.
  if (auto updated = strictInt(map, "updated_at", 0); !updated) return updated.formatError();

  // These limits accept reals: 60.7 is stored as 60, whereas a provider_type of 1.0 above would
  // fail the record.
  for (auto [key, target] : {std::pair{"voice_max_call_seconds", &a.voice_max_call_seconds},
                             std::pair{"voice_daily_call_limit", &a.voice_daily_call_limit}}) {
    auto parsed = strictNumber(map, key);
    if (!parsed) return parsed.formatError();
    *target = *parsed;
  }

  // The profile's avatar wins whenever it is present, even when blank.
  const Json& profileAvatar = jsonField(jsonField(map, "profile"), "avatar_url");
  // Without a profile map both lookups give null, which selects the top-level avatar_url.
  a.profile.avatar_url = trimmedText(profileAvatar.is_null() ? jsonField(map, "avatar_url") : profileAvatar);

  a.online = strictTrue(map, "online");
  a.is_main = strictTrue(map, "is_main");
  a.voice_allow_visitor = strictTrue(map, "voice_allow_visitor");

  a.media_capability = textForm(map, "media_capability", QStringLiteral("text"));
  a.voice_provider = textForm(map, "voice_provider");
  a.voice_model = textForm(map, "voice_model");
  a.voice_endpoint = textForm(map, "voice_endpoint");
  a.voice_id = textForm(map, "voice_id");
  a.voice_api_key_hint = textForm(map, "voice_api_key_hint");
  // Anything but a map leaves the welcome texts empty without failing. The test also keeps arrays
  // out, whose items() would deliver indexes as locales.
  if (const Json& welcome = jsonField(map, "voice_welcome_i18n"); welcome.is_object()) {
    for (const auto& [locale, text] : welcome.items())
      a.voice_welcome_i18n.insert(QString::fromStdString(locale), jsonTextForm(text));
  }

  const Json& hostMeta = jsonField(jsonField(map, "config"), "host_meta");
  // Without a host_meta map the host fields keep their defaults. Once the map is there, a port of
  // the wrong type fails the whole agent.
  if (hostMeta.is_object()) {
    a.host_name = trimmedText(jsonField(hostMeta, "hostname"));
    a.tailnet_ip = trimmedText(jsonField(hostMeta, "tailnet_ip"));
    for (auto [key, target] : {std::pair{"file_server_port", &a.file_server_port},
                               std::pair{"file_server_https_port", &a.file_server_https_port}}) {
      auto parsed = strictNumber(hostMeta, key);
      if (!parsed) return parsed.formatError();
      *target = *parsed;
    }
  }
  return a;
}

}  // namespace nolu
