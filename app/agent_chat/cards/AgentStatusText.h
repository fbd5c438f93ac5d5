#pragma once

#include <QString>

namespace nolu {

class Translations;

// Agents' plug-ins report progress and outcomes in fixed English or Chinese
// sentences inside their cards. Every sentence known here is shown in the
// user's language, with the values it carries (provider, path, request id,
// toolbar type and label, worker status) put into the translated text; a
// sentence not known, or a key the tables do not translate, comes back as it
// came. Line by line: a text of several lines keeps its line feeds.
QString localizeAgentStatusText(const QString& text);
QString localizeAgentStatusText(const QString& text, const Translations& texts);
QString localizeAgentStatusLine(const QString& line, const Translations& texts);

}  // namespace nolu
