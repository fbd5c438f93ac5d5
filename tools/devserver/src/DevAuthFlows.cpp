/*
 * Answers the sign-in requests: captchas, emailed and texted codes, phone login, QR login and
 * password changes. The steps are linked by shared state: a captcha may be needed before a code is
 * issued, and a code is stored by scene and target until a matching request uses it up. A QR
 * session moves from creation through scan and confirmation to exchange, each step checking the
 * status the last one left. Accounts, passwords and sessions belong to the Host passed in.
 * handle() returns true once it has responded and false when the request is left to the caller.
 */
#include "DevAuthFlows.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Gives every answer the same envelope of code, message and data, with data null unless passed.
// Invalid UTF-8 in a string is replaced while writing; the default would be an exception.
DevHttpResponse reply(int status, qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return DevHttpResponse::json(status,
                               QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
}
DevHttpResponse ok(const Json& data = nullptr) { return reply(200, 0, QStringLiteral("ok"), data); }

// An empty body counts as an empty object, while malformed JSON or another type becomes null. No
// exception is thrown, and text() reads nothing from a null, so callers go straight to their field
// checks.
Json bodyOf(const DevHttpRequest& request) {
  if (request.body.isEmpty()) return Json::object();
  Json parsed = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
  return parsed.is_object() ? parsed : Json();
}

// A missing field, a wrong type and a blank string all give an empty text, so one isEmpty() check
// covers them.
QString text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

// Built as text so that leading zeros survive: `0042` is a possible answer.
QString randomDigits(int n) {
  QString out;
  for (int i = 0; i < n; ++i) out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
  return out;
}

QString randomToken() {
  // 24 bytes become 32 characters, in the URL alphabet so that the token can stand in the query of
  // the QR link without escaping.
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const DevHttpResponse kCaptchaRequired = reply(400, 10010, QStringLiteral("captcha required"));
const DevHttpResponse kRateLimited = reply(429, 10029, QStringLiteral("too many requests, try again later"));
const DevHttpResponse kBadCode = reply(400, 10005, QStringLiteral("invalid or expired code"));
const DevHttpResponse kUnauthorized = reply(401, 401, QStringLiteral("unauthorized"));

// 3 × 5 glyphs of the digits, one row per 3 bits.
constexpr int kGlyphs[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

}  // namespace

DevAuthFlows::DevAuthFlows(Host host) : host_(std::move(host)) {}

// Each digit is 15 pixels wide and the next starts 24 further on, at 12, 36, 60 and 84, so four
// digits end before the width of 120. A fifth would start at 108 and run over the edge. Characters
// that are not digits are skipped and take no room.
QImage DevAuthFlows::captchaImage(const QString& digits) {
  const int scale = 5;
  QImage image(120, 44, QImage::Format_RGB32);
  image.fill(QColor(0xF3, 0xF0, 0xE8));
  int x0 = 12;
  for (const QChar c : digits) {
    const int d = c.digitValue();
    if (d < 0) continue;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // The highest of the three bits is the left column: a row value of 5 fills columns 0 and
        // 2.
        if (!(kGlyphs[d][row] & (4 >> col))) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) image.setPixel(x0 + col * scale + dx, 9 + row * scale + dy, 0xFF2B3A67);
        }
      }
    }
    x0 += 4 * scale + 4;
  }
  return image;
}

// Builds the same key as issueCode and takeCode, with the target trimmed and in lower case. The
// result is empty when no code is waiting.
QString DevAuthFlows::lastCode(const QString& scene, const QString& target) const {
  return codes_.value(scene + u'|' + target.trimmed().toLower()).code;
}

// The map leads from phone to user, so this searches it by value and returns the first match.
QString DevAuthFlows::phoneOf(const QString& userId) const {
  for (auto it = phoneUsers_.begin(); it != phoneUsers_.end(); ++it) {
    if (it.value() == userId) return it.key();
  }
  return {};
}

// Null for an unknown id. The pointer leads into qr_, so use it before sessions are added or
// removed.
DevAuthFlows::QrSession* DevAuthFlows::qrSession(const QString& id) {
  const auto it = qr_.find(id);
  return it == qr_.end() ? nullptr : &*it;
}

// Stands in for the scan and the confirmation together, so a session that nobody has scanned is
// accepted too. The expiry is not looked at here; the exchange does that.
bool DevAuthFlows::confirmQrSession(const QString& id, const QString& userId) {
  QrSession* s = qrSession(id);
  if (!s || (s->status != u"pending_scan" && s->status != u"scanned")) return false;
  s->scannerUserId = userId;
  s->status = QStringLiteral("confirmed");
  return true;
}

// Only the time is changed. The next status request turns that into `expired`, and scan and
// exchange refuse it at once.
void DevAuthFlows::expireQrSession(const QString& id) {
  if (QrSession* s = qrSession(id)) s->expiresAtMs = 0;
}

bool DevAuthFlows::checkCaptcha(const QString& id, const QString& value) {
  // A captcha answers once, right or wrong.
  const auto it = captchas_.find(id);
  if (id.isEmpty() || it == captchas_.end()) return false;
  // Compared before the erase, which makes the iterator invalid.
  const bool right = it.value() == value.trimmed();
  captchas_.erase(it);
  return right;
}

// Returns the refusal to send, or nothing when a new six-digit code was stored. The new code
// replaces the old one for that scene and target. The wait applies only while an entry exists, so
// after a code has been used the next can be requested at once.
std::optional<DevHttpResponse> DevAuthFlows::issueCode(const QString& scene, const QString& target) {
  const QString key = scene + u'|' + target.trimmed().toLower();
  const auto it = codes_.constFind(key);
  if (it != codes_.constEnd() && now() - it->sentAtMs < kCodeResendMs) return kRateLimited;
  codes_.insert(key, SentCode{randomDigits(6), now()});
  return std::nullopt;
}

// A match removes the code, so it works once. The scene is part of the key: a code issued for
// `login` does not match for `bind`.
bool DevAuthFlows::takeCode(const QString& scene, const QString& target, const QString& code) {
  const QString key = scene + u'|' + target.trimmed().toLower();
  const auto it = codes_.find(key);
  if (code.isEmpty() || it == codes_.end() || it->code != code.trimmed()) return false;
  codes_.erase(it);
  return true;
}

DevHttpResponse DevAuthFlows::sendEmailCode(const DevHttpRequest& request) {
  const Json body = bodyOf(request);
  const QString email = text(body, "email");
  const QString scene = text(body, "scene");
  if (email.isEmpty() || !email.contains(u'@')) return reply(400, 10003, QStringLiteral("invalid email"));
  if (scene == u"register") {
    if (host_.findUser(email)) return reply(409, 10004, QStringLiteral("account already exists"));
  } else if (scene == u"reset") {
    // The captcha is tested before the address is looked up, so a wrong one gives the same answer
    // whether or not the account exists.
    if (!checkCaptcha(text(body, "captcha_id"), text(body, "captcha_value"))) {
      return reply(400, 10012, QStringLiteral("captcha incorrect"));
    }
    // The same answer for unknown addresses, so the reply tells nobody which
    // addresses have accounts.
    if (!host_.findUser(email)) return ok();
  } else {
    return reply(400, 10003, QStringLiteral("unknown scene"));
  }
  if (auto refused = issueCode(scene, email)) return *refused;
  return ok();
}

DevHttpResponse DevAuthFlows::sendSms(const DevHttpRequest& request) {
  const Json body = bodyOf(request);
  const QString phone = text(body, "phone_e164");
  const QString scene = text(body, "scene");
  static const QRegularExpression e164(QStringLiteral("^\\+[0-9]{7,15}$"));
  if (!e164.match(phone).hasMatch()) return reply(400, 10003, QStringLiteral("invalid phone number"));
  if (scene != u"login" && scene != u"bind") return reply(400, 10003, QStringLiteral("unknown scene"));
  // Binding a number stays possible while phone login is off.
  if (scene == u"login" && !phoneLoginEnabled_) return reply(403, 10013, QStringLiteral("phone login is off"));
  if (smsCaptchaRequired_) {
    const QString id = text(body, "captcha_id");
    // No id and a wrong answer get different codes, 10010 and 10012, so a client can tell when it
    // has to show a captcha first.
    if (id.isEmpty()) return kCaptchaRequired;
    if (!checkCaptcha(id, text(body, "captcha_value"))) return reply(400, 10012, QStringLiteral("captcha incorrect"));
  }
  if (auto refused = issueCode(scene, phone)) return *refused;
  return ok();
}

// Each branch responds exactly once before it returns true. False means that nothing was sent; for
// a registration the code may have been used up already.
bool DevAuthFlows::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  const bool post = request.method == "POST";
  if (path == u"/auth/captcha") {
    // Captchas and QR sessions share this counter, so the numbers within one kind can have gaps.
    const QString id = QStringLiteral("cap_%1").arg(nextId_++);
    const QString answer = randomDigits(4);
    captchas_.insert(id, answer);
    lastCaptchaId_ = id;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    captchaImage(answer).save(&buffer, "PNG");
    Json data;
    data["captcha_id"] = id.toStdString();
    data["b64s"] = ("data:image/png;base64," + png.toBase64()).toStdString();
    responder.respond(ok(data));
    return true;
  }
  if (path == u"/auth/send-code" && post) {
    responder.respond(sendEmailCode(request));
    return true;
  }
  if (path == u"/auth/register" && post) {
    const Json body = bodyOf(request);
    if (!body.is_object() || !body.contains("email_code")) return false;  // the plain route
    if (!takeCode(QStringLiteral("register"), text(body, "email"), text(body, "email_code"))) {
      responder.respond(kBadCode);
      return true;
    }
    return false;  // the plain route creates the account and signs in
  }
  if (path == u"/auth/reset-password" && post) {
    const Json body = bodyOf(request);
    const QString email = text(body, "email");
    const QString password = text(body, "new_password");
    // Tested before the code is taken, so a request without a password does not use it up.
    if (password.isEmpty()) {
      responder.respond(reply(400, 10003, QStringLiteral("new password required")));
      return true;
    }
    const std::optional<QString> user = host_.findUser(email);
    // The user is tested first, and an unknown address gets the same answer as a wrong code.
    if (!user || !takeCode(QStringLiteral("reset"), email, text(body, "email_code"))) {
      responder.respond(kBadCode);
      return true;
    }
    host_.setPassword(*user, password);
    responder.respond(ok());
    return true;
  }
  if (path == u"/auth/sms/send" && post) {
    responder.respond(sendSms(request));
    return true;
  }
  if (path == u"/auth/phone/login-code" && post) {
    const Json body = bodyOf(request);
    const QString phone = text(body, "phone_e164");
    if (!takeCode(QStringLiteral("login"), phone, text(body, "code"))) {
      responder.respond(kBadCode);
      return true;
    }
    QString userId = phoneUsers_.value(phone);
    if (userId.isEmpty()) {
      // The first login with a number creates its account, named `p` and the digits without the
      // plus: `+10000000` gives `p10000000`. The entry in phoneUsers_ makes later logins find the
      // same user.
      userId = host_.createUser(QStringLiteral("p") + phone.mid(1), QString(), randomToken());
      phoneUsers_.insert(phone, userId);
    }
    // issueSession returns JSON as text. It is parsed so that the data holds an object and not a
    // quoted string; text that is not valid JSON would throw here.
    responder.respond(ok(Json::parse(host_.issueSession(userId).toStdString())));
    return true;
  }
  if (path == u"/auth/qr/create" && post) {
    QrSession s;
    s.id = QStringLiteral("qr_%1").arg(nextId_++);
    // The two tokens separate the roles. The scan token is in the QR link for whoever reads it,
    // while the poll token goes only to the client that created the session and is needed to ask
    // for the status and to exchange.
    s.pollToken = randomToken();
    s.scanToken = randomToken();
    s.deviceLabel = text(bodyOf(request), "device_label");
    s.expiresAtMs = now() + kQrLifetimeSec * 1000;
    qr_.insert(s.id, s);
    lastQrSessionId_ = s.id;
    QString link = QStringLiteral("nolu://auth/qr-login?sid=%1&qt=%2").arg(s.id, s.scanToken);
    if (!region_.isEmpty()) link += QStringLiteral("&rg=") + region_;
    Json data;
    data["qr_session_id"] = s.id.toStdString();
    data["qr_text"] = link.toStdString();
    data["poll_token"] = s.pollToken.toStdString();
    data["expires_in"] = kQrLifetimeSec;
    data["poll_interval_ms"] = 1000;
    responder.respond(ok(data));
    return true;
  }
  if (path == u"/auth/qr/status") {
    QrSession* s = qrSession(request.queryValue(QStringLiteral("session_id")));
    if (!s || s->pollToken != request.queryValue(QStringLiteral("poll_token"))) {
      responder.respond(reply(404, 10004, QStringLiteral("unknown QR session")));
      return true;
    }
    // Whole seconds, rounded down, so with 999 ms left this is 0 and the session is marked as
    // expired. That mark is stored, and a later exchange fails on it. `consumed` is the one status
    // that is kept.
    const qint64 left = std::max<qint64>(0, (s->expiresAtMs - now()) / 1000);
    if (left == 0 && s->status != u"consumed") s->status = QStringLiteral("expired");
    Json data;
    data["status"] = s->status.toStdString();
    data["expires_in"] = left;
    // The client that shows the code learns who scanned it from here on, before the confirmation.
    if (!s->scannerUserId.isEmpty()) {
      Json scanner;
      scanner["user_id"] = s->scannerUserId.toStdString();
      scanner["nickname"] = host_.nicknameOf(s->scannerUserId).toStdString();
      scanner["avatar_url"] = nullptr;
      data["scanner_user"] = scanner;
    }
    responder.respond(ok(data));
    return true;
  }
  if (path == u"/auth/qr/exchange" && post) {
    const Json body = bodyOf(request);
    QrSession* s = qrSession(text(body, "qr_session_id"));
    if (!s || s->pollToken != text(body, "poll_token")) {
      responder.respond(reply(404, 10004, QStringLiteral("unknown QR session")));
      return true;
    }
    // The time is checked again because the status becomes `expired` only when somebody asks for
    // it.
    if (s->status != u"confirmed" || s->expiresAtMs <= now()) {
      responder.respond(reply(409, 10007, QStringLiteral("QR session is not confirmed")));
      return true;
    }
    // Set before the session is issued, so a second exchange with the same tokens gets 409.
    s->status = QStringLiteral("consumed");
    responder.respond(ok(Json::parse(host_.issueSession(s->scannerUserId).toStdString())));
    return true;
  }

  // Below: the signed-in user's requests.
  const bool signedIn = path == u"/auth/qr/scan" || path == u"/auth/qr/confirm" || path == u"/users/bind-phone" ||
                        path == u"/users/password" || path == u"/users/password/email-code";
  // Other paths leave before the authorization check. A path added to this list needs its own
  // branch below, since whatever reaches the end is handled as a password change.
  if (!signedIn) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(kUnauthorized);
    return true;
  }
  const Json body = bodyOf(request);
  if (path == u"/auth/qr/scan") {
    const QUrl url(text(body, "raw_payload"));
    const QUrlQuery query(url);
    QrSession* s = qrSession(query.queryItemValue(QStringLiteral("sid")));
    // A session already scanned may be scanned again. The later user then replaces the earlier
    // one, and only that user can confirm.
    if (!s || s->scanToken != query.queryItemValue(QStringLiteral("qt")) || s->expiresAtMs <= now() ||
        (s->status != u"pending_scan" && s->status != u"scanned")) {
      responder.respond(reply(400, 10004, QStringLiteral("invalid or expired QR code")));
      return true;
    }
    const QString rg = query.queryItemValue(QStringLiteral("rg")).toLower();
    // Compared only when both sides name a region. A mismatch leaves the session as it was, so it
    // can still be scanned.
    if (!region_.isEmpty() && !rg.isEmpty() && rg != region_) {
      responder.respond(reply(400, 10011, QStringLiteral("QR code of another region")));
      return true;
    }
    s->status = QStringLiteral("scanned");
    s->scannerUserId = *user;
    Json device;
    device["label"] = s->deviceLabel.toStdString();
    device["ip"] =
        request.header("x-forwarded-for").isEmpty() ? "127.0.0.1" : request.header("x-forwarded-for").toStdString();
    Json data;
    data["qr_session_id"] = s->id.toStdString();
    data["status"] = "scanned";
    data["expires_in"] = std::max<qint64>(0, (s->expiresAtMs - now()) / 1000);
    data["device"] = device;
    responder.respond(ok(data));
    return true;
  }
  if (path == u"/auth/qr/confirm") {
    QrSession* s = qrSession(text(body, "qr_session_id"));
    // Only the user who scanned may confirm, and only from `scanned`, so a decision cannot be made
    // twice.
    if (!s || s->scannerUserId != *user || s->status != u"scanned") {
      responder.respond(reply(400, 10004, QStringLiteral("invalid QR session")));
      return true;
    }
    // Only a JSON true approves. A missing field, the text "true" or the number 1 cancels the
    // session, and neither scan nor exchange accepts it after that.
    const bool approve = body.contains("approve") && body["approve"].is_boolean() && body["approve"].get<bool>();
    s->status = approve ? QStringLiteral("confirmed") : QStringLiteral("canceled");
    responder.respond(ok());
    return true;
  }
  if (path == u"/users/bind-phone") {
    const QString phone = text(body, "phone_e164");
    if (!takeCode(QStringLiteral("bind"), phone, text(body, "code"))) {
      responder.respond(kBadCode);
      return true;
    }
    // A number leads to one user, so binding it again moves it to the new one, and phone login
    // then opens that account.
    phoneUsers_.insert(phone, *user);
    responder.respond(ok());
    return true;
  }
  if (path == u"/users/password/email-code") {
    // The address comes from the account, not from the request, and the password change below
    // looks the code up under the same one.
    if (auto refused = issueCode(QStringLiteral("change_password"), host_.emailOf(*user))) {
      responder.respond(*refused);
      return true;
    }
    responder.respond(ok());
    return true;
  }
  // "/users/password"
  const QString password = text(body, "new_password");
  // As in the reset, this comes before the code is taken, so an incomplete request leaves it
  // usable.
  if (password.isEmpty()) {
    responder.respond(reply(400, 10003, QStringLiteral("new password required")));
    return true;
  }
  if (!takeCode(QStringLiteral("change_password"), host_.emailOf(*user), text(body, "email_code"))) {
    responder.respond(kBadCode);
    return true;
  }
  host_.setPassword(*user, password);
  responder.respond(ok());
  return true;
}

}  // namespace nolu::dev
