#pragma once

#include "DevHttp.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

// The demo media of the development back end: a short video and a voice
// clip, public like object storage download links, and the demo agent's
// answers that carry them.
class DevMediaApi {
 public:
  // "/_dev/media/clip.webm" and "/_dev/media/voice.ogg"; false for other paths.
  static bool handle(const QString& path, const DevResponder& responder);
  // The files (empty when the build could not make them).
  static QByteArray clipWebm();
  static QByteArray voiceOgg();

  // The demo agent's answer to a message asking for "video" or "voice":
  // the text and the message extra.
  struct Reply {
    QString text;
    nlohmann::ordered_json extra;
  };
  static std::optional<Reply> demoReply(const QString& content, const QString& mediaBaseUrl);
};

}  // namespace nolu::dev
