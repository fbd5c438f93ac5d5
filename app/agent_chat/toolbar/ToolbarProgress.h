#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include <QString>
#include <optional>

namespace nolu {

bool isProgressItem(const AgentToolbarItem& item);

// The ring's centre: for the compaction gauge ("压缩") the used share as a
// whole number up to 99, else the item's centre text.
QString progressItemLabel(const QString& centerText, double percent);

constexpr qint64 kRateLimitWindow5hMs = 18'000'000;
constexpr qint64 kRateLimitWindow7dMs = 604'800'000;
// The window of a rate-limit gauge (5 hours or 7 days, in ms); none for any
// other item.
std::optional<qint64> toolbarRateLimitWindow(const AgentToolbarItem& item);
// The reset time of `progress_detail` in epoch ms: Unix seconds above
// 1000000000, else an ISO 8601 date and time; none otherwise.
std::optional<qint64> parseRateLimitResetTime(const QString& detail);

// A compaction gauge cannot be tapped while the agent works or another item
// of the snapshot (as received) is loading.
bool isCompactionBlocked(const AgentToolbarItem& item, const AgentToolbarSnapshot& received, bool agentWorking);

// Whole numbers without decimals, others with one.
QString formatToolbarPercent(double value);
// "1 hour 30 minutes", "59 seconds", "3 days" in the user's language.
QString formatResetDuration(qint64 durationMs);
// Used, remaining and (with a readable reset time) when it resets.
QString rateLimitDetailText(const QString& progressDetail, double percent, qint64 nowMs);
QString threadCompactConfirmTitle(const AgentToolbarItem& item);
QString threadCompactConfirmText(const AgentToolbarItem& item);

// What a tap on a progress gauge does.
struct ProgressTap {
  enum Kind { Nothing, ConfirmAndSend, ShowDetail } kind = Nothing;
  QString title;
  QString detail;
  double percent = 0;
};
ProgressTap progressTapFor(const AgentToolbarItem& item, bool compactionBlocked, qint64 nowMs);

}  // namespace nolu
