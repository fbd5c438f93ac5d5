/*
 * Converts categories between JSON and records, with the same six keys in both directions. Texts
 * are read leniently and integers strictly, and agentCategoriesFromJson passes a failed record on
 * as a failed list, so its caller gets all the items or none.
 */
#include "agents/records/AgentCategory.h"

#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"

namespace nolu {

Parsed<AgentCategory> AgentCategory::fromJson(const Json& map) {
  if (!map.is_object()) return FormatError{QStringLiteral("AgentCategory expects a map")};
  AgentCategory c;
  c.id = jsonTextOrEmpty(jsonField(map, "id"));
  const Json& parent = jsonField(map, "parent_id");
  // A missing or null parent keeps the default "0", which puts the category at the top level.
  if (!parent.is_null()) c.parent_id = jsonTextForm(parent);
  c.name = jsonTextOrEmpty(jsonField(map, "name"));
  for (auto [key, target] : {std::pair{"sort_order", &c.sort_order}, std::pair{"created_at", &c.created_at},
                             std::pair{"updated_at", &c.updated_at}}) {
    const Json& v = jsonField(map, key);
    if (v.is_null()) continue;
    // A missing or null number has been skipped above and stays 0. A value such as 1.5 or "3"
    // fails the whole record, and the error names the key.
    if (!v.is_number_integer())
      return FormatError{
          QStringLiteral("AgentCategory.%1 expects int, got %2").arg(QLatin1String(key), jsonTypeName(v))};
    *target = toIntOrNull(v).value_or(0);
  }
  return c;
}

Json AgentCategory::toMap() const {
  Json m = Json::object();
  m["id"] = id.toStdString();
  m["parent_id"] = parent_id.toStdString();
  m["name"] = name.toStdString();
  m["sort_order"] = sort_order;
  m["created_at"] = created_at;
  m["updated_at"] = updated_at;
  return m;
}

std::optional<QList<AgentCategory>> agentCategoriesFromJson(const Json& items) {
  QList<AgentCategory> out;
  // Something other than an array gives an empty list, not a failure; only an unreadable item
  // gives none.
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    Parsed<AgentCategory> c = AgentCategory::fromJson(item);
    if (!c) return std::nullopt;
    out.append(std::move(c).value());
  }
  return out;
}

}  // namespace nolu
