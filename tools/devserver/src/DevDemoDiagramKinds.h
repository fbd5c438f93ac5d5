#pragma once

#include <QString>
#include <QStringList>

namespace nolu::dev {

// The demo agent's diagram showcase: "diagrams" is answered with one message
// per diagram kind, each a fenced mermaid block, so every kind can be looked
// at in a running app.
struct DevDemoDiagramKinds {
  static bool isRequest(const QString& content);
  static QStringList messages();
};

}  // namespace nolu::dev
