#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>

// Every library of app/ is built with NOLU_LOG_CATEGORY_FN naming the accessor
// of its own category (nolu.im for app/im, nolu.conversations for the
// conversation list, ...), defined in a source the build generates for it
// (cmake/NoluSubsystem.cmake). Code built outside those libraries (tests,
// benchmarks) logs under plain "nolu".
#ifdef NOLU_LOG_CATEGORY_FN
Q_DECLARE_LOGGING_CATEGORY(NOLU_LOG_CATEGORY_FN)
#endif

namespace nolu {

// The category of code built outside the app's libraries.
const QLoggingCategory& defaultLogCategory();

// The one app-wide sink for diagnostic lines. Every component logs through
// diagnosticLog(); the entry decides where lines go (stdout, nowhere, a test).
// The sink is given the line's category name ("nolu.im") and the line.
using LogSink = std::function<void(const char* category, const QString& line)>;

// Hands `line` to the sink unless the category's debug output is off
// (QT_LOGGING_RULES="nolu.im.debug=false" silences the IM core).
void diagnosticLogIn(const QLoggingCategory& category, const QString& line);

// Logs under the category of the library the calling code is built into.
// Internal linkage on purpose: every library's copy names its own category,
// also where the program links all their objects into one library.
static inline void diagnosticLog(const QString& line) {
#ifdef NOLU_LOG_CATEGORY_FN
  diagnosticLogIn(::NOLU_LOG_CATEGORY_FN(), line);
#else
  diagnosticLogIn(defaultLogCategory(), line);
#endif
}

// Replaces the sink; an empty function restores the default printer (stdout).
void setDiagnosticLogSink(LogSink sink);

// A sink that drops every line.
LogSink discardingLogSink();

}  // namespace nolu
