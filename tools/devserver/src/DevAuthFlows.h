#pragma once

#include "DevHttp.h"
#include "DevStateStore.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace nolu::dev {

// The sign-in flows of the development back end beside plain login:
// e-mailed and SMS codes (with captcha and rate limits), registration codes,
// password reset and change, phone sign-in and binding, and QR sessions.
// Codes and captcha answers are never printed; tests read them through the
// hooks below. Phone bindings outlive a restart as the part "auth"; codes,
// captchas and QR sessions are short-lived and do not.
class DevAuthFlows : public DevStatePart {
 public:
  // What the flows need of the server's accounts and sessions.
  struct Host {
    std::function<std::optional<QString>(const QString& account)> findUser;  // by name or e-mail: the id
    std::function<QString(const QString& userName, const QString& email, const QString& password)> createUser;
    std::function<void(const QString& userId, const QString& password)> setPassword;
    std::function<QString(const QString& userId)> emailOf;
    std::function<QString(const QString& userId)> nicknameOf;
    std::function<QByteArray(const QString& userId)> issueSession;  // the grant's data object
    std::function<std::optional<QString>(const DevHttpRequest& request)> authorizedUser;
    std::function<qint64()> nowMs;
  };

  struct QrSession {
    QString id;
    QString pollToken;
    QString scanToken;  // the link's qt
    QString deviceLabel;
    QString status = QStringLiteral("pending_scan");
    qint64 expiresAtMs = 0;
    QString scannerUserId;
  };

  static constexpr qint64 kCodeResendMs = 60'000;
  static constexpr qint64 kQrLifetimeSec = 120;

  explicit DevAuthFlows(Host host);

  // Answers the path when it belongs to these flows; false otherwise (also
  // for "/auth/register" without an e-mail code, which the plain route takes).
  bool handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder);

  // ---- hooks for tests ----
  // The last code sent for the scene ("register", "reset", "login", "bind",
  // "change_password") to an e-mail address or a phone number.
  QString lastCode(const QString& scene, const QString& target) const;
  QString captchaAnswer(const QString& captchaId) const { return captchas_.value(captchaId); }
  QString lastCaptchaId() const { return lastCaptchaId_; }
  // Every SMS send asks for a captcha first (default on).
  void setSmsCaptchaRequired(bool required) { smsCaptchaRequired_ = required; }
  void setPhoneLoginEnabled(bool enabled) { phoneLoginEnabled_ = enabled; }
  // The region whose QR links this server accepts (empty: any).
  void setRegion(const QString& region) { region_ = region; }
  QrSession* qrSession(const QString& id);
  QString lastQrSessionId() const { return lastQrSessionId_; }
  // Scans and confirms a QR session as the user would on another device.
  bool confirmQrSession(const QString& id, const QString& userId);
  void expireQrSession(const QString& id);
  // The phone number bound to a user ("" when none).
  QString phoneOf(const QString& userId) const;

  // A captcha picture of the digits (PNG), drawn without fonts.
  static QImage captchaImage(const QString& digits);

  void saveState(DevStateRows& rows) const override {
    rows[QStringLiteral("phones")] = nlohmann::ordered_json::object();
    for (auto it = phoneUsers_.constBegin(); it != phoneUsers_.constEnd(); ++it)
      rows[QStringLiteral("phones")][it.key().toStdString()] = it.value().toStdString();
  }
  void restoreState(const DevStateRows& rows) override {
    const auto it = rows.find(QStringLiteral("phones"));
    if (it == rows.end() || !it->second.is_object()) return;
    for (auto p = it->second.begin(); p != it->second.end(); ++p)
      if (p->is_string())
        phoneUsers_.insert(QString::fromStdString(p.key()), QString::fromStdString(p->get<std::string>()));
  }

 private:
  struct SentCode {
    QString code;
    qint64 sentAtMs = 0;
  };
  DevHttpResponse sendEmailCode(const DevHttpRequest& request);
  DevHttpResponse sendSms(const DevHttpRequest& request);
  bool checkCaptcha(const QString& id, const QString& value);
  std::optional<DevHttpResponse> issueCode(const QString& scene, const QString& target);
  bool takeCode(const QString& scene, const QString& target, const QString& code);
  qint64 now() const { return host_.nowMs(); }

  Host host_;
  QHash<QString, SentCode> codes_;      // scene + "|" + target
  QHash<QString, QString> captchas_;    // id -> answer
  QHash<QString, QString> phoneUsers_;  // phone -> user id
  QHash<QString, QrSession> qr_;
  QString lastCaptchaId_;
  QString lastQrSessionId_;
  QString region_;
  bool smsCaptchaRequired_ = true;
  bool phoneLoginEnabled_ = true;
  qint64 nextId_ = 1;
};

}  // namespace nolu::dev
