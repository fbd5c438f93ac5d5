#pragma once

#include "core/DiagnosticLog.h"

#include <QStringList>

namespace nolu::test {

// Collects diagnostic lines, and the category of each, for the life of the
// object. Tests assert what the code did, not how it words its lines: use it
// for lines whose wording is itself the output, for categories, and to print
// the lines when a wait fails.
class LogCapture {
 public:
  LogCapture() {
    setDiagnosticLogSink([this](const char* category, const QString& line) {
      categories.append(QString::fromLatin1(category));
      lines.append(line);
    });
  }
  ~LogCapture() { setDiagnosticLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const QString& fragment) const {
    for (const QString& l : lines)
      if (l.contains(fragment)) return true;
    return false;
  }

  void clear() {
    lines.clear();
    categories.clear();
  }

  QStringList lines;
  QStringList categories;  // one per line
};

}  // namespace nolu::test
