/*
 * Answers a text that mentions a diagram with a fixed message around a mermaid block.
 */
#include "DevDemoDiagram.h"

namespace nolu::dev {

// Expects lower-cased text, as replyText passes it. "broken" counts only together with "diagram".
std::optional<QString> DevDemoDiagram::reply(const QString& asked) {
  if (!asked.contains(QLatin1String("diagram"))) return std::nullopt;
  return asked.contains(QLatin1String("broken")) ? brokenReply() : flowchartReply();
}

QString DevDemoDiagram::flowchartReply() {
  return QStringLiteral(
      "Here is how a task runs:\n\n"
      "```mermaid\n"
      "flowchart TD\n"
      "  A[Ask the agent] --> B{Plan ready?}\n"
      "  B -->|yes| C([Run the steps])\n"
      "  B -->|no| D[(Notes)]\n"
      "  C --> E((Done))\n"
      "  D -.-> A\n"
      "```\n\n"
      "Drag the drawing to move it; + and - zoom when it has the focus.");
}

QString DevDemoDiagram::brokenReply() {
  // The misspelt keyword "flowchurt" is what makes the block fail to parse, so it must stay.
  return QStringLiteral(
      "This one does not parse:\n\n"
      "```mermaid\n"
      "flowchurt TD\n"
      "  A --> B\n"
      "```\n");
}

}  // namespace nolu::dev
