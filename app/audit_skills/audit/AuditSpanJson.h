#pragma once

#include "core/json/Json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The span sheet's JSON: which captured contents a span only refers to, the
// span with the contents read put in place, and its indented lines.
namespace nolu {

// The content ids of maps that carry a `content_id` without a non-null
// `content`, depth first in order of appearance, each once.
QStringList collectPendingContentIds(const Json& value);

// A copy of the value in which every map with a `content_id` has its
// `content` right after the id: the loaded text when there is one, else its
// own `content` (resolved) when it had one, else none.
Json resolveAuditContent(const Json& value, const QHash<QString, QString>& loaded);

// One line of the indented JSON. A `content` text is a line of its own
// (`isContent`), shown collapsed or whole by the sheet.
struct AuditJsonLine {
  QString text;  // the whole line, indent and comma included
  bool isContent = false;
  QString contentText;  // isContent: the text itself
  int depth = 0;
  QString path;  // "$.input.content"
  bool comma = false;
};

// The lines of `value` at `depth` under `path`: keys and values JSON-encoded,
// two spaces of indent a level, every entry but the last followed by ",".
std::vector<AuditJsonLine> renderAuditJson(const Json& value, int depth = 0, const QString& path = QStringLiteral("$"),
                                           const QString* key = nullptr, bool hasNext = false);

// The JSON encoding of a value (a text with its quotes and escapes).
QString auditJsonEncode(const Json& value);

// The copy of the whole JSON: indented by two spaces.
QString auditJsonIndented(const Json& value);

}  // namespace nolu
