/*
 * Serves two built-in media files by path and composes chat replies that point to them. The bytes
 * come from Qt resources and are read once per file; handle turns them into an HTTP response,
 * while demoReply builds links to the same paths on the base URL it is given. The paths in both
 * places have to stay in step, or the replies link to nothing.
 */
#include "DevMediaApi.h"

#include <QFile>

namespace nolu::dev {

namespace {

QByteArray devMediaResource(const QString& name) {
  // A resource that cannot be opened gives empty bytes, which handle answers with 404.
  QFile file(QStringLiteral(":/devmedia/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QByteArray DevMediaApi::clipWebm() {
  // Read at the first call and kept for the life of the process, an empty result included.
  static const QByteArray bytes = devMediaResource(QStringLiteral("clip.webm"));
  return bytes;
}

QByteArray DevMediaApi::voiceOgg() {
  static const QByteArray bytes = devMediaResource(QStringLiteral("voice.ogg"));
  return bytes;
}

bool DevMediaApi::handle(const QString& path, const DevResponder& responder) {
  QByteArray body;
  QByteArray type;
  if (path == u"/_dev/media/clip.webm") {
    body = clipWebm();
    type = QByteArrayLiteral("video/webm");
  } else if (path == u"/_dev/media/voice.ogg") {
    body = voiceOgg();
    type = QByteArrayLiteral("audio/ogg");
  } else {
    // False leaves the responder untouched, so the caller can still answer the request. A known
    // path returns true even when its file is empty, since the 404 has then been sent.
    return false;
  }
  DevHttpResponse response;
  if (body.isEmpty()) {
    response.status = 404;
    response.body = QByteArrayLiteral("not built");
  } else {
    response.headers.append({QByteArrayLiteral("Content-Type"), type});
    response.body = body;
  }
  responder.respond(response);
  return true;
}

std::optional<DevMediaApi::Reply> DevMediaApi::demoReply(const QString& content, const QString& mediaBaseUrl) {
  // Keywords match anywhere in the text and in any case, and the order of the checks decides
  // between several: "Video album" gives the album, "video with audio" the video.
  const QString asked = content.toLower();
  if (asked.contains(QLatin1String("album"))) {
    // A picture and the clip as two attachments: the viewer pages from one
    // to the other.
    nlohmann::ordered_json picture = nlohmann::ordered_json::object();
    picture["media_url"] = (mediaBaseUrl + QStringLiteral("/_dev/media/demo.png")).toStdString();
    picture["attachment_type"] = "image";
    picture["file_name"] = "demo.png";
    picture["content_type"] = "image/png";
    nlohmann::ordered_json clip = nlohmann::ordered_json::object();
    clip["media_url"] = (mediaBaseUrl + QStringLiteral("/_dev/media/clip.webm")).toStdString();
    clip["attachment_type"] = "video";
    clip["file_name"] = "clip.webm";
    clip["content_type"] = "video/webm";
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    extra["attachments"] = nlohmann::ordered_json::array({picture, clip});
    return Reply{QStringLiteral("A picture and a video."), std::move(extra)};
  }
  if (asked.contains(QLatin1String("video"))) {
    // The clip twice, as people and agents send it: in the text (played from
    // the message) and as an attachment (its tile opens the media viewer).
    const QString url = mediaBaseUrl + QStringLiteral("/_dev/media/clip.webm");
    nlohmann::ordered_json attachment = nlohmann::ordered_json::object();
    attachment["media_url"] = url.toStdString();
    attachment["attachment_type"] = "video";
    attachment["file_name"] = "clip.webm";
    attachment["content_type"] = "video/webm";
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    extra["attachments"] = nlohmann::ordered_json::array({attachment});
    // A single arg() call fills both places marked %1, the player's source and the link after it.
    return Reply{QStringLiteral("Here is a short video.\n\n<video src=\"%1\" width=\"320\"></video>\n[clip.webm](<%1>)")
                     .arg(url),
                 std::move(extra)};
  }
  if (asked.contains(QLatin1String("voice")) || asked.contains(QLatin1String("audio"))) {
    const QString url = mediaBaseUrl + QStringLiteral("/_dev/media/voice.ogg");
    // The clip is carried by the text alone; extra stays an empty object, without attachments.
    return Reply{QStringLiteral("A voice note for you.\n\n<audio src=\"%1\" title=\"Voice note\"></audio>").arg(url),
                 nlohmann::ordered_json::object()};
  }
  return std::nullopt;
}

}  // namespace nolu::dev
