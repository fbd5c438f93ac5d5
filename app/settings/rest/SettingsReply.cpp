/*
 * Judges replies from the settings endpoints and words their failures. isAcceptedReply decides,
 * and replyFailureMessage gives the reason once it has said no.
 */
#include "settings/rest/SettingsReply.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

bool hasZeroCode(const Json& body) {
  const Json& code = jsonField(body, "code");
  // The type is tested before the value is read, so a text "0" or a 0.0 is refused without a
  // conversion.
  return (code.is_number_integer() || code.is_number_unsigned()) && code.get<qint64>() == 0;
}

bool isAcceptedReply(const HttpResult& result) {
  if (!result.ok()) return false;
  const HttpResponse& response = result.response();
  return response.statusCode == 200 && response.data.is_object() && hasZeroCode(response.data);
}

const Json& replyBody(const HttpResult& result) {
  // Static, so the returned reference stays valid when there is no reply. Otherwise it refers to
  // the reply's data, so keep the result alive while using it.
  static const Json kNull;
  const HttpResponse* reply = result.reply();
  return reply ? reply->data : kNull;
}

QString replyFailureMessage(const HttpResult& result) {
  const Json& body = replyBody(result);
  if (body.is_object() && body.contains("msg")) {
    const QString msg = jsonTextOrEmpty(body["msg"]);
    if (!msg.isEmpty()) return msg;
  }
  if (!result.ok() && !body.is_object() && !result.error().message.isEmpty()) return result.error().message;
  return i18n("common_unknown_error");
}

}  // namespace nolu
