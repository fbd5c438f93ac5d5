/*
 * Turns loosely typed manifest and span values into the texts, tones and icons of the audit page.
 * Each function depends on its arguments and the current translations and keeps no state between
 * calls. Values that are missing or unreadable become a dash, a translated text or a default look,
 * so callers need no check of their own. The dash is shared through kDashText, which lets a caller
 * compare with it and hide a field.
 */
#include "audit_skills/audit/AuditDisplay.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QDateTime>

namespace nolu {

namespace {
const QString kDash = QStringLiteral("\u2014");
}

QString kDashText() { return kDash; }

// The units change between 999, which gives "999ms", and 1000, which gives "1.00s".
QString formatAuditDuration(std::optional<qint64> ms) {
  if (!ms) return kDash;
  if (*ms > 999) return QString::number(double(*ms) / 1000.0, 'f', 2) + QLatin1Char('s');
  return QString::number(*ms) + QStringLiteral("ms");
}

QString formatAuditStartTime(const Json& value, const QTimeZone& zone) {
  const std::optional<QString> text = value.is_null() ? std::nullopt : std::optional(jsonTextForm(value).trimmed());
  if (!text || text->isEmpty()) return i18n("chat_audit_detail_time_missing");
  // Qt takes a text without an offset as the machine's local time, while one with an offset keeps
  // it. The conversion to `zone` comes after that: 10:00:00Z shows as 12:00:00 in a zone two hours
  // ahead of UTC.
  QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(*text, Qt::ISODate);
  if (!at.isValid()) return i18n("chat_audit_detail_time_missing");
  return at.toTimeZone(zone).toString(QStringLiteral("HH:mm:ss"));
}

QString shortAuditId(const Json& value) {
  const QString text = value.is_null() ? QString() : jsonTextForm(value);
  if (text.isEmpty()) return kDash;
  // The limit lies above the 17 characters of the short form, so shortening always saves
  // something: 21 characters lose five in the middle and gain the ellipsis.
  if (text.size() <= 20) return text;
  return text.left(10) + QStringLiteral("\u2026") + text.right(6);
}

QString spanDurationText(const Json& span) {
  const std::optional<qint64> d = tryParseIntLoose(jsonField(span, "duration_ms"));
  const QString kind = jsonTextOrEmpty(jsonField(span, "kind"));
  if (!d) {
    return kind == QLatin1String("llm_request") ? i18n("chat_audit_detail_llm_duration_unavailable")
                                                : i18n("chat_audit_detail_duration_missing");
  }
  // Zero is called imprecise only for a tool call whose start and end read the same, which
  // includes both being absent, as two empty optionals compare equal. A zero on another kind shows
  // as "0ms".
  if (*d == 0 && kind == QLatin1String("tool_call") &&
      looseText(jsonField(span, "started_at")) == looseText(jsonField(span, "ended_at")))
    return i18n("chat_audit_detail_duration_imprecise");
  return formatAuditDuration(d);
}

bool isAuditFlagCollected(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  // Values other than null and booleans are compared by their text form, so a number does not
  // count as collected.
  const QString text = jsonTextForm(value).toLower();
  return text == QLatin1String("complete") || text == QLatin1String("completed") || text == QLatin1String("captured") ||
         text == QLatin1String("true");
}

QString auditTargetStateText(const Json& state) {
  const std::optional<QString> text = looseText(state);
  if (!text) return i18n("chat_audit_detail_unknown");
  const QString s = text->toLower();
  if (s == QLatin1String("accepted")) return i18n("chat_audit_detail_target_state_accepted");
  if (s == QLatin1String("recording")) return i18n("chat_audit_detail_target_state_recording");
  if (s == QLatin1String("finalizing")) return i18n("chat_audit_detail_target_state_finalizing");
  if (s == QLatin1String("ready")) return i18n("chat_audit_detail_target_state_ready");
  if (s == QLatin1String("partial")) return i18n("chat_audit_detail_target_state_partial");
  if (s == QLatin1String("failed") || s == QLatin1String("cancelled"))
    return i18n("chat_audit_detail_target_state_failed");
  // A state not known here is shown as it came, in its own case and not lowered.
  return *text;
}

// A missing or unknown status reads as running, unlike auditTargetStateText, which shows unknown
// states as they are. "cancelled" shares the text and tone of "failed".
AuditStatusLook auditStatusLook(const Json& status) {
  const QString s = status.is_null() ? QString() : jsonTextForm(status).toLower();
  if (s == QLatin1String("completed") || s == QLatin1String("complete") || s == QLatin1String("ok"))
    return {i18n("chat_audit_detail_status_completed"), AuditStatusTone::primary};
  if (s == QLatin1String("failed") || s == QLatin1String("cancelled"))
    return {i18n("chat_audit_detail_status_failed"), AuditStatusTone::error};
  if (s == QLatin1String("partial")) return {i18n("chat_audit_detail_status_partial"), AuditStatusTone::tertiary};
  return {i18n("chat_audit_detail_status_running"), AuditStatusTone::tertiary};
}

QString auditCacheHitRateText(const Json& statistics) {
  const Json& input = jsonField(jsonField(statistics, "total_usage"), "input");
  const std::optional<qint64> cacheRead = tryParseIntLoose(jsonField(input, "cacheRead"));
  const std::optional<qint64> total = tryParseIntLoose(jsonField(input, "total"));
  // The check on the total also keeps the division below from dividing by zero. A cache read of 0
  // is a real value and gives "0.0%"; 457 of 1000 gives "45.7%".
  if (!cacheRead || !total || *total < 1) return kDash;
  const double rate = double(*cacheRead) / double(*total);
  return QString::number(rate * 100.0, 'f', 1) + QLatin1Char('%');
}

// The first "turn" span decides: if its duration can't be read the result is empty, and later
// spans are not tried.
std::optional<qint64> auditTurnDurationMs(const std::vector<Json>& spans) {
  for (const Json& span : spans) {
    if (jsonTextOrEmpty(jsonField(span, "kind")) == QLatin1String("turn"))
      return tryParseIntLoose(jsonField(span, "duration_ms"));
  }
  return std::nullopt;
}

QString auditSpanKindIcon(const QString& kind) {
  if (kind == QLatin1String("llm_request")) return QStringLiteral("assets/icons/toolbar_cpu.svg");
  if (kind == QLatin1String("tool_call")) return QStringLiteral("assets/icons/wrench.svg");
  if (kind == QLatin1String("subagent")) return QStringLiteral("assets/icons/group.svg");
  if (kind == QLatin1String("turn")) return QStringLiteral("assets/icons/refresh.svg");
  return QStringLiteral("assets/icons/circle.svg");
}

}  // namespace nolu

namespace nolu {

QString auditDisplayValue(const Json& value) {
  if (value.is_null()) return kDashText();
  const QString text = jsonTextForm(value);
  if (text.isEmpty()) return kDashText();
  // Only JSON numbers are grouped; a string of digits is returned unchanged.
  if (!value.is_number()) return text;
  // "," at every place inside a run of digits that a whole number of
  // three-digit groups follows to the run's end.
  QString out;
  // The index just past the current run of digits. The loop goes from right to left, so runEnd - i
  // is the number of digits from i to the end of the run. For "1234567" that is 3 at the "5" and 6
  // at the "2", and a comma goes before each: "1,234,567".
  int runEnd = int(text.size());
  for (int i = int(text.size()) - 1; i >= 0; --i) {
    out.prepend(text.at(i));
    if (!text.at(i).isDigit()) {
      runEnd = i;
      continue;
    }
    const int after = runEnd - i;
    // The digit required to the left keeps a comma from opening a run: "-123456" becomes
    // "-123,456", with none after the sign.
    if (i > 0 && text.at(i - 1).isDigit() && after % 3 == 0) out.prepend(QLatin1Char(','));
  }
  return out;
}

// Gives the dash and not an empty text; AuditDetailPageState::providerText compares with it to
// leave the chip empty.
QString auditProviderText(const Json& result) {
  const std::optional<QString> provider = looseText(jsonField(result, "provider"));
  return provider ? *provider : kDash;
}

}  // namespace nolu
