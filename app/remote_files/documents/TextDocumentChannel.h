#pragma once

#include "core/platform/PlatformResult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace nolu {

class NativeChannels;

// The two calls to the host that supplied a document: take the edited bytes
// back under its handle, and let the document go.
class TextDocumentChannel {
 public:
  explicit TextDocumentChannel(NativeChannels& channels) : channels_(channels) {}

  // The host's error (no handler included) reaches the caller.
  QCoro::Task<PlatformResult<>> writeDocument(QByteArray bytes, QString handle);
  // Nothing is sent for an empty handle; a host without a handler is not an
  // error.
  QCoro::Task<PlatformResult<>> closeDocument(QString handle);

 private:
  NativeChannels& channels_;
};

}  // namespace nolu
