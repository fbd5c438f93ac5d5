/*
 * Keeps at most one handler per channel name and passes incoming calls to it, while outgoing calls
 * complete at once with a NoHandler error.
 */
#include "core/platform/NativeChannels.h"

namespace nolu {

QCoro::Task<PlatformResult<QVariant>> NativeChannels::invoke(QString channel, QString method, QVariant arguments) {
  Q_UNUSED(arguments);
  co_return PlatformError::noHandler(
      QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel));
}

void NativeChannels::setMethodCallHandler(const QString& channel, Handler handler) {
  if (handler)
    handlers_.insert(channel, std::move(handler));
  else
    handlers_.remove(channel);
}

bool NativeChannels::deliver(const QString& channel, const QString& method, const QVariant& arguments) {
  const auto it = handlers_.constFind(channel);
  if (it == handlers_.constEnd()) return false;
  // Copy: the handler may replace itself.
  Handler handler = it.value();
  handler(method, arguments);
  // True says that a handler ran, not that it knew the method.
  return true;
}

}  // namespace nolu
