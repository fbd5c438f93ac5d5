// The report routes of the development back end.
#include "DevReports.h"

namespace nolu::dev {
namespace {

// Reads one field so that callers can test just isEmpty(): a missing key, a value of another type
// and a string of spaces all come back as an empty string.
QString reportText(const DevReports::Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return QString();
  return QString::fromStdString(body[key].get<std::string>()).trimmed();
}

DevRestResult reportRefused(int status, qint64 code, const QString& msg) { return {status, code, msg, nullptr}; }

}  // namespace

DevRestResult DevReports::route(const QString& path, const Json& body, const QString& userId) {
  if (!body.is_object()) return reportRefused(400, 10003, QStringLiteral("invalid JSON body"));
  if (path == u"/reports/assets/presign") {
    const QString type = reportText(body, "content_type");
    if (type != u"image/jpeg" && type != u"image/png" && type != u"image/webp")
      return reportRefused(400, 10003, QStringLiteral("screenshots are JPEG, PNG or WebP"));
    DevRestResult r = store_.presign(userId, reportText(body, "filename"), type);
    if (r.code != 0) return r;
    const QString key = QString::fromStdString(r.data["object_key"].get<std::string>());
    // The owner is noted when the URL is issued, before anything is uploaded; filing a report
    // checks it later.
    assetOwners_.insert(key, userId);
    r.data = Json{{"asset_key", key.toStdString()},
                  {"upload_url", r.data["upload_url"]},
                  {"expires_in_seconds", DevObjectStore::kUrlLifetimeMs / 1000}};
    return r;
  }
  const QString type = reportText(body, "target_type");
  if (type != u"user" && type != u"group") return reportRefused(400, 10003, QStringLiteral("unknown target_type"));
  // A group report is refused without target_session_id, a user report without target_user_id.
  if (reportText(body, type == u"group" ? "target_session_id" : "target_user_id").isEmpty())
    return reportRefused(400, 10003, QStringLiteral("the target is missing"));
  if (reportText(body, "reason_code").isEmpty())
    return reportRefused(400, 10003, QStringLiteral("reason_code is required"));
  const Json keys = body.contains("asset_keys") ? body["asset_keys"] : Json();
  if (!keys.is_array() || keys.empty()) return reportRefused(400, 10003, QStringLiteral("asset_keys are required"));
  for (const Json& k : keys) {
    const QString key = k.is_string() ? QString::fromStdString(k.get<std::string>()) : QString();
    // An entry that is not a string becomes an empty key, and a key never issued here has an empty
    // owner, so neither matches the reporter's id. The second test refuses a key that was
    // presigned but has no object in the store yet.
    if (assetOwners_.value(key) != userId || !store_.hasObject(key))
      return reportRefused(400, 10003, QStringLiteral("an asset was not uploaded"));
  }
  Json report = body;
  report["reporter_id"] = userId.toStdString();
  filed_.append(report);
  DevRestResult r;
  // The number is the list's size after the append, so the first report gets "1" and the second
  // "2".
  r.data = Json{{"report_id", QString::number(filed_.size()).toStdString()}, {"status", "pending"}};
  return r;
}

}  // namespace nolu::dev
