#pragma once

#include <QString>
#include <optional>

namespace nolu::dev {

// The demo agent's diagrams: "diagram" is answered with a flowchart in a
// mermaid block, "broken diagram" with a block that does not parse.
struct DevDemoDiagram {
  static std::optional<QString> reply(const QString& asked);
  static QString flowchartReply();
  static QString brokenReply();
};

}  // namespace nolu::dev
