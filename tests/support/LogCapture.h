#pragma once

#include "core/DiagnosticLog.h"

#include <QMutex>
#include <QStringList>
#include <memory>

namespace nolu::test {

// Collects diagnostic lines, and the category of each, for the life of the
// object. Tests assert what the code did, not how it words its lines: use it
// for lines whose wording is itself the output, for categories, and to print
// the lines when a wait fails.
//
// Lines come from any thread (the store's worker logs too), so the lists sit
// behind a lock and are read as copies; the sink holds them by a shared
// pointer, as a worker may still be in its call when the capture goes.
class LogCapture {
 public:
  LogCapture() : state_(std::make_shared<State>()) {
    setDiagnosticLogSink([state = state_](const char* category, const QString& line) {
      QMutexLocker lock(&state->mutex);
      state->categories.append(QString::fromLatin1(category));
      state->lines.append(line);
    });
  }
  ~LogCapture() { setDiagnosticLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&state_->mutex);
    return state_->lines;
  }
  QStringList categories() const {  // one per line
    QMutexLocker lock(&state_->mutex);
    return state_->categories;
  }

  bool contains(const QString& fragment) const {
    for (const QString& l : lines())
      if (l.contains(fragment)) return true;
    return false;
  }

  void clear() {
    QMutexLocker lock(&state_->mutex);
    state_->lines.clear();
    state_->categories.clear();
  }

 private:
  struct State {
    QMutex mutex;
    QStringList lines;
    QStringList categories;
  };
  std::shared_ptr<State> state_;
};

}  // namespace nolu::test
