#pragma once

#include "core/DiagnosticLog.h"

#include <QStringList>

namespace nolu::test {

// Collects diagnostic lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    setDiagnosticLogSink([this](const QString& line) { lines.append(line); });
  }
  ~LogCapture() { setDiagnosticLogSink({}); }

  bool contains(const QString& fragment) const {
    for (const QString& l : lines)
      if (l.contains(fragment)) return true;
    return false;
  }

  QStringList lines;
};

}  // namespace nolu::test
