/*
 * Pure rules for a toolbar's option sheet and rate-limit gauge, computed from the arguments alone
 * with no state kept between calls.
 */
#include "chat/composer/ToolbarSelectRules.h"

namespace nolu {

QList<AgentToolbarOption> filteredToolbarOptions(const QList<AgentToolbarOption>& options, const QString& query) {
  if (query.isEmpty()) return options;
  const QString q = query.toLower();
  QList<AgentToolbarOption> out;
  for (const AgentToolbarOption& o : options) {
    if (o.label.toLower().contains(q) || o.option_id.toLower().contains(q)) out.append(o);
  }
  return out;
}

bool isSelectedToolbarOption(const QString& currentValue, const AgentToolbarOption& option) {
  const QString v = currentValue.trimmed().toLower();
  if (v.isEmpty()) return false;
  return v == option.option_id.trimmed().toLower() || v == option.label.trimmed().toLower();
}

double toolbarGaugeElapsedPercent(qint64 resetAtMs, qint64 windowMs, qint64 nowMs) {
  if (windowMs <= 0) return 0;
  const qint64 remaining = resetAtMs - nowMs;
  if (remaining < 1) return 100;
  // With a window of 1000 ms and 250 ms left this gives 75. A reset a whole window or more away
  // falls through to 0.
  if (remaining < windowMs) return 100.0 * (1.0 - double(remaining) / double(windowMs));
  return 0;
}

}  // namespace nolu
