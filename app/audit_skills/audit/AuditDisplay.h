#pragma once

#include "core/json/Json.h"

#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

// The display rules of the audit page: pure functions of the manifest and
// span values.
namespace nolu {

// "—" for none; above 999 ms seconds with two decimals ("1.23s"), else
// milliseconds ("850ms").
QString formatAuditDuration(std::optional<qint64> ms);

// An ISO 8601 date-time as local "HH:mm:ss" in `zone`; the missing-time text
// when missing or unreadable.
QString formatAuditStartTime(const Json& value, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "—" when empty; up to 20 characters whole; longer: the first 10, "…" and
// the last 6.
QString shortAuditId(const Json& value);

// A span's duration text: unavailable or missing texts, the imprecise text
// for an instant tool call, else formatAuditDuration.
QString spanDurationText(const Json& span);

// false when missing; a boolean is itself; a text counts when it is
// "complete", "completed", "captured" or "true" (any case).
bool isAuditFlagCollected(const Json& value);

// The text of a target's recording state.
QString auditTargetStateText(const Json& state);

// The colour a status chip takes from the theme.
enum class AuditStatusTone { primary, error, tertiary };
struct AuditStatusLook {
  QString text;
  AuditStatusTone tone = AuditStatusTone::tertiary;
};
AuditStatusLook auditStatusLook(const Json& status);

// The cache hit rate of the statistics ("45.7%"), "—" when the input total
// or the cache read is missing, or the total is below 1.
QString auditCacheHitRateText(const Json& statistics);

// The `duration_ms` of the first span whose kind is "turn".
std::optional<qint64> auditTurnDurationMs(const std::vector<Json>& spans);

// "—", what a value that is not known shows.
QString kDashText();

// The icon of a span kind.
QString auditSpanKindIcon(const QString& kind);

}  // namespace nolu

namespace nolu {

// A statistic for display: "—" when missing or empty, a number grouped by
// thousands ("1,234,567"), any other value as its text form.
QString auditDisplayValue(const Json& value);

// The provider chip of the summary.
QString auditProviderText(const Json& result);

}  // namespace nolu
