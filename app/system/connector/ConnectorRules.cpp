/*
 * Decides what to show about the connector and when to act on it: npm failure messages, uptime
 * text, whether an update is due or already queued, and the wait before a restart. The functions
 * keep no state, and the caller passes in the current time, versions and failure count.
 */
#include "system/connector/ConnectorRules.h"

#include "core/i18n/Translations.h"
#include "system/connector/Semver.h"

#include <QStringList>
#include <algorithm>

namespace nolu {

// Returns the finished text, not a key. Order matters where words overlap: output with both
// "EACCES" and "404" is reported as a permission problem.
QString connectorNpmErrorKey(const QString& output, const Translations& texts) {
  const QString lower = output.toLower();
  const auto has = [&](const char* word) { return lower.contains(QLatin1String(word)); };
  if (has("eacces") || has("permission denied"))
    return texts.text(QLatin1String(textKey("system_permission_denied")))
        .arg(QStringLiteral("npm install nolu-connector"));
  if (has("enotfound") || has("network") || has("timeout"))
    return texts.text(QLatin1String(textKey("system_network_failed")));
  if (has("404") || has("not found")) return texts.text(QLatin1String(textKey("system_package_not_found")));
  if (has("enospc")) return texts.text(QLatin1String(textKey("system_disk_full")));
  const QStringList lines = output.trimmed().split(u'\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (line.isEmpty()) continue;
    return line.size() <= 100 ? line : line.left(100) + QStringLiteral("...");
  }
  return texts.text(QLatin1String(textKey("system_operation_failed")))
      .arg(QStringLiteral("npm install nolu-connector"));
}

QString formatUptime(qint64 seconds) {
  if (seconds < 60) return QString::number(seconds) + u's';
  if (seconds < 3600) return QString::number(seconds / 60) + u'm';
  return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

bool isUpdateAvailable(const QString& latestVersion, const QString& installedVersion, bool running) {
  const std::optional<Semver> latest = extractSemver(latestVersion);
  if (!latest) return false;
  const std::optional<Semver> installed = extractSemver(installedVersion);
  if (!installed) return running;
  return *installed < *latest;
}

bool isUpgradeQueued(const QString& queuedVersion, const QString& latestVersion, std::optional<qint64> queuedAtMs,
                     qint64 nowMs) {
  if (queuedVersion.isEmpty() || queuedVersion != latestVersion) return false;
  // The limit is exclusive: at exactly 900000 ms the upgrade no longer counts as queued.
  return !queuedAtMs || nowMs - *queuedAtMs < kUpgradeQueuedForMs;
}

qint64 connectorRestartBackoffMs(int failures) {
  if (failures <= 1) return 10'000;
  const int e = std::clamp(failures - 1, 0, 8);
  // Doubles from 10 s: 5 failures give 10000 << 4 = 160000, and 6 give 320000, cut to 300000. The
  // clamp above keeps the shift small however long the failures go on.
  return std::min<qint64>(10'000LL << e, 300'000);
}

}  // namespace nolu
