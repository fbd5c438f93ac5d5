/*
 * Builds the JSON payloads for listing a directory and creating a folder on an agent's host, sends
 * them through ImService and turns the replies into entry structs. Both coroutines take the same
 * path: fill the payload, await the RequestOutcome, then return early with its error text or read
 * fields from its value. Nothing is kept between calls, and a failure reaches the caller inside
 * the returned struct.
 */
#include "chat/actions/AgentFileRequests.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"

namespace nolu {
namespace {

QString fileListKind() { return QStringLiteral("agent_file_list"); }
QString fileListSendFailed() { return i18n("chat_agent_file_list_send_failed"); }
QString fileListTimeout() { return i18n("chat_agent_file_list_timeout"); }

// A string is returned without the quotes dump() would put around it, null gives an empty string,
// and other values give their JSON text, so the number 42 becomes "42".
QString jsonAsText(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return {};
  return QString::fromStdString(v.dump());
}

}  // namespace

RemoteFileEntry remoteEntryFromListing(const Json& entry) {
  RemoteFileEntry e;
  // The order is the priority: the first key that yields text becomes the path, and later keys are
  // not read.
  for (const char* key : {"id", "path", "current_path"}) {
    if (auto text = trimmedTextOrNone(jsonField(entry, key))) {
      e.path = *text;
      break;
    }
  }
  e.name = jsonTextOrEmpty(jsonField(entry, "name"));
  // Only the JSON boolean true marks a directory; the string "true" or the number 1 does not.
  e.isDirectory = jsonField(entry, "is_directory") == Json(true);
  const Json& size = jsonField(entry, "size");
  // A null size is skipped without a log line, while 12.5 or "12" is logged and leaves e.size
  // untouched.
  if (size.is_number_integer()) {
    e.size = size.get<qint64>();
  } else if (!size.is_null()) {
    diagnosticLog(QStringLiteral("[file-list-diag] front !! size is not an integer for ") + e.path);
  }
  const Json& modified = jsonField(entry, "modified_at");
  if (modified.is_string()) {
    const QDateTime at = QDateTime::fromString(QString::fromStdString(modified.get<std::string>()), Qt::ISODateWithMs);
    // Text that does not parse as an ISO date leaves modifiedAt as it was, and the entry is still
    // returned.
    if (at.isValid()) e.modifiedAt = at;
  }
  const Json& mime = jsonField(entry, "mime_type");
  if (mime.is_string()) e.mimeType = QString::fromStdString(mime.get<std::string>());
  return e;
}

Json agentFileListPayload(const QString& agentId, const std::optional<QString>& parentId, const QString& sessionId,
                          bool showHidden) {
  Json payload = Json::object();
  payload["agent_id"] = agentId.toStdString();
  payload["session_id"] = sessionId.toStdString();
  payload["show_hidden"] = showHidden;
  // Without a parent the key is left out altogether, not sent as null or empty text.
  if (parentId) payload["parent_id"] = parentId->toStdString();
  return payload;
}

QCoro::Task<RemoteListing> listAgentFiles(ImService& im, QString agentId, std::optional<QString> parentId,
                                          QString sessionId, bool showHidden) {
  Json payload = agentFileListPayload(agentId, parentId, sessionId, showHidden);
  auto request = im.request(fileListKind(), std::move(payload), fileListSendFailed(), fileListTimeout(),
                            ImService::kRequestTimeoutMs);
  const RequestOutcome outcome = co_await std::move(request);
  RemoteListing listing;
  if (!outcome.ok) {
    listing.error = outcome.error;
    co_return listing;
  }
  listing.ok = true;
  const Json& files = jsonField(outcome.value, "files");
  // A successful reply whose "files" is not an array still gives ok, with no entries.
  if (files.is_array()) {
    for (const Json& f : files) listing.entries.append(remoteEntryFromListing(f));
  }
  listing.currentPath = jsonTextOrEmpty(jsonField(outcome.value, "current_path"));
  listing.machineName = jsonTextOrEmpty(jsonField(outcome.value, "machine_name"));
  co_return listing;
}

QCoro::Task<CreatedRemoteFolder> createAgentFolder(ImService& im, QString agentId, QString name,
                                                   std::optional<QString> parent, QString sessionId) {
  Json payload = Json::object();
  payload["agent_id"] = agentId.toStdString();
  payload["session_id"] = sessionId.toStdString();
  payload["name"] = name.toStdString();
  if (parent) payload["parent_id"] = parent->toStdString();
  auto request = im.request(QStringLiteral("agent_create_folder"), std::move(payload),
                            i18n("chat_agent_create_folder_send_failed"), i18n("chat_agent_create_folder_timeout"),
                            ImService::kRequestTimeoutMs);
  const RequestOutcome outcome = co_await std::move(request);
  CreatedRemoteFolder out;
  if (!outcome.ok) {
    out.error = outcome.error;
    co_return out;
  }
  RemoteFileEntry folder;
  // The reply's id serves as the path, and jsonAsText keeps it even when it is a number.
  folder.path = jsonAsText(jsonField(outcome.value, "id"));
  folder.name = jsonAsText(jsonField(outcome.value, "name"));
  folder.isDirectory = true;
  out.folder = folder;
  co_return out;
}

}  // namespace nolu
