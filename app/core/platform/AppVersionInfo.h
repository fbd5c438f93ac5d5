#pragma once

#include <QString>

namespace nolu {

// The application's version information, read once per process.
struct AppVersionInfo {
  QString appName;      // "nolu"
  QString packageName;  // the package the program was installed from
  QString version;      // e.g. "0.1.0"
  QString buildNumber;  // empty when the build carries none
};

const AppVersionInfo& appVersionInfo();

}  // namespace nolu
