#pragma once

#include "core/platform/NativeChannels.h"

#include <QVariantMap>
#include <optional>
#include <vector>

namespace nolu::test {

// A host that records what it was asked and answers as told.
class RecordingDocumentHost : public NativeChannels {
 public:
  struct Call {
    QString channel, method;
    QVariantMap args;
  };
  std::vector<Call> calls;
  bool accepts = false;                 // takes every call
  std::optional<PlatformError> answer;  // else refuses with this; none: no handler

  QCoro::Task<PlatformResult<QVariant>> invoke(QString channel, QString method, QVariant arguments) override {
    calls.push_back({channel, method, arguments.toMap()});
    if (accepts) co_return QVariant();
    if (answer) co_return *answer;
    co_return PlatformError::noHandler(QStringLiteral("no handler"));
  }
};

}  // namespace nolu::test
