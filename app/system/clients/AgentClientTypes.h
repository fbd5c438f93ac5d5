#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// One agent client type: a command-line agent program the local connector
// can run on this machine.
struct AgentClientTypeInfo {
  QString id;     // the lower-case key agent records and connector replies carry
  QString label;  // display name
  QString iconAsset;
  QString command;              // the program's command name
  int order = 0;                // position in the table, 0..13
  bool monochromeIcon = false;  // a one-colour mark tinted with the text colour
};

// The fourteen client types in display order (list position = `order`).
const QList<AgentClientTypeInfo>& agentClientTypes();

// The row whose id equals the key trimmed and lower-cased; none for an empty
// key or one that names no row (look-ups go by id, not by command).
const AgentClientTypeInfo* agentClientTypeById(const QString& key);

// The display rules for the loosely spelled provider and client-type fields
// of a record. Values are JSON values of any kind (a missing key is null).

// The text form trimmed; none when missing, blank or "null".
std::optional<QString> optionalText(const Json& value);
// The canonical client key: lower case, the part before the first "/",
// without hyphens, underscores and blanks, aliases mapped.
std::optional<QString> normalizeClientKey(const Json& value);
// "acp", "agentapi" and "api" name how an agent is connected, not which
// client runs it.
bool isAdapterKind(const Json& value);
// The label of the first value that names a client row (or "deepseek"),
// adapter kinds skipped.
std::optional<QString> clientLabelOf(const QList<Json>& values);
// A vendor guessed from a model id.
std::optional<QString> modelVendorLabel(const Json& modelId);
// The provider shown for a record; "—" when nothing is known.
QString providerDisplayName(const Json& record);
// A statistic or field for display: "—" when missing or empty, numbers
// grouped by thousands with ",", any other value as its text form.
QString displayValue(const Json& value);

}  // namespace nolu
