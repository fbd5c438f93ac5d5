/*
 * Passes a line to the installed sink, or to stdout when none is set, provided the category's
 * debug output is on.
 */
#include "core/DiagnosticLog.h"

#include <QMutex>
#include <cstdio>

namespace nolu {
namespace {

QMutex& sinkMutex() {
  static QMutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

void printToStdout(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

const QLoggingCategory& defaultLogCategory() {
  static const QLoggingCategory category("nolu");
  return category;
}

void diagnosticLogIn(const QLoggingCategory& category, const QString& line) {
  if (!category.isDebugEnabled()) return;
  LogSink sink;
  {
    QMutexLocker lock(&sinkMutex());
    // Copied so that the sink runs without the lock; one that logs or replaces the sink would
    // otherwise deadlock on the non-recursive mutex.
    sink = currentSink();
  }
  if (sink) {
    sink(category.categoryName(), line);
  } else {
    printToStdout(line);
  }
}

void setDiagnosticLogSink(LogSink sink) {
  QMutexLocker lock(&sinkMutex());
  currentSink() = std::move(sink);
}

LogSink discardingLogSink() {
  // A callable that does nothing, not an empty function, which would select stdout.
  return [](const char*, const QString&) {};
}

}  // namespace nolu
