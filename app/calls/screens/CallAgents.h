#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace nolu {

// One of the user's agents as the voice agent picker lists it.
struct CallAgent {
  QString id;
  QString name;
  QString introduction;
  QString avatarUrl;
  QString mediaCapability;  // "text" when the record has none
};

// The user's agents (the agent service's list, in its order).
class CallAgents : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<CallAgent> agents() const = 0;
  // Asks for the list again; changed() follows when it did change.
  virtual void reload() = 0;

 Q_SIGNALS:
  void changed();
};

}  // namespace nolu
