// Shared main of every test executable: a headless GUI application so that
// timers, sockets and offscreen Qt Quick scenes work.
#include "support/QmlComponentFaults.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  if (qgetenv("QT_QUICK_BACKEND").isEmpty()) qputenv("QT_QUICK_BACKEND", "software");
  qputenv("NOLU_TEST_HARNESS", "1");
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  nolu::test::failTestsOnQmlComponentFaults();
  return RUN_ALL_TESTS();
}
