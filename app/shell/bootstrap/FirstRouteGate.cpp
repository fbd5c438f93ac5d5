#include "shell/bootstrap/FirstRouteGate.h"

#include "shell/bootstrap/AppShell.h"

namespace nolu {

bool FirstRouteShown::await_ready() const noexcept {
  const AppShell* shell = AppShell::current();
  return !shell || shell->firstRouteFramed();
}

void FirstRouteShown::await_suspend(std::coroutine_handle<> handle) {
  AppShell::afterFirstRoute([handle] { handle.resume(); });
}

namespace {
// Holds a request until the first route has been on screen for a frame;
// with onlyWhileBuilding, only a request made while that route is built.
HttpInterceptor holdUntilFirstRouteShown(bool onlyWhileBuilding) {
  HttpInterceptor hold;
  hold.onRequest = [onlyWhileBuilding](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    const AppShell* shell = AppShell::current();
    if (!onlyWhileBuilding || (shell && shell->buildingFirstRoute())) co_await FirstRouteShown{};
    co_return InterceptorVerdict::next(std::move(request));
  };
  return hold;
}
}  // namespace

HttpInterceptor holdRequestsUntilFirstRoute() { return holdUntilFirstRouteShown(false); }

HttpInterceptor holdFirstRouteRequests() { return holdUntilFirstRouteShown(true); }

}  // namespace nolu
