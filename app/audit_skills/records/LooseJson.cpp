/*
 * Reads loosely typed JSON by checking a value's type before converting it, giving none or an
 * empty container where it does not fit.
 */
#include "audit_skills/records/LooseJson.h"

#include "core/json/JsonReaders.h"

#include <cmath>
#include <limits>

namespace nolu {

std::optional<qint64> tryParseIntLoose(const Json& value) {
  if (value.is_number_integer()) {
    // A larger unsigned number would turn negative in a qint64.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // Tested before the cast, which is undefined out of range; the limit lies just below 2^63.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return qint64(d);
  }
  if (value.is_null() || value.is_boolean() || value.is_array() || value.is_object()) return std::nullopt;
  const QString text = jsonTextForm(value);
  bool ok = false;
  const qint64 n = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return n;
}

// Other items are dropped, so positions may differ from the source list.
std::vector<Json> jsonMapList(const Json& value) {
  std::vector<Json> out;
  if (!value.is_array()) return out;
  for (const Json& item : value)
    if (item.is_object()) out.push_back(item);
  return out;
}

Json jsonMapOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

std::optional<QString> looseText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const QString text = jsonTextForm(value).trimmed();
  if (text.isEmpty() || text == QLatin1String("null")) return std::nullopt;
  return text;
}

}  // namespace nolu
