/*
 * Turns certain QML engine messages into test failures: the handler looks for known fragments in
 * each message, records a failure on a match and passes the message on.
 */
#include "support/QmlComponentFaults.h"

#include <gtest/gtest.h>

namespace nolu::test {

namespace {

QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (isQmlComponentFault(message)) ADD_FAILURE() << "QML: " << message.toStdString();
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

bool isQmlComponentFault(const QString& message) {
  static const char* const kFaults[] = {
      "QQmlComponent: Component is not ready",
      "Cannot instantiate bound component outside its creation context",
      "QQmlContext: Cannot set property on internal context",
  };
  for (const char* fault : kFaults)
    if (message.contains(QLatin1String(fault))) return true;
  return false;
}

// Call this once: a second call would save handleMessage as its own predecessor, and it would then
// call itself without end.
void failTestsOnQmlComponentFaults() { previousHandler = qInstallMessageHandler(&handleMessage); }

}  // namespace nolu::test
