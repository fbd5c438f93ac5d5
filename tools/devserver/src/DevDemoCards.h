#pragma once

#include <QString>
#include <QStringList>

namespace nolu::dev {

// The demo agent's card showcase: "card demo" is answered with one message
// of each card kind, in kind order, so the client's card handling can be
// looked at and driven from a running app.
struct DevDemoCards {
  static bool isRequest(const QString& content);
  // Fourteen message texts, a link alone or a markdown link, both link
  // forms among them.
  static QStringList messages(const QString& sessionId);
};

}  // namespace nolu::dev
