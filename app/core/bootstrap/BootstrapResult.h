#pragma once

#include <QString>
#include <optional>

namespace nolu {

// What a successful bootstrap hands the application.
struct BootstrapResult {
  std::optional<QString> savedLocale;  // one of the supported locales, or none
  QString initialRoute;                // "/home" when signed in at the end, else "/login"
};

// The route the application starts on: the result's route (trimmed) when it
// has one; otherwise "/home" when signed in, else "/login".
QString initialRouteOf(const BootstrapResult& result, bool signedIn);

}  // namespace nolu
