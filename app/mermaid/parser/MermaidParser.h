#pragma once

#include <QString>
#include <QStringView>

#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// The diagram text of a "mermaid" code block to one model or one fixed
// English error text. Keeps no state and never throws; every call builds a
// fresh result. Callers share `MermaidParser::shared()`.
class MermaidParser {
 public:
  static const MermaidParser& shared();

  ChatMermaidParseResult parseMermaid(QStringView source) const;
};

// `MermaidParser::shared().parseMermaid(source)`.
ChatMermaidParseResult parseMermaid(QStringView source);

// Trims, then removes one enclosing pair of double quotes, else of single
// quotes.
QString stripMermaidQuotes(QStringView text);

// A diagnostic line of the parser, at debug level. Callers pass fixed texts
// and counts, never the diagram's text: it comes from a chat message.
void logMermaidParser(const QString& message);

}  // namespace nolu
