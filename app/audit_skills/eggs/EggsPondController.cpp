/*
 * Keeps two lists of eggs, the hot ones and the search results, and lets `searching_` decide which
 * of them is shown and which one a row number refers to. The public tasks check and set the busy
 * flags, await loadHot() or search(), and turn a returned message into a toast; those two loaders
 * put the replies into the lists and page counters. After an await, the alive guard is checked
 * before any member is touched, since the controller may be gone by then. `loading_` holds off
 * refresh, paging, a new search and clearing, while `installing_` holds off only another install.
 */
#include "audit_skills/eggs/EggsPondController.h"

#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <QVariantMap>
#include <algorithm>

namespace nolu {
namespace {

// `tint` is the parsed colour without its alpha ("#80D97706" gives "#d97706"), or an empty string
// when `color` does not parse; `color` itself is passed on as it came.
QVariantMap eggMap(const EggItem& e) {
  const std::optional<QColor> tint = parseEggColor(e.color);
  return {{QStringLiteral("id"), e.id},
          {QStringLiteral("tint"), tint ? tint->name(QColor::HexRgb) : QString()},
          {QStringLiteral("name"), e.name},
          {QStringLiteral("description"), e.description},
          {QStringLiteral("color"), e.color},
          {QStringLiteral("emoji"), e.emoji},
          {QStringLiteral("vibe"), e.vibe},
          {QStringLiteral("version"), e.version},
          {QStringLiteral("installCount"), e.installCount}};
}

QString failureText(const QString& message) { return QStringLiteral("Exception: ") + message; }

}  // namespace

std::optional<QColor> parseEggColor(const QString& text) {
  const QString t = text.trimmed();
  if (!t.startsWith(QLatin1Char('#'))) return std::nullopt;
  const QString digits = t.mid(1);
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  bool ok = false;
  const uint value = digits.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  // Six digits give an opaque colour; with eight, fromRgba keeps the top byte as alpha, so
  // "#80D97706" has alpha 0x80.
  if (digits.size() == 6) return QColor::fromRgb(value | 0xFF000000u);
  return QColor::fromRgba(value);
}

EggsPondController::EggsPondController(EggMarketService& market, ToastService& toasts, EggInstallHost& installHost,
                                       QObject* parent)
    : QObject(parent), market_(market), toasts_(toasts), installHost_(installHost) {}

EggsPondController::~EggsPondController() = default;

QVariantList EggsPondController::eggs() const {
  QVariantList out;
  const std::vector<EggItem>& shown = searching_ ? results_ : hot_;
  out.reserve(qsizetype(shown.size()));
  for (const EggItem& e : shown) out.push_back(eggMap(e));
  return out;
}

// The flag stays set even when the first load fails, so a retry has to go through refresh().
void EggsPondController::start() {
  if (started_) return;
  started_ = true;
  refreshTask();
}

void EggsPondController::fail(const QString& message) { toasts_.show(failureText(message), true); }

// Page 1 replaces the list on a reset; otherwise the page after the last one is appended, with no
// check for duplicates. The old list is cleared only once a good reply is in, so a failure loses
// nothing. A controller that died meanwhile also returns none, which is why callers check their
// own guard before taking none as success.
QCoro::Task<std::optional<QString>> EggsPondController::loadHot(bool reset) {
  const qint64 page = reset ? 1 : hotPage_ + 1;
  auto alive = alive_.guard();
  QCoro::Task<ApiResult<EggSearchPage>> request = market_.search(QString(), int(page), EggMarketService::kHotPageSize);
  const ApiResult<EggSearchPage> r = co_await std::move(request);
  if (!alive) co_return std::nullopt;
  if (!r.ok) co_return r.message;
  if (reset) hot_.clear();
  hot_.insert(hot_.end(), r.data->items.begin(), r.data->items.end());
  // A reply whose page is below 1 counts as the page asked for, so the next request still moves on
  // by one.
  hotPage_ = r.data->page >= 1 ? r.data->page : page;
  hotHasMore_ = r.data->hasMore;
  Q_EMIT changed();
  co_return std::nullopt;
}

// Works as loadHot() does on the search list, except that a blank query empties the results and
// succeeds without a request. `query` is taken by value so that the coroutine owns its text across
// the await.
QCoro::Task<std::optional<QString>> EggsPondController::search(QString query, bool reset) {
  const QString q = query.trimmed();
  if (q.isEmpty()) {
    results_.clear();
    searchPage_ = 0;
    searchHasMore_ = false;
    Q_EMIT changed();
    co_return std::nullopt;
  }
  const qint64 page = reset ? 1 : searchPage_ + 1;
  auto alive = alive_.guard();
  QCoro::Task<ApiResult<EggSearchPage>> request = market_.search(q, int(page), EggMarketService::kSearchPageSize);
  const ApiResult<EggSearchPage> r = co_await std::move(request);
  if (!alive) co_return std::nullopt;
  if (!r.ok) co_return r.message;
  if (reset) results_.clear();
  results_.insert(results_.end(), r.data->items.begin(), r.data->items.end());
  searchPage_ = r.data->page >= 1 ? r.data->page : page;
  searchHasMore_ = r.data->hasMore;
  Q_EMIT changed();
  co_return std::nullopt;
}

QCoro::Task<> EggsPondController::refreshTask() {
  if (loading_) co_return;
  loading_ = true;
  Q_EMIT changed();
  auto alive = alive_.guard();
  // The agent list feeds the install targets: it loads beside the eggs.
  QCoro::Task<> agents = installHost_.reloadAgents();
  // QCoro tasks start running when called, so both loads are under way here and the awaits only
  // collect them.
  QCoro::Task<std::optional<QString>> hot = loadHot(true);
  std::optional<QString> failure = co_await std::move(hot);
  co_await std::move(agents);
  if (!alive) co_return;
  // A shown search is reloaded from its first page too, but only after the hot list succeeded, so
  // one refresh shows at most one error.
  if (!failure && searching_) failure = co_await search(query_, true);
  if (!alive) co_return;
  if (failure) fail(*failure);
  loading_ = false;
  Q_EMIT changed();
}

// A failure leaves the page counter alone, so the next call asks for the same page again.
QCoro::Task<> EggsPondController::loadMoreTask() {
  if (loading_ || loadingMore_ || !hasMore()) co_return;
  loadingMore_ = true;
  Q_EMIT changed();
  auto alive = alive_.guard();
  std::optional<QString> failure;
  if (searching_)
    failure = co_await search(query_, false);
  else
    failure = co_await loadHot(false);
  if (!alive) co_return;
  if (failure) fail(*failure);
  loadingMore_ = false;
  Q_EMIT changed();
}

QCoro::Task<> EggsPondController::submitSearchTask(QString text) {
  if (loading_) co_return;
  const QString q = text.trimmed();
  query_ = q;
  searching_ = !q.isEmpty();
  // Reset before the request: the old results stay up until a reply comes, and if it fails,
  // hasMore() is false, so pages of the new query are not appended to them.
  searchPage_ = 0;
  searchHasMore_ = false;
  if (q.isEmpty()) {
    results_.clear();
    Q_EMIT changed();
    Q_EMIT jumpToStart();
    co_return;
  }
  loading_ = true;
  Q_EMIT changed();
  auto alive = alive_.guard();
  const std::optional<QString> failure = co_await search(q, true);
  if (!alive) co_return;
  if (failure) fail(*failure);
  loading_ = false;
  Q_EMIT changed();
  Q_EMIT jumpToStart();
}

// Uses the same list choice and candidate lookup as installTask(), which looks the chosen id up
// again because agents or rows may have changed since.
QVariantList EggsPondController::candidatesFor(int row) const {
  const std::vector<EggItem>& shown = searching_ ? results_ : hot_;
  if (row < 0 || row >= int(shown.size())) return {};
  QVariantList out;
  for (const EggAgent& a : eggInstallCandidates(shown[std::size_t(row)], installHost_.agents()))
    out.push_back(QVariantMap{{QStringLiteral("id"), a.id},
                              {QStringLiteral("label"), eggAgentOptionLabel(a)},
                              {QStringLiteral("skill"), isSkillClientType(a.clientType.trimmed().toLower())}});
  return out;
}

QCoro::Task<> EggsPondController::installTask(int row, QString agentId) {
  const std::vector<EggItem>& shown = searching_ ? results_ : hot_;
  if (installing_ || row < 0 || row >= int(shown.size())) co_return;
  // Copied, because a reload during the await can replace the list that `shown` refers to.
  const EggItem egg = shown[std::size_t(row)];
  const QList<EggAgent> candidates = eggInstallCandidates(egg, installHost_.agents());
  const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const EggAgent& a) { return a.id.trimmed() == agentId.trimmed(); });
  if (chosen == candidates.end()) co_return;
  const EggAgent agent = *chosen;
  // A skill client is the target of the install and no executor is named; any other agent becomes
  // the executor that creates a new one, and the target stays empty.
  const bool skill = isSkillClientType(agent.clientType.trimmed().toLower());
  const QString mode = skill ? QStringLiteral("existing_agent") : QStringLiteral("create_new");
  const QString target = skill ? agent.id : QString();
  // The market call leaves out an empty target, so a skill install without an agent id stops here,
  // before `installing_` is set.
  if (skill && target.trimmed().isEmpty()) {
    toasts_.show(i18n("eggs_pond_install_existing_required"), true);
    co_return;
  }
  installing_ = true;
  Q_EMIT changed();
  // One key a press: the time and a random part (two presses in one
  // millisecond differ), kept for the executor fallback's repeats.
  const QString key = QStringLiteral("egg_%1_%2_%3")
                          .arg(QDateTime::currentMSecsSinceEpoch())
                          .arg(++installSerial_)
                          .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  auto alive = alive_.guard();
  QCoro::Task<ApiResult<EggInstallResult>> request =
      requestEggInstall(market_, egg, skill ? QString() : agent.id, key, mode, target);
  const ApiResult<EggInstallResult> r = co_await std::move(request);
  if (!alive) co_return;
  if (!r.ok) {
    fail(r.message);
  } else if (r.data->sessionId.trimmed().isEmpty()) {
    // Without a session id there is no chat to open, so even a successful reply is reported as a
    // failure.
    fail(i18n("eggs_pond_install_open_chat_failed"));
  } else {
    QString title;
    for (const EggAgent& a : installHost_.agents())
      if (a.id.trimmed() == r.data->executorAgentId.trimmed()) title = a.name.trimmed();
    if (title.isEmpty()) title = i18n("eggs_pond_install_dialog_title");
    installHost_.openChat(r.data->sessionId.trimmed(), title);
    toasts_.show(i18n(skill ? "eggs_pond_install_started_skill" : "eggs_pond_install_started"), false);
    // Puts the hot list back to page 1 even while a search is shown, and leaves `results_` as it
    // is. `installing_` stays set until this ends.
    const std::optional<QString> reload = co_await loadHot(true);
    if (!alive) co_return;
    if (reload) fail(*reload);
  }
  installing_ = false;
  Q_EMIT changed();
}

void EggsPondController::clearSearch() {
  if (loading_) return;
  // Read before the fields are reset, as the list jumps to its start only if there was a search to
  // clear.
  const bool wasShowing = searching_ || !results_.empty();
  query_.clear();
  searching_ = false;
  searchPage_ = 0;
  searchHasMore_ = false;
  results_.clear();
  Q_EMIT changed();
  if (wasShowing) Q_EMIT jumpToStart();
}

}  // namespace nolu
