#pragma once

#include <QString>
#include <optional>

namespace nolu {

class Translations;

// The user's message for a failed global npm install, from its collected
// output (tests in this order on the lower-cased text: permission, network,
// missing package, full disk; else the last non-blank line, cut at 100
// characters).
QString connectorNpmErrorKey(const QString& output, const Translations& texts);

// Seconds as the status card shows them: "59s", "59m", "1h 2m".
QString formatUptime(qint64 seconds);

// A newer connector than the running one: the latest version must parse; an
// installed version that does not parse counts as older while the
// connector runs.
bool isUpdateAvailable(const QString& latestVersion, const QString& installedVersion, bool running);

// An upgrade the connector accepted for this latest version, less than
// 15 minutes ago (or at an unknown time).
inline constexpr qint64 kUpgradeQueuedForMs = 900'000;
bool isUpgradeQueued(const QString& queuedVersion, const QString& latestVersion, std::optional<qint64> queuedAtMs,
                     qint64 nowMs);

// Backoff of the restart watchdog after n failed restarts in a row: 10, 20,
// 40, 80, 160, then 300 s.
qint64 connectorRestartBackoffMs(int failures);

}  // namespace nolu
