#pragma once

#include <QString>
#include <functional>

namespace nolu {

// The one app-wide sink for diagnostic lines. Every component logs through
// diagnosticLog(); the entry decides where lines go (stdout, nowhere, a test).
using LogSink = std::function<void(const QString& line)>;

void diagnosticLog(const QString& line);

// Replaces the sink; an empty function restores the default printer (stdout).
void setDiagnosticLogSink(LogSink sink);

// A sink that drops every line.
LogSink discardingLogSink();

}  // namespace nolu
