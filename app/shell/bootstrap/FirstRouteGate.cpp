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

HttpInterceptor holdRequestsUntilFirstRoute() {
  HttpInterceptor hold;
  hold.onRequest = [](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    co_await FirstRouteShown{};
    co_return InterceptorVerdict::next(std::move(request));
  };
  return hold;
}

HttpInterceptor holdFirstRouteRequests() {
  HttpInterceptor hold;
  hold.onRequest = [](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    const AppShell* shell = AppShell::current();
    if (shell && shell->buildingFirstRoute()) co_await FirstRouteShown{};
    co_return InterceptorVerdict::next(std::move(request));
  };
  return hold;
}

}  // namespace nolu
