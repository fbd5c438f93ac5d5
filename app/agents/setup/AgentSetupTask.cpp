/*
 * Fills in the setup text that is pasted into an agent client, and finds and lists the install
 * guides it comes from. Lookup and page rows both pass types through normalizeInstallType, so
 * types meet in that one form.
 */
#include "agents/setup/AgentSetupTask.h"

#include <QVariantMap>

namespace nolu {

QString renderTaskTemplate(const QString& templ, const QString& agentName, const QString& agentId,
                           const QString& apiKey, const QString& apiEndpoint) {
  QString text = templ.trimmed();
  if (text.isEmpty()) return QString();
  const std::pair<const char*, QString> values[] = {
      {"{{agent_name}}", agentName.trimmed()},
      {"{{agent_id}}", agentId.trimmed()},
      {"{{api_key}}", apiKey.trimmed()},
      {"{{api_endpoint}}", apiEndpoint.trimmed()},
  };
  for (const auto& [placeholder, value] : values) {
    const QString marker = QLatin1String(placeholder);
    // Tested before the value is, so an empty API key does not spoil a template that never
    // mentions {{api_key}}.
    if (!text.contains(marker)) continue;
    if (value.isEmpty()) return QString();
    text.replace(marker, value);
  }
  return text;
}

std::optional<AgentInstallGuide> guideForType(const QList<AgentInstallGuide>& guides, const QString& type) {
  const QString wanted = normalizeInstallType(type);
  // Stop here when the type normalises to nothing, or it would match a guide whose own type does
  // so too.
  if (wanted.isEmpty()) return std::nullopt;
  for (const AgentInstallGuide& g : guides)
    if (normalizeInstallType(g.type) == wanted) return g;
  return std::nullopt;
}

QVariantList installGuideRows(const QList<AgentInstallGuide>& guides) {
  QVariantList out;
  for (const AgentInstallGuide& g : guides) {
    const QString label = g.label.trimmed();
    out.append(QVariantMap{{QStringLiteral("type"), normalizeInstallType(g.type)},
                           {QStringLiteral("label"), label.isEmpty() ? g.type : g.label},
                           {QStringLiteral("intro"), g.intro.trimmed()}});
  }
  return out;
}

}  // namespace nolu
