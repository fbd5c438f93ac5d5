#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QList>
#include <QString>

namespace nolu {

// A folder of agents that the user defines. Categories nest under a parent;
// the top level's parent id is "0".
struct AgentCategory {
  QString id;
  QString parent_id = QStringLiteral("0");
  QString name;
  qint64 sort_order = 0;
  qint64 created_at = 0;
  qint64 updated_at = 0;

  // The texts as they stand (not trimmed); the three integers must be JSON
  // integers when present, else the whole record fails.
  static Parsed<AgentCategory> fromJson(const Json& map);
  // The six keys in order: the form of the local cache.
  Json toMap() const;

  bool operator==(const AgentCategory&) const = default;
};

// Every item must be an object that reads as a category; none when one does not.
std::optional<QList<AgentCategory>> agentCategoriesFromJson(const Json& items);

}  // namespace nolu
