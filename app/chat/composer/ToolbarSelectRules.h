#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include <QList>
#include <QString>

namespace nolu {

// The options the searchable sheet lists for a query: all of them when it
// is empty, else those whose label or id holds it, in any case.
QList<AgentToolbarOption> filteredToolbarOptions(const QList<AgentToolbarOption>& options, const QString& query);

// Whether the item's current value names the option (by id or label,
// trimmed, in any case); an empty value names none.
bool isSelectedToolbarOption(const QString& currentValue, const AgentToolbarOption& option);

// The elapsed share (0..100) of a rate-limit window that resets at
// `resetAtMs`.
double toolbarGaugeElapsedPercent(qint64 resetAtMs, qint64 windowMs, qint64 nowMs);

}  // namespace nolu
