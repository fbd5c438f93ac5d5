/*
 * Formats the app version for display and keeps the result in one process-wide optional that the
 * label objects read. An object that finds it empty when constructed queues a zero-delay timer
 * that fills it and then signals the change.
 */
#include "core/views/AppVersionText.h"

#include "core/platform/AppVersionInfo.h"

#include <QTimer>
#include <optional>

namespace nolu {
namespace {

std::optional<QString>& appVersionLoaded() {
  static std::optional<QString> text;
  return text;
}

}  // namespace

QString formatAppVersion(const QString& buildNumber, const QString& version) {
  const QString v = version.trimmed();
  QString b = buildNumber.trimmed();
  if (v.isEmpty()) return QStringLiteral("--");
  if (b.isEmpty()) return v;
  bool ok = false;
  const qlonglong n = b.toLongLong(&ok);
  // Version 1.2.3 with build 12456 gives "1.2.3 (456)"; a build that does not parse as an integer
  // is kept as it stands.
  if (ok && n > 999) b = QString::number(n % 1000);
  return v + QStringLiteral(" (") + b + QLatin1Char(')');
}

AppVersionText::AppVersionText(QObject* parent) : QObject(parent) {
  if (appVersionLoaded()) return;
  // Read once, after the label has shown "--" for its first frame.
  QTimer::singleShot(0, this, [this] {
    // Several objects may have queued this before the first ran: one loads the text, but each must
    // signal its own bindings.
    if (!appVersionLoaded()) {
      const AppVersionInfo& info = appVersionInfo();
      appVersionLoaded() = formatAppVersion(info.buildNumber, info.version);
    }
    emit textChanged();
  });
}

QString AppVersionText::text() const { return appVersionLoaded().value_or(QStringLiteral("--")); }

}  // namespace nolu
