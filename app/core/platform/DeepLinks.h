#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace nolu {

// Links of the app scheme and share links handed to the program by the
// operating system: the one that started it and every later one.
class DeepLinks : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The link that started the program; empty text when there was none.
  virtual QCoro::Task<PlatformResult<QString>> initialLink() = 0;

 Q_SIGNALS:
  void linkReceived(const QString& link);
  void streamError(const QString& error);
};

}  // namespace nolu
