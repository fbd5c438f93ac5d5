/*
 * Loads the audit of one turn and turns the JSON it holds into texts and lists for the view.
 * loadDetail fetches the manifest and ends in an error, a choice of agent or a result; a result
 * with spans leads on to loadSpans, which adds one page per call. selectTarget and refreshTask
 * clear what was gathered and run loadDetail again. The requests are coroutines, so members are
 * touched after a wait only once the alive guard has been checked. Getters compute from result_
 * and spanModel_ when called, so a change reaches the view only through changed or spansChanged.
 */
#include "audit_skills/audit/AuditDetailPageState.h"

#include "agent_chat/actions/AuditIdCopy.h"
#include "audit_skills/audit/AuditContentViewer.h"
#include "audit_skills/audit/AuditDisplay.h"
#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/Clipboard.h"

#include <QPointer>

namespace nolu {
namespace {

const Json& statisticsOf(const Json& result) { return jsonField(result, "statistics"); }

// Reads statistics.total_usage, then the side, then the field: "input" with "cacheRead" ends at
// total_usage.input.cacheRead.
const Json& usageValue(const Json& result, const char* side, const char* field) {
  return jsonField(jsonField(jsonField(statisticsOf(result), "total_usage"), side), field);
}

// A translation key paired with the field it reads in the manifest's "quality" object. quality()
// and qualityComplete() both walk the table, so a row added to it is listed and also counts
// towards completeness.
struct QualityRow {
  const char* label;
  const char* flag;
};
constexpr QualityRow kQualityRows[] = {
    {"chat_audit_detail_quality_input", "input_complete"},
    {"chat_audit_detail_quality_output", "output_complete"},
    {"chat_audit_detail_quality_usage", "usage_complete"},
    {"chat_audit_detail_quality_tool_calls", "tool_calls_complete"},
    {"chat_audit_detail_quality_subagents", "subagents_complete"},
    {"chat_audit_detail_quality_raw_requests", "raw_requests_complete"},
};

}  // namespace

// Members are built in the order the header declares them, so requests_, sessionId_ and msgId_
// must stay declared before reader_, and reader_ before contentRefs_. The reader gets the members
// because the parameters have already been moved from. Nothing is requested here: loadDetail has
// to be called, and until then loading_ is true and body() says "progress".
AuditDetailPageState::AuditDetailPageState(ImService& im, Clipboard& clipboard, QString sessionId, QString msgId,
                                           QObject* parent)
    : QObject(parent),
      requests_(im),
      clipboard_(clipboard),
      sessionId_(std::move(sessionId)),
      msgId_(std::move(msgId)),
      reader_(requests_, *this, sessionId_, msgId_),
      contentRefs_(reader_) {
  connect(&chart_, &AuditTokenChartState::openSpan, this, &AuditDetailPageState::spanSheetRequested);
}

AuditDetailPageState::~AuditDetailPageState() = default;

// The order of the checks decides. Progress shows only while there is no result yet, so a refresh,
// which keeps result_, stays on "detail" while it loads. An error comes before the selector and
// hides a result that is still held.
QString AuditDetailPageState::body() const {
  if (loading_ && !result_) return QStringLiteral("progress");
  if (errorText_) return QStringLiteral("error");
  if (!targets_.empty() && !selectedAgentId_) return QStringLiteral("selector");
  return QStringLiteral("detail");
}

// Emits changed even when the flag keeps its value: callers set errorText_, targets_ or result_
// first and rely on this one signal to publish them.
void AuditDetailPageState::setLoading(bool loading) {
  loading_ = loading;
  Q_EMIT changed();
}

QCoro::Task<> AuditDetailPageState::loadDetail() {
  auto alive = alive_.guard();
  loading_ = true;
  errorText_.reset();
  Q_EMIT changed();
  // The awaited call runs on a copy kept in this coroutine's frame, because the page and its
  // requests_ may be destroyed during the wait.
  AuditRequests requests = requests_;
  const AuditReply reply = co_await requests.requestManifest(selectedAgentId_, msgId_, sessionId_);
  if (!alive) co_return;
  // Two kinds of failure end in errorText_: no usable reply at all, and a reply whose payload
  // carries an error code.
  if (!reply.ok()) {
    errorText_ = i18n("chat_audit_detail_manifest_load_failed").arg(auditFailureText(reply.failure));
    setLoading(false);
    co_return;
  }
  const Json& payload = *reply.payload;
  if (const std::optional<QString> error = auditRequestErrorText(payload)) {
    errorText_ = *error;
    setLoading(false);
    co_return;
  }
  Json result = jsonMapOrEmpty(jsonField(payload, "result"));
  std::vector<Json> targets = jsonMapList(jsonField(payload, "targets"));
  // Without a chosen agent, a list of targets means that the user has to pick one: loading stops
  // here with no result, and selectTarget starts it again. Once an agent is chosen, the targets in
  // the reply are ignored.
  if (!selectedAgentId_ && !targets.empty()) {
    targets_ = std::move(targets);
    result_.reset();
    setLoading(false);
    co_return;
  }
  std::optional<qint64> revision = tryParseIntLoose(jsonField(payload, "revision"));
  if (!revision) revision = tryParseIntLoose(jsonField(result, "revision"));
  // Must run before revision_ is overwritten. Contents read for another revision are dropped:
  // going from 3 to 4 resets them, and so does going from 3 to none. On a first load revision_ is
  // empty and nothing is reset.
  if (revision_ && revision != revision_) resetContentState();
  targets_.clear();
  result_ = std::move(result);
  revision_ = revision;
  contentRefs_.setRefs(jsonMapList(jsonField(*result_, "content_refs")));
  // Published before the spans are fetched, so the summary can show while loading_ is still true.
  Q_EMIT changed();
  if (isJsonTrue(jsonField(*result_, "has_spans"))) {
    co_await loadSpans();
    if (!alive) co_return;
  } else {
    // A turn without spans counts as loaded; with hasMoreSpans_ false, later calls of loadSpans
    // then return at once.
    spansLoaded_ = true;
    Q_EMIT spansChanged();
  }
  setLoading(false);
}

QCoro::Task<> AuditDetailPageState::loadSpans() {
  // One page at a time, and none after the last. The first call passes because spansLoaded_ is
  // still false, and its empty nextCursor_ is left out of the request.
  if (spansLoading_ || (spansLoaded_ && !hasMoreSpans_)) co_return;
  auto alive = alive_.guard();
  spansLoading_ = true;
  Q_EMIT spansChanged();
  AuditRequests requests = requests_;
  const AuditReply reply = co_await requests.requestSpans(selectedAgentId_, nextCursor_, msgId_, revision_, sessionId_);
  if (!alive) co_return;
  if (!reply.ok()) {
    // A failed page is reported as a notice and not through errorText_, which would replace the
    // whole body. Cursor and flags stay as they were, so the next call asks for the same page
    // again.
    showSnackNotice(i18n("chat_audit_detail_spans_load_failed").arg(auditFailureText(reply.failure)));
  } else if (const std::optional<QString> error = auditRequestErrorText(*reply.payload)) {
    showSnackNotice(*error);
  } else {
    const Json& result = jsonField(*reply.payload, "result");
    spanModel_.append(jsonMapList(jsonField(result, "items")));
    nextCursor_ = looseText(jsonField(result, "next_cursor"));
    hasMoreSpans_ = isJsonTrue(jsonField(result, "has_more"));
    spansLoaded_ = true;
    // The chart is given all spans read so far, not just the new page.
    chart_.setSpans(spanModel_.spans());
  }
  // Reached after success and both kinds of failure; were the flag left set, the check at the top
  // would block every later page.
  spansLoading_ = false;
  Q_EMIT spansChanged();
}

// Keeps result_, revision_ and the chosen agent, so the old summary stays up during the reload.
// The paging state has to be cleared before loadDetail, or loadSpans would go on from the old
// cursor or return early.
QCoro::Task<> AuditDetailPageState::refreshTask() {
  spanModel_.clear();
  chart_.setSpans({});
  nextCursor_.reset();
  spansLoaded_ = false;
  hasMoreSpans_ = false;
  resetContentState();
  Q_EMIT spansChanged();
  co_await loadDetail();
}

// An id that looseText gives no value for changes nothing. Otherwise everything tied to the former
// choice goes, revision_ included, since loadSpans sends it along with the agent. Unlike a refresh
// this also drops result_ and the content refs, so the page goes back to "progress" as loadDetail
// starts.
void AuditDetailPageState::selectTarget(const QString& agentId) {
  const std::optional<QString> id = looseText(Json(agentId.toStdString()));
  if (!id) return;
  selectedAgentId_ = id;
  targets_.clear();
  result_.reset();
  revision_.reset();
  spanModel_.clear();
  chart_.setSpans({});
  nextCursor_.reset();
  spansLoaded_ = false;
  hasMoreSpans_ = false;
  resetContentState();
  contentRefs_.setRefs({});
  Q_EMIT changed();
  Q_EMIT spansChanged();
  loadDetail();
}

void AuditDetailPageState::showSnackNotice(const QString& text) { Q_EMIT snackNotice(text); }

// A target without a readable revision shows 0. An empty agent id gives the title "Agent -", while
// the agentId entry stays empty.
QVariantList AuditDetailPageState::targets() const {
  QVariantList out;
  for (const Json& target : targets_) {
    const QString agentId = jsonTextOrEmpty(jsonField(target, "agent_id"));
    const qint64 revision = tryParseIntLoose(jsonField(target, "revision")).value_or(0);
    const QString subtitle = i18n("chat_audit_detail_target_state") + QStringLiteral(": ") +
                             auditTargetStateText(jsonField(target, "state")) + QStringLiteral(" · ") +
                             i18n("chat_audit_detail_target_revision") + QStringLiteral(": ") +
                             QString::number(revision);
    out << QVariantMap{
        {QStringLiteral("agentId"), agentId},
        {QStringLiteral("title"), QStringLiteral("Agent ") + (agentId.isEmpty() ? QStringLiteral("-") : agentId)},
        {QStringLiteral("subtitle"), subtitle}};
  }
  return out;
}

QString AuditDetailPageState::statusText() const {
  return result_ ? auditStatusLook(jsonField(*result_, "status")).text : QString();
}

int AuditDetailPageState::statusTone() const {
  return result_ ? int(auditStatusLook(jsonField(*result_, "status")).tone) : int(AuditStatusTone::tertiary);
}

QString AuditDetailPageState::providerText() const {
  if (!result_) return {};
  const QString text = auditProviderText(*result_);
  return text == kDashText() ? QString() : text;
}

QString AuditDetailPageState::modelText() const {
  if (!result_) return {};
  const QString text = auditDisplayValue(jsonField(*result_, "model_id"));
  return text == kDashText() ? QString() : text;
}

// Comes from the spans and not from the manifest, so it is a dash until the page holding the
// "turn" span has been read. That is why the property is notified by spansChanged.
QString AuditDetailPageState::turnDurationText() const {
  return formatAuditDuration(auditTurnDurationMs(spanModel_.spans()));
}

QString AuditDetailPageState::startTimeText() const {
  return result_ ? formatAuditStartTime(jsonField(*result_, "started_at"), zone_) : QString();
}

QString AuditDetailPageState::auditIdText() const {
  return result_ ? shortAuditId(jsonField(*result_, "audit_id")) : QString();
}

bool AuditDetailPageState::canCopyAuditId() const { return result_ && auditIdTextOf(*result_).has_value(); }

void AuditDetailPageState::copyAuditId() {
  if (!result_) return;
  const std::optional<QString> id = auditIdTextOf(*result_);
  if (!id) return;
  // The callbacks may be called after the page has gone, so they hold a QPointer, which turns null
  // then, and not a bare this.
  QPointer<AuditDetailPageState> self(this);
  // The nolu:: is needed: inside the class the plain name finds this member function, which takes
  // no arguments.
  nolu::copyAuditId(AuditIdCopyDeps{.clipboard = clipboard_,
                                    .mounted = [self] { return !self.isNull(); },
                                    .showSnackBar =
                                        [self](const QString& text, int) {
                                          if (self) self->showSnackNotice(text);
                                        }},
                    *id);
}

QVariantList AuditDetailPageState::statistics() const {
  if (!result_) return {};
  const Json& stats = statisticsOf(*result_);
  auto tile = [](const char* label, QString value, const char* icon) {
    return QVariantMap{{QStringLiteral("label"), i18n(label)},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("icon"), QString::fromLatin1(icon)}};
  };
  // A missing number does not remove its tile, since auditDisplayValue gives a dash for it; the
  // list has the same length for each result.
  return {
      tile("chat_audit_detail_stat_model_calls", auditDisplayValue(jsonField(stats, "llm_request_count")),
           "assets/icons/toolbar_cpu.svg"),
      tile("chat_audit_detail_stat_tool_calls", auditDisplayValue(jsonField(stats, "tool_call_count")),
           "assets/icons/wrench.svg"),
      tile("chat_audit_detail_stat_input_token", auditDisplayValue(usageValue(*result_, "input", "total")),
           "assets/icons/arrow_down.svg"),
      tile("chat_audit_detail_stat_output_token", auditDisplayValue(usageValue(*result_, "output", "total")),
           "assets/icons/arrow_up.svg"),
      tile("chat_audit_detail_stat_cache_read", auditDisplayValue(usageValue(*result_, "input", "cacheRead")),
           "assets/icons/storage.svg"),
      tile("chat_audit_detail_stat_cache_hit_rate", auditCacheHitRateText(stats), "assets/icons/toolbar_usage.svg"),
      tile("chat_audit_detail_stat_total_token",
           auditDisplayValue(jsonField(jsonField(stats, "total_usage"), "total_processed")),
           "assets/icons/toolbar_spark.svg"),
  };
}

// Without a result the flags are looked up in an empty object, so the rows are still listed, each
// as not collected.
QVariantList AuditDetailPageState::quality() const {
  QVariantList out;
  const Json quality = result_ ? jsonMapOrEmpty(jsonField(*result_, "quality")) : Json::object();
  for (const QualityRow& row : kQualityRows)
    out << QVariantMap{{QStringLiteral("label"), i18n(row.label)},
                       {QStringLiteral("collected"), isAuditFlagCollected(jsonField(quality, row.flag))}};
  return out;
}

// A single flag that is missing or not collected makes this false, and so does having no result.
bool AuditDetailPageState::qualityComplete() const {
  const Json quality = result_ ? jsonMapOrEmpty(jsonField(*result_, "quality")) : Json::object();
  for (const QualityRow& row : kQualityRows)
    if (!isAuditFlagCollected(jsonField(quality, row.flag))) return false;
  return true;
}

// Returns nullptr for a row outside the loaded spans. The sheet gets its own copy of the span, so
// clearing the model later does not change it, but it shares the page's reader. With the page as
// its parent, the QML engine does not take ownership of it.
AuditContentViewer* AuditDetailPageState::openSpanSheet(int row) {
  const std::vector<Json>& spans = spanModel_.spans();
  if (row < 0 || row >= int(spans.size())) return nullptr;
  return new AuditContentViewer(spans[std::size_t(row)], reader_, clipboard_, this);
}

void AuditDetailPageState::releaseSpanSheet(QObject* sheet) {
  // Accepts only a sheet that this page made; null and other objects are ignored. close() comes
  // first so that running reads end, and deleteLater keeps the object until control is back in the
  // event loop, as the call may come from the sheet's own handlers.
  if (auto* viewer = qobject_cast<AuditContentViewer*>(sheet); viewer && viewer->parent() == this) {
    viewer->close();
    viewer->deleteLater();
  }
}

}  // namespace nolu
