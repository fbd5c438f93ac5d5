/*
 * Decides whether a link may leave the program and hands it to the system launcher.
 * openExternalLinkOutcome drives this: the scheme picks the path, web links pass through
 * LinkSafetyService::check, and doubtful or unusual ones wait on a prompt. check answers from an
 * in-memory cache or posts to the server, and stores only answers it could read. The cache is a
 * list in order of use plus a hash of iterators into it, and the two must change together.
 */
#include "core/links/LinkSafety.h"

#include "core/DiagnosticLog.h"
#include "core/dialogs/DialogService.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/platform/UrlLauncher.h"

#include <utility>

namespace nolu {

using Json = nlohmann::ordered_json;

namespace {

// The contains test must come first, because operator[] on a const object requires the key to
// exist. A missing, null or non-text field reads as an empty string.
QString jsonText(const Json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return QString();
  return QString::fromStdString(object[key].get<std::string>());
}

// A field of the wrong type makes the answer unusable, as no answer is.
bool hasOnlyTextFields(const Json& object) {
  // Null passes, since jsonText reads it as empty, like a missing key.
  static constexpr const char* kKeys[] = {"verdict", "canonical_host", "reason", "rule_source"};
  for (const char* key : kKeys)
    if (object.contains(key) && !object[key].is_string() && !object[key].is_null()) return false;
  return true;
}

}  // namespace

LinkCheckResult LinkCheckResult::fromJson(const Json& object) {
  LinkCheckResult r;
  if (!object.is_object()) return r;
  const QString verdict = jsonText(object, "verdict").toLower();
  if (verdict == u"malicious")
    r.verdict = LinkVerdictLevel::malicious;
  else if (verdict == u"suspicious")
    r.verdict = LinkVerdictLevel::suspicious;
  r.canonicalHost = jsonText(object, "canonical_host");
  r.reason = jsonText(object, "reason");
  r.ruleSource = jsonText(object, "rule_source");
  return r;
}

LinkSafetyService::LinkSafetyService(Clock& clock, QObject* parent) : ApiServiceBase(clock, parent) {
  httpClient()->setConnectTimeoutMs(kTimeoutMs);
  httpClient()->setReceiveTimeoutMs(kTimeoutMs);
}

void LinkSafetyService::remember(const QString& url, const LinkCheckResult& result) {
  // Removing the old entry first keeps one list node per url. It also means that a refresh at 512
  // entries drops to 511, so nothing else is evicted.
  if (auto found = index_.find(url); found != index_.end()) {
    order_.erase(*found);
    index_.erase(found);
  }
  if (int(order_.size()) >= kCacheSize) {
    // The key is read from the list node, so the hash entry goes first, before pop_back() destroys
    // the node.
    index_.remove(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(url, result);
  index_.insert(url, order_.begin());
}

QCoro::Task<LinkCheckResult> LinkSafetyService::check(QString url) {
  url = url.trimmed();
  if (url.isEmpty()) co_return LinkCheckResult::clean();
  if (auto found = index_.find(url); found != index_.end()) {
    // splice relinks the node without copying it, so the iterator stored in index_ stays valid.
    order_.splice(order_.begin(), order_, *found);
    // A copy: QCoro moves out of a non-const lvalue, which would empty the remembered verdict.
    co_return std::as_const(order_.front().second);
  }
  Json body = Json::object();
  body["urls"] = Json::array({url.toStdString()});
  // Other checks may run during this wait and change the cache, so no iterator is carried across
  // it. Two checks of one url may both ask the server; remember() then replaces the earlier entry.
  const HttpResult result = co_await httpClient()->send(HttpRequest::post(QStringLiteral("/link/check"), body));
  if (!result.ok()) {
    // Signed out (or a token the refresh could not save): nobody checked.
    if (result.statusCode() == 401) co_return LinkCheckResult::unverified();
    co_return LinkCheckResult::networkFailure();
  }
  const Json& reply = result.response().data;
  if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
    co_return LinkCheckResult::unverified();
  const Json& data = reply["data"];
  if (!data.contains("results") || !data["results"].is_array() || data["results"].empty())
    co_return LinkCheckResult::unverified();
  const Json& first = data["results"][0];
  if (!first.is_object()) co_return LinkCheckResult::networkFailure();
  if (!hasOnlyTextFields(first)) co_return LinkCheckResult::networkFailure();
  const LinkCheckResult checked = LinkCheckResult::fromJson(first);
  remember(url, checked);
  co_return checked;
}

ExternalLinkKind externalLinkKindOf(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return ExternalLinkKind::refused;
  const QString s = url.scheme().toLower();
  if (s == u"http" || s == u"https") return url.host().isEmpty() ? ExternalLinkKind::refused : ExternalLinkKind::web;
  if (s == u"mailto") return ExternalLinkKind::mail;
  // A file or folder of this machine, script or content made up by the
  // sender, and our own scheme (its links act inside the program, never
  // through the system).
  static const QStringList refused{QStringLiteral("file"), QStringLiteral("javascript"), QStringLiteral("vbscript"),
                                   QStringLiteral("data"), QStringLiteral("blob"),       QStringLiteral("about"),
                                   QStringLiteral("nolu")};
  if (refused.contains(s)) return ExternalLinkKind::refused;
  // Schemes not listed fall through to the user's question, so a further scheme that must never
  // open has to join the list above.
  return ExternalLinkKind::other;
}

QString linkWarningHost(const QString& url, const LinkCheckResult& result) {
  if (!result.canonicalHost.isEmpty()) return result.canonicalHost;
  const QUrl parsed(url, QUrl::StrictMode);
  if (parsed.isValid() && !parsed.host().isEmpty()) return parsed.host();
  return url;
}

QCoro::Task<bool> showLinkSafetyWarning(QString url, LinkCheckResult result) {
  QVariantMap properties;
  properties.insert(QStringLiteral("host"), linkWarningHost(url, result));
  const QUrl content(QStringLiteral("qrc:/Nolu/qml/LinkSafetyWarningDialog.qml"));
  const std::optional<QVariant> answer = co_await showRootDialog(content, properties, false);
  // The type is checked because QVariant would also turn a number or a text into true. A dialog
  // that ends without an answer counts as false.
  co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

QCoro::Task<bool> confirmOtherSchemeLink(QString url) {
  const QUrl parsed(url, QUrl::StrictMode);
  co_return co_await showConfirmDialog(i18n("link_other_scheme_body").arg(parsed.scheme().toLower(), url),
                                       i18n("link_other_scheme_title"), i18n("link_safety_back"),
                                       i18n("link_other_scheme_open"));
}

namespace {

// The dialogs' plain bool fills the optional, so a warning closed without an answer arrives as
// false, a turn back, and not as an empty result.
class DialogLinkPrompts final : public LinkPrompts {
 public:
  QCoro::Task<std::optional<bool>> warn(QString url, LinkCheckResult result) override {
    co_return co_await showLinkSafetyWarning(std::move(url), std::move(result));
  }
  QCoro::Task<std::optional<bool>> confirmOtherScheme(QString url) override {
    co_return co_await confirmOtherSchemeLink(std::move(url));
  }
};

}  // namespace

LinkPrompts& dialogLinkPrompts() {
  // Built on first use and kept to the end of the program, so a reference held across a wait stays
  // valid.
  static DialogLinkPrompts prompts;
  return prompts;
}

// deps and url are taken by value so that they live in the coroutine frame across each wait;
// references could dangle once the caller returns.
QCoro::Task<ExternalLinkOutcome> openExternalLinkOutcome(ExternalLinkDeps deps, QString url) {
  url = url.trimmed();
  if (url.isEmpty() || !deps.launcher) co_return ExternalLinkOutcome::failed;
  const QUrl uri(url, QUrl::StrictMode);
  switch (externalLinkKindOf(uri)) {
    case ExternalLinkKind::refused:
      diagnosticLog(QStringLiteral("[LinkSafety] refused a link of the scheme ") + uri.scheme().toLower());
      co_return ExternalLinkOutcome::failed;
    case ExternalLinkKind::mail:
      break;
    case ExternalLinkKind::other: {
      const std::optional<bool> agreed = co_await deps.prompts->confirmOtherScheme(url);
      if (!agreed) co_return ExternalLinkOutcome::failed;
      if (!*agreed) co_return ExternalLinkOutcome::declined;
      break;
    }
    case ExternalLinkKind::web: {
      // Starts as unverified, so without a checker the link takes the suspicious branch and asks
      // instead of opening.
      LinkCheckResult verdict = LinkCheckResult::unverified();
      if (deps.safety) verdict = co_await deps.safety->check(url);
      if (verdict.verdict == LinkVerdictLevel::malicious) {
        // A web link has a host by this point, so the log gets a host name and not the full link.
        diagnosticLog(QStringLiteral("[LinkSafety] blocked a malicious link to ") + linkWarningHost(url, verdict));
        co_return ExternalLinkOutcome::failed;
      }
      if (verdict.verdict == LinkVerdictLevel::suspicious) {
        const std::optional<bool> proceed = co_await deps.prompts->warn(url, verdict);
        if (!proceed) co_return ExternalLinkOutcome::failed;
        if (!*proceed) co_return ExternalLinkOutcome::declined;
      }
      break;
    }
  }
  // Opens the same QUrl that was classified, so the scheme tested is the scheme launched.
  co_return deps.launcher->openExternal(uri) ? ExternalLinkOutcome::opened : ExternalLinkOutcome::failed;
}

QCoro::Task<bool> openExternalLink(ExternalLinkDeps deps, QString url) {
  QCoro::Task<ExternalLinkOutcome> opening = openExternalLinkOutcome(std::move(deps), std::move(url));
  co_return (co_await opening) == ExternalLinkOutcome::opened;
}

}  // namespace nolu
