/*
 * Builds the version record on the first call and keeps it, so an application name set after that
 * call is not picked up.
 */
#include "core/platform/AppVersionInfo.h"

#include <QCoreApplication>

namespace nolu {

const AppVersionInfo& appVersionInfo() {
  static const AppVersionInfo info = [] {
    AppVersionInfo i;
    i.appName = QCoreApplication::applicationName();
    if (i.appName.isEmpty()) i.appName = QStringLiteral("nolu");
    i.packageName = QStringLiteral("nolu");
    i.version = QStringLiteral(NOLU_VERSION);
    return i;
  }();
  return info;
}

}  // namespace nolu
