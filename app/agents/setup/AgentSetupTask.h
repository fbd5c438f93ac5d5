#pragma once

#include "agents/records/AgentCatalogue.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace nolu {

// A guide's task text with the agent's values put in. Placeholders are
// "{{agent_name}}", "{{agent_id}}", "{{api_key}}" and "{{api_endpoint}}",
// filled in that order; a placeholder that is present while its value is
// empty makes the whole result empty (a half-filled task would not work when
// pasted). Values and template are trimmed first.
QString renderTaskTemplate(const QString& templ, const QString& agentName, const QString& agentId,
                           const QString& apiKey, const QString& apiEndpoint);

// The first guide whose type matches once both are normalised; none for an
// empty type.
std::optional<AgentInstallGuide> guideForType(const QList<AgentInstallGuide>& guides, const QString& type);

// The guides as the pages' rows: {type (normalised), label (the raw type
// when blank), intro}.
QVariantList installGuideRows(const QList<AgentInstallGuide>& guides);

}  // namespace nolu
