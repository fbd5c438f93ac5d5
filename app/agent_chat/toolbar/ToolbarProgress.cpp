/*
 * Holds the rules of the progress gauges: the text in the ring, what a tap does, and the texts a
 * tap shows. progressTapFor is where a tap is decided; it takes the verdict of isCompactionBlocked
 * as an argument and builds rate-limit details through rateLimitDetailText, which in turn parses
 * the reset time and formats the time left. The current time is passed in as epoch milliseconds
 * rather than read here, so equal input gives equal text under the same language.
 */
#include "agent_chat/toolbar/ToolbarProgress.h"

#include "core/i18n/Translations.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace nolu {

bool isProgressItem(const AgentToolbarItem& item) { return item.kind == QLatin1String("progress"); }

QString progressItemLabel(const QString& centerText, double percent) {
  // The share is clamped before it is floored, so it has at most two digits: 42.9 gives "42", 100
  // gives "99", -5 gives "0".
  if (centerText.trimmed() == QStringLiteral("压缩")) {
    return QString::number(qint64(std::floor(std::clamp(percent, 0.0, 99.0))));
  }
  return centerText;
}

std::optional<qint64> toolbarRateLimitWindow(const AgentToolbarItem& item) {
  // The order of the tests below decides mixed cases: both 5h tests on id or centre text come
  // before their 7d counterparts, so an id containing "7d" with the centre text "5h" counts as the
  // 5-hour window. The primary and secondary ids are a last resort and must match in full.
  if (item.local_action != QLatin1String("get_rate_limits")) return std::nullopt;
  const QString id = item.item_id.toLower();
  const QString ct = item.center_text.trimmed().toLower();
  if (id.contains(QLatin1String("5h"))) return kRateLimitWindow5hMs;
  if (ct == QLatin1String("5h")) return kRateLimitWindow5hMs;
  if (id.contains(QLatin1String("7d"))) return kRateLimitWindow7dMs;
  if (ct == QLatin1String("7d")) return kRateLimitWindow7dMs;
  if (id == QLatin1String("rate_limit_primary")) return kRateLimitWindow5hMs;
  if (id == QLatin1String("rate_limit_secondary")) return kRateLimitWindow7dMs;
  return std::nullopt;
}

std::optional<qint64> parseRateLimitResetTime(const QString& detail) {
  const QString text = detail.trimmed();
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  // Digits alone are taken as Unix seconds: 1700000000 gives 1700000000000 ms. The upper bound
  // keeps the multiplication by 1000 well inside qint64. A number of 1000000000 or less, or one
  // too long for qint64 (ok is false), goes on to the date parsing.
  if (digits.match(text).hasMatch()) {
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // Beyond what a date can hold: no reset time.
    if (ok && seconds > 1'000'000'000 && seconds <= 8'640'000'000'000LL) return seconds * 1000;
    if (ok && seconds > 1'000'000'000) return std::nullopt;
  }
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  // A second try with the plain ISO format when the one with milliseconds fails. A text without a
  // UTC offset is read as local time.
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch();
}

bool isCompactionBlocked(const AgentToolbarItem& item, const AgentToolbarSnapshot& received, bool agentWorking) {
  if (item.local_action != QLatin1String("thread_compact")) return false;
  if (agentWorking) return true;
  for (const AgentToolbarItem& other : received.items) {
    // The gauge's own loading flag does not block it; items are told apart by item_id.
    if (other.item_id != item.item_id && other.loading) return true;
  }
  return false;
}

QString formatToolbarPercent(double value) {
  const double rounded = std::round(value * 10.0) / 10.0;
  // The test is on the rounded value, so 41.97 gives "42" and not "42.0", while 42.36 gives
  // "42.4".
  if (rounded == std::floor(rounded)) return QString::number(qint64(rounded));
  return QString::number(rounded, 'f', 1);
}

QString formatResetDuration(qint64 durationMs) {
  // A negative duration becomes 0, and part seconds are cut off: 59999 ms is 59 seconds.
  const qint64 totalSeconds = qMax<qint64>(0, durationMs / 1000);
  const qint64 h = totalSeconds / 3600;
  const qint64 m = (totalSeconds % 3600) / 60;
  const auto unit = [](qint64 n, const char* key) { return QString::number(n) + i18n(key); };
  QString out;
  // Exactly 24 hours still reads as hours; days start at 25. Seconds appear when there is not even
  // a full minute, so 5400000 ms is 1 hour 30 minutes, and 90 seconds is 1 minute.
  if (h <= 24) {
    if (h > 0 && m > 0) {
      out = unit(h, "time_unit_hour") + unit(m, "time_unit_minute");
    } else if (h > 0) {
      out = unit(h, "time_unit_hour");
    } else if (m > 0) {
      out = unit(m, "time_unit_minute");
    } else {
      out = unit(totalSeconds, "time_unit_second");
    }
  } else {
    // Minutes are dropped from here on: 25 hours 30 minutes reads as 1 day 1 hour.
    const qint64 d = h / 24, r = h % 24;
    out = r > 0 ? unit(d, "time_unit_day") + unit(r, "time_unit_hour") : unit(d, "time_unit_day");
  }
  return out.trimmed();
}

namespace {

QString rateLimitUsedLine(double percent) {
  return i18n("rate_limit_used") + QStringLiteral(": ") + formatToolbarPercent(std::clamp(percent, 0.0, 100.0)) +
         QStringLiteral("%");
}

QString rateLimitRemainingLine(double percent) {
  // Clamped first, so a reported 130 percent leaves 0 remaining and not a negative share.
  const double used = std::clamp(percent, 0.0, 100.0);
  return i18n("rate_limit_remaining") + QStringLiteral(": ") +
         formatToolbarPercent(std::clamp(100.0 - used, 0.0, 100.0)) + QStringLiteral("%");
}

}  // namespace

QString rateLimitDetailText(const QString& progressDetail, double percent, qint64 nowMs) {
  QStringList lines{rateLimitUsedLine(percent), rateLimitRemainingLine(percent)};
  if (!progressDetail.isEmpty()) {
    // A detail that cannot be read as a time just leaves the reset line out; the two usage lines
    // stay.
    if (const std::optional<qint64> reset = parseRateLimitResetTime(progressDetail)) {
      // A reset at exactly nowMs is not past yet and shows as 0 seconds left.
      if (*reset < nowMs) {
        lines << i18n("rate_limit_already_reset");
      } else {
        lines << i18n("rate_limit_resets_in").replace(QStringLiteral("$time$"), formatResetDuration(*reset - nowMs));
      }
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QString threadCompactConfirmTitle(const AgentToolbarItem& item) {
  if (!item.confirm_title.trimmed().isEmpty()) return item.confirm_title;
  return i18n("chat_toolbar_thread_compact_confirm_title");
}

QString threadCompactConfirmText(const AgentToolbarItem& item) {
  if (!item.confirm_text.trimmed().isEmpty()) return item.confirm_text;
  // The empty strings become blank lines that set the usage figures apart from the text around
  // them.
  return QStringList{i18n("chat_toolbar_thread_compact_confirm_intro"),
                     QString(),
                     i18n("chat_toolbar_thread_compact_confirm_usage"),
                     rateLimitUsedLine(item.percent),
                     rateLimitRemainingLine(item.percent),
                     QString(),
                     i18n("chat_toolbar_thread_compact_confirm_continue")}
      .join(QLatin1Char('\n'));
}

ProgressTap progressTapFor(const AgentToolbarItem& item, bool compactionBlocked, qint64 nowMs) {
  ProgressTap tap;
  tap.percent = item.percent;
  if (item.local_action == QLatin1String("thread_compact")) {
    // A blocked compaction returns with kind Nothing, so its description is not shown in place of
    // the confirmation.
    if (!compactionBlocked) tap.kind = ProgressTap::ConfirmAndSend;
    return tap;
  }
  if (item.local_action == QLatin1String("get_rate_limits")) {
    tap.kind = ProgressTap::ShowDetail;
    // For a rate limit progress_desc is a translation key; the plain gauges further down show
    // theirs as it came.
    const QString key = item.progress_desc.trimmed();
    const QString translated = key.isEmpty() ? QString() : i18n(key);
    tap.title = translated;
    tap.detail = rateLimitDetailText(item.progress_detail, item.percent, nowMs);
    return tap;
  }
  if (!item.progress_desc.isEmpty() || !item.progress_detail.isEmpty()) {
    tap.kind = ProgressTap::ShowDetail;
    tap.title = item.progress_desc;
    tap.detail = item.progress_detail;
  }
  return tap;
}

}  // namespace nolu
