#pragma once

#include "core/http/HttpClient.h"

#include <coroutine>

namespace nolu {

// Resumes once the current shell's first route has been on screen for one
// frame (AppShell::afterFirstRoute); at once when that happened already or
// when no shell exists. Nothing the first route awaits may wait on it, or
// the route would never show.
struct FirstRouteShown {
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}
};

// An interceptor that holds each request of its client until the first
// route is on screen: the requests a signed-in start makes for the home
// page (the session sync, favourites, the conversations) would otherwise
// load the network stack while that page is still being built.
HttpInterceptor holdRequestsUntilFirstRoute();

// An interceptor that holds only the requests made while the first route is
// being built (the bootstrap has chosen it, its first frame has not come),
// until that frame: the sign-in page's first requests would load the network
// stack before the page shows. The bootstrap's own requests, and every later
// one, leave at once, so a client the bootstrap awaits may carry it.
HttpInterceptor holdFirstRouteRequests();

}  // namespace nolu
