/*
 * Wraps two host calls on the text document channel as coroutines. Each packs its arguments into a
 * map, awaits the reply and reduces it to success or an error, dropping any value the host
 * returned. The arguments are taken by value, so the coroutine owns them while it is suspended.
 */
#include "remote_files/documents/TextDocumentChannel.h"

#include "core/platform/NativeChannels.h"

#include <QVariantMap>

namespace nolu {

QCoro::Task<PlatformResult<>> TextDocumentChannel::writeDocument(QByteArray bytes, QString handle) {
  const QVariantMap args{{QStringLiteral("handle"), handle}, {QStringLiteral("bytes"), bytes}};
  const PlatformResult<QVariant> r = co_await channels_.invoke(QString::fromLatin1(NativeChannels::kTextDocument),
                                                               QStringLiteral("writeDocument"), args);
  if (!r) co_return r.error();
  co_return PlatformResult<>::success();
}

QCoro::Task<PlatformResult<>> TextDocumentChannel::closeDocument(QString handle) {
  if (handle.isEmpty()) co_return PlatformResult<>::success();
  const QVariantMap args{{QStringLiteral("handle"), handle}};
  const PlatformResult<QVariant> r = co_await channels_.invoke(QString::fromLatin1(NativeChannels::kTextDocument),
                                                               QStringLiteral("closeDocument"), args);
  // Only a missing handler is forgiven; other errors still reach the caller.
  if (!r && !r.isNoHandler()) co_return r.error();
  co_return PlatformResult<>::success();
}

}  // namespace nolu
