#pragma once

#include <QStringList>

namespace nolu {

class AppShell;

// Start-up measurement: with NOLU_EXIT_AFTER_FIRST_FRAME=1 the program prints
//   nolu-first-frame route=<route> rss_kb=<resident KiB> main_cpu_ms=<ms> cpu_ms=<ms>
// on standard output once the first route has been on screen for a frame,
// and exits with 0 (or prints "nolu-first-frame failed" and exits with 2 when
// the bootstrap fails); the CPU times are the main thread's and the
// process's until then. With NOLU_SETTLE_MS=<n> as well it stays n ms more,
// prints "nolu-settled rss_kb=<resident KiB> longest_stall_ms=<ms>
// stall_ended_ms=<ms>" (the main thread's longest time away from its event
// loop in those n ms, and when it ended) and only then exits. The
// start-up benchmark runs the program this way.
void installStartupProbe(AppShell& shell);

// With NOLU_STARTUP_PHASES=1: prints "nolu-phase <name> main_cpu_ms=<ms>
// wall_ms=<ms>" on standard error (the main thread's CPU time and the time
// since the process started), so a start can be split into its steps.
void markStartupPhase(const char* name);

// With NOLU_ROUTE_PROBE=1: prints "nolu-route <route> <arguments as JSON>"
// on standard output each time another page comes to the top, so a test that
// runs the built program sees where it went.
void installRouteProbe(AppShell& shell);

// With NOLU_HOST_PROBE=1: prints "nolu-arguments <arguments as a JSON array>"
// on standard output, the command line the module's entry was given.
void reportModuleArguments(const QStringList& arguments);

// Resident memory of this process in KiB (VmRSS), 0 when unknown.
long residentMemoryKb();

}  // namespace nolu
