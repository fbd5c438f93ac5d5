#pragma once

#include "core/AppEnums.h"
#include "core/http/ApiClientDefaults.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <nlohmann/json.hpp>

namespace nolu {

class UrlLauncher;

// The server's word on one web link.
struct LinkCheckResult {
  LinkVerdictLevel verdict = LinkVerdictLevel::clean;
  QString canonicalHost;  // where the server resolved the link to; may be empty
  QString reason;
  QString ruleSource;
  // False when the back end gave no verdict (signed out, an answer without
  // results): a message's link opens then, a card's asks the user first.
  bool known = true;

  static LinkCheckResult clean() { return {}; }
  static LinkCheckResult unknown() {
    LinkCheckResult r;
    r.known = false;
    return r;
  }
  // No answer: treated as suspicious, so the user is asked first.
  static LinkCheckResult networkFailure() {
    return {LinkVerdictLevel::suspicious, QString(), QStringLiteral("network"), QString()};
  }
  static LinkCheckResult fromJson(const nlohmann::ordered_json& object);
  bool operator==(const LinkCheckResult&) const = default;
};

// Asks the back end about web links before they open, and remembers its
// answers (the 512 most recently used). Never fails: a malformed answer or a
// sign-in problem counts as clean, no answer as suspicious.
class LinkSafetyService : public ApiServiceBase {
  Q_OBJECT
 public:
  static constexpr int kCacheSize = 512;
  static constexpr qint64 kTimeoutMs = 5'000;

  explicit LinkSafetyService(Clock& clock, QObject* parent = nullptr);

  QCoro::Task<LinkCheckResult> check(QString url);
  int cachedCount() const { return int(order_.size()); }

 private:
  void remember(const QString& url, const LinkCheckResult& result);
  std::list<std::pair<QString, LinkCheckResult>> order_;  // most recent first
  QHash<QString, std::list<std::pair<QString, LinkCheckResult>>::iterator> index_;
};

// Whether a link of a message may be opened at all: web, mail and phone
// links. Everything else (javascript:, file:, data:, app settings, ...) is
// shown as text.
bool isOpenableExternalScheme(const QString& scheme);

// What opening a link needs: the system's launcher, the checker (none: web
// links open unchecked) and the warning that asks the user (true: go on).
struct ExternalLinkDeps {
  UrlLauncher* launcher = nullptr;
  LinkSafetyService* safety = nullptr;
  std::function<QCoro::Task<bool>(QString url, LinkCheckResult result)> warn;
};

// Hands a link to the system: web links after the server's check (a
// malicious one never, a suspicious one only when the user goes on), mail and
// phone links at once. Answers whether the system took it.
QCoro::Task<bool> openExternalLink(ExternalLinkDeps deps, QString url);

// The host the warning names: the server's canonical host, else the link's
// own host, else the link as written.
QString linkWarningHost(const QString& url, const LinkCheckResult& result);

// The warning over the whole window (a tap beside it does not close it):
// true only when the user chose to open the link anyway.
QCoro::Task<bool> showLinkSafetyWarning(QString url, LinkCheckResult result);

}  // namespace nolu
