/*
 * Passes links straight to connected listeners, or queues them until a connection to linkReceived
 * schedules a flush through the event loop.
 */
#include "core/platform/DeepLinks.h"

#include <QMetaMethod>
#include <utility>

namespace nolu {

void DeepLinks::deliver(const QString& link) {
  if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinks::linkReceived))) {
    Q_EMIT linkReceived(link);
    return;
  }
  waiting_ << link;
  while (waiting_.size() > kMaxWaitingLinks) waiting_.removeFirst();
}

void DeepLinks::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&DeepLinks::linkReceived) || waiting_.isEmpty()) return;
  // After the connection is made: the follower gets them in order.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Emptying the queue before emitting means a second scheduled flush finds nothing and no
        // link is sent twice.
        const QStringList links = std::exchange(waiting_, {});
        for (const QString& link : links) Q_EMIT linkReceived(link);
      },
      Qt::QueuedConnection);
}

}  // namespace nolu
