#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <string>

namespace nolu::dev {

// The string under `key` of a JSON object; empty for anything else.
inline QString textOf(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace nolu::dev
