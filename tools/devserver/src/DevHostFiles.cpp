/*
 * Answers two agent packets, a folder listing and a folder creation, from one directory on disk,
 * and keeps a list of favourite paths per user over HTTP. Paths in packets go through one check
 * that resolves them to canonical form and refuses what lies outside the root, so the root must be
 * set before either packet can succeed. The HTTP routes identify the user first and then work on
 * that user's JSON array in a shared map. Saving writes this map and the id counter as rows, and
 * restoring reads them back.
 */
#include "DevHostFiles.h"

#include "DevHttp.h"
#include "DevStateJson.h"
#include "ImSocketServer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// The data key is present even when there is nothing to send; it is null then. Invalid UTF-8 is
// replaced in the dump, where the default handler would throw.
QByteArray envelope(qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body = Json::object();
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Nothing is returned for a missing key or a value that is no string, while an empty string counts
// as a value. The key is tested first because a const lookup of a missing key is undefined.
std::optional<QString> textField(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) return std::nullopt;
  return QString::fromStdString(payload[key].get<std::string>());
}

// The id is the absolute path, so a client can send it back as parent_id.
Json entryOf(const QFileInfo& info) {
  Json e = Json::object();
  e["id"] = info.absoluteFilePath().toStdString();
  e["name"] = info.fileName().toStdString();
  e["is_directory"] = info.isDir();
  if (!info.isDir()) e["size"] = info.size();
  e["modified_at"] = info.lastModified().toUTC().toString(Qt::ISODate).toStdString();
  return e;
}

}  // namespace

// The handlers capture this, so the object must outlive the server's use of them.
DevHostFiles::DevHostFiles(ImSocketServer& im, Host host) : host_(std::move(host)) {
  im.setRequestHandler(QStringLiteral("agent_file_list"), [this](const ImRequest& r) { return list(r.payload); });
  im.setRequestHandler(QStringLiteral("agent_create_folder"),
                       [this](const ImRequest& r) { return createFolder(r.payload); });
}

void DevHostFiles::setRoot(const QString& folder) {
  // A folder that does not exist has an empty canonical path and so counts as no root. The prefix
  // test in inside() needs the canonical form.
  root_ = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
}

QString DevHostFiles::inside(const std::optional<QString>& requested) const {
  if (root_.isEmpty()) return {};
  if (!requested || *requested == u"::home" || *requested == u"::root") return root_;
  // A relative path is joined to the root and an absolute one is kept. Canonicalising then
  // resolves ".." and symbolic links, and gives an empty string for a missing target.
  const QString real = QFileInfo(QDir(root_).absoluteFilePath(*requested)).canonicalFilePath();
  // The added slash matters: with the root /srv/share, the path /srv/share2 starts with the same
  // text but is refused.
  if (real.isEmpty() || (real != root_ && !real.startsWith(root_ + u'/'))) return {};
  return real;
}

std::optional<Json> DevHostFiles::list(const Json& payload) const {
  const QString folder = inside(textField(payload, "parent_id"));
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    return Json{{"error", root_.isEmpty() ? "no host folder" : "no such folder"}};
  }
  // Just the JSON value true turns this on; 1 or "true" does not.
  const bool hidden = payload.is_object() && payload.value("show_hidden", Json(false)) == Json(true);
  QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
  if (hidden) filters |= QDir::Hidden;
  Json files = Json::array();
  for (const QFileInfo& info : QDir(folder).entryInfoList(filters, QDir::Name)) files.push_back(entryOf(info));
  return Json{{"files", files}, {"current_path", folder.toStdString()}, {"machine_name", machineName_.toStdString()}};
}

std::optional<Json> DevHostFiles::createFolder(const Json& payload) const {
  const QString parent = inside(textField(payload, "parent_id"));
  const QString name = textField(payload, "name").value_or(QString()).trimmed();
  if (parent.isEmpty()) return Json{{"error", "no such folder"}};
  // The name must be a single path component, since inside() has checked the parent alone and a
  // separator or ".." would lead elsewhere.
  if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\')) {
    return Json{{"error", "bad folder name"}};
  }
  QDir dir(parent);
  if (dir.exists(name)) return Json{{"error", "the folder exists"}};
  if (!dir.mkdir(name)) return Json{{"error", "cannot create the folder"}};
  return Json{{"folder", entryOf(QFileInfo(dir.filePath(name)))}};
}

// False means the path belongs to some other route and nothing was answered; true means the answer
// has been given.
bool DevHostFiles::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  static const QString prefix = QStringLiteral("/users/favorites/paths/");
  if (!path.startsWith(prefix)) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(DevHttpResponse::json(401, envelope(401, QStringLiteral("unauthorized"))));
    return true;
  }
  Json& mine = favorites_[*user];
  // A new user's entry starts as null; as an array it lists as [].
  if (!mine.is_array()) mine = Json::array();
  const QString rest = path.mid(prefix.size());
  if (rest == u"list" && request.method == "GET") {
    responder.respond(DevHttpResponse::json(200, envelope(0, QStringLiteral("ok"), mine)));
    return true;
  }
  if (rest == u"add" && request.method == "POST") {
    // Parsing does not throw: a malformed body becomes a discarded value, which textField() treats
    // as having no fields, so the answer is 400.
    const Json body =
        Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    const QString favPath = textField(body, "path").value_or(QString());
    if (favPath.trimmed().isEmpty()) {
      responder.respond(DevHttpResponse::json(400, envelope(400, QStringLiteral("path required"))));
      return true;
    }
    const QString machine = textField(body, "machine_name").value_or(QString());
    for (const Json& f : mine) {
      // Path and machine together identify a favourite, so the same path on two machines makes two
      // entries.
      if (f.value("path", "") == favPath.toStdString() && f.value("machine_name", "") == machine.toStdString()) {
        responder.respond(DevHttpResponse::json(409, envelope(409, QStringLiteral("already a favourite"))));
        return true;
      }
    }
    Json f = Json::object();
    f["id"] = nextFavorite_++;
    f["path"] = favPath.toStdString();
    f["name"] = textField(body, "name").value_or(QString()).toStdString();
    f["is_directory"] = body.is_object() && body.value("is_directory", Json(false)) == Json(true);
    f["machine_name"] = machine.toStdString();
    f["created_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    mine.push_back(f);
    responder.respond(DevHttpResponse::json(200, envelope(0, QStringLiteral("ok"), f)));
    return true;
  }
  if (request.method == "DELETE" && !rest.isEmpty() && !rest.contains(u'/')) {
    for (auto it = mine.begin(); it != mine.end(); ++it) {
      // The id is compared as text: 7 dumps as "7", so "07" matches nothing.
      if (QString::fromStdString((*it)["id"].dump()) == rest) {
        mine.erase(it);
        responder.respond(DevHttpResponse::json(200, envelope(0, QStringLiteral("ok"))));
        return true;
      }
    }
    responder.respond(DevHttpResponse::json(404, envelope(404, QStringLiteral("no such favourite"))));
    return true;
  }
  responder.respond(DevHttpResponse::json(404, envelope(404, QStringLiteral("not found"))));
  return true;
}

void DevHostFiles::saveState(DevStateRows& rows) const {
  for (const auto& [user, list] : favorites_) rows[QStringLiteral("favorites/") + user] = list;
  rows[QStringLiteral("main")] = Json{{"next_favorite", nextFavorite_}};
}

void DevHostFiles::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"favorites/") && value.is_array()) {
      // Ten is the length of "favorites/", so "favorites/ann" gives "ann".
      favorites_[key.mid(10)] = value;
    } else if (key == u"main") {
      // The counter does not go down: at 5, a row saying 3 leaves it at 5, so ids already given
      // out are not reused.
      nextFavorite_ = qMax(nextFavorite_, jsInt(value, "next_favorite", nextFavorite_));
    }
  }
}

}  // namespace nolu::dev
