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

}  // namespace nolu
