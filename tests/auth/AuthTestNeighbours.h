#pragma once

// The neighbours of an AuthService in tests: an IM link that records what
// sign-in told it, and quiet per-user services and navigation that the
// fixtures replace where they watch them.
#include "auth/AuthServiceDeps.h"
#include "core/http/HttpClient.h"

#include <QStringList>

namespace nolu::test {

struct RecordingSignInLink final : SignInLink {
  // "reauth", "ws:<url>", "reload", in order.
  QStringList events;
  void sendReAuth() override { events << QStringLiteral("reauth"); }
  void setWsEndpoint(const QString& url) override { events << QStringLiteral("ws:") + url; }
  QCoro::Task<> reloadForUser() override {
    events << QStringLiteral("reload");
    co_return;
  }
};

inline AuthServiceDeps quietAuthServiceDeps(
    std::shared_ptr<SignInLink> link = std::make_shared<RecordingSignInLink>()) {
  return AuthServiceDeps{
      .resetUserServices = []() -> QCoro::Task<> { co_return; },
      .switchUserNamespace = [](std::optional<QString>) -> QCoro::Task<> { co_return; },
      .link = std::move(link),
      .deviceIdentityId = [] { return QStringLiteral("windows_test-device"); },
      .currentRoute = [] { return QStringLiteral("/home"); },
      .navigateToLogin = [] {},
      .network = *sharedNetworkAccessManager(),
  };
}

}  // namespace nolu::test
