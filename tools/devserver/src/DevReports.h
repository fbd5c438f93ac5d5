#pragma once

#include "DevObjectStore.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace nolu::dev {

// Reports of users and groups: screenshots go to the object store through
// presigned uploads ("/reports/assets/presign"), and "/reports" files a
// report whose every asset key names a finished upload of the reporter.
class DevReports {
 public:
  using Json = nlohmann::ordered_json;

  explicit DevReports(DevObjectStore& store) : store_(store) {}

  static bool claims(const QString& path) { return path == u"/reports/assets/presign" || path == u"/reports"; }
  DevRestResult route(const QString& path, const Json& body, const QString& userId);

  // ---- for tests ----
  // Every filed report's body as received, with "reporter_id" added.
  const QList<Json>& filed() const { return filed_; }

 private:
  DevObjectStore& store_;
  QList<Json> filed_;
  QHash<QString, QString> assetOwners_;  // asset key -> reporter
};

}  // namespace nolu::dev
