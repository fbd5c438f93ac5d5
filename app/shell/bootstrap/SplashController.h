#pragma once

#include "core/lifecycle/PageController.h"

#include <QString>
#include <functional>

namespace nolu {

// What the splash route's decision reads and does. The binding fills these
// from the registered AuthService and ImService; a hook left empty reads as
// "no" (not signed in, not connected) or does nothing.
struct SplashControllerDeps {
  std::function<bool()> isLoggedIn;
  std::function<QString()> currentUserId;
  std::function<bool()> isImConnected;
  std::function<void()> reconnectIm;  // ImService.reconnectIfConfigured
  std::function<QString()> storedApiEndpoint;
  std::function<QString()> storedRegionName;
  std::function<QString(const QString& region)> apiBaseUrlForRegion;
  std::function<void(const QString& url)> setApiBaseUrl;
  std::function<QString()> currentRoute;
  std::function<bool()> navigateToHome;
  std::function<bool()> navigateToLogin;
};

// The controller of the route "/": when it becomes ready it runs the sign-in
// decision again and resets the stack to "/home" or "/login".
class SplashController : public PageController {
  Q_OBJECT
 public:
  SplashController(SplashControllerDeps deps, Clock& clock, QObject* parent = nullptr);

  void onReady() override { bootstrap(); }
  void bootstrap();

 private:
  SplashControllerDeps c_;
};

}  // namespace nolu
