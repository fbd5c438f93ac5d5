#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nolu {

// Links of the app scheme and share links handed to the program by the
// operating system: the one that started it and every later one.
class DeepLinks : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The link that started the program; empty text when there was none.
  virtual QCoro::Task<PlatformResult<QString>> initialLink() = 0;

  // A later link from the desktop, emitted as linkReceived. Links that come
  // while nothing follows the stream yet (its reader starts after the first
  // frame; a second start may hand one on before that) wait for the first
  // follower, the newest kMaxWaitingLinks of them.
  static constexpr int kMaxWaitingLinks = 8;
  void deliver(const QString& link);

 Q_SIGNALS:
  void linkReceived(const QString& link);
  void streamError(const QString& error);

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  QStringList waiting_;
};

}  // namespace nolu
