#pragma once

#include "core/AppEnums.h"
#include "core/http/ApiClientDefaults.h"
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu {

class UrlLauncher;

// The server's word on one web link.
struct LinkCheckResult {
  LinkVerdictLevel verdict = LinkVerdictLevel::clean;
  QString canonicalHost;  // where the server resolved the link to; may be empty
  QString reason;
  QString ruleSource;

  static LinkCheckResult clean() { return {}; }
  // The back end gave no verdict (signed out, an answer of another shape, no
  // checker yet): nobody vouched for the link, so the user is asked first.
  static LinkCheckResult unverified() {
    return {LinkVerdictLevel::suspicious, QString(), QStringLiteral("unverified"), QString()};
  }
  // No answer: treated as suspicious, so the user is asked first.
  static LinkCheckResult networkFailure() {
    return {LinkVerdictLevel::suspicious, QString(), QStringLiteral("network"), QString()};
  }
  static LinkCheckResult fromJson(const nlohmann::ordered_json& object);
  bool operator==(const LinkCheckResult&) const = default;
};

// Asks the back end about web links before they open, and remembers its
// verdicts (the 512 most recently used). Never fails, and never vouches for a
// link it could not check: a malformed answer, a sign-in problem or no answer
// at all count as suspicious and are asked again next time.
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

// How a link that came from other people or agents may leave the program.
enum class ExternalLinkKind {
  web,      // http and https: after the server's check
  mail,     // mailto: at once
  other,    // any other scheme (tel:, another program's): only once the user agrees
  refused,  // never: local files, script and inline content, our own scheme, no scheme
};
ExternalLinkKind externalLinkKindOf(const QUrl& url);

// What opening a link asks the user. Each answer is true when the user goes
// on, false when they turn back, and empty when nobody could be asked (the
// link stays closed).
class LinkPrompts {
 public:
  virtual ~LinkPrompts() = default;
  // The warning about a doubtful web link.
  virtual QCoro::Task<std::optional<bool>> warn(QString url, LinkCheckResult result) = 0;
  // The question before a link of another scheme.
  virtual QCoro::Task<std::optional<bool>> confirmOtherScheme(QString url) = 0;
};

// The program's prompts: the warning and the question as dialogs over the
// window (showLinkSafetyWarning, confirmOtherSchemeLink).
LinkPrompts& dialogLinkPrompts();

// What opening a link needs: the system's launcher (a platform's answer; none:
// nothing opens), the checker (none before the deferred start made it: web
// links are unverified and ask) and the prompts.
struct ExternalLinkDeps {
  Maybe<UrlLauncher> launcher;
  Maybe<LinkSafetyService> safety;
  Ref<LinkPrompts> prompts;
};

// The one way a link from a message, a card or a page leaves the program.
// Web links go after the server's check: a malicious one never, a suspicious
// or unverified one only when the user goes on. Mail links open at once,
// links of other schemes only when the user agrees, and local files, script
// and inline content never. Answers whether the system took the link.
QCoro::Task<bool> openExternalLink(ExternalLinkDeps deps, QString url);

// The same, telling a link the user chose not to open (the warning or the
// question answered "back") from one that could not open: refused, blocked,
// nobody to ask, or not taken by the system.
enum class ExternalLinkOutcome { opened, declined, failed };
QCoro::Task<ExternalLinkOutcome> openExternalLinkOutcome(ExternalLinkDeps deps, QString url);

// The host the warning names: the server's canonical host, else the link's
// own host, else the link as written.
QString linkWarningHost(const QString& url, const LinkCheckResult& result);

// The warning over the whole window (a tap beside it does not close it):
// true only when the user chose to open the link anyway.
QCoro::Task<bool> showLinkSafetyWarning(QString url, LinkCheckResult result);
// The question before a link of another scheme leaves for the program the
// system has for it: true only when the user chose to open it.
QCoro::Task<bool> confirmOtherSchemeLink(QString url);

}  // namespace nolu
