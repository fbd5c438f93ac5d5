#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <utility>
#include <vector>

namespace nolu {

// The long message viewer shows its text in chunks of 8192 UTF-16 units,
// never splitting a surrogate pair.
std::vector<std::pair<qsizetype, qsizetype>> longMessageChunks(const QString& text);

class LongMessageChunks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE QStringList split(const QString& text) const;
};

}  // namespace nolu
