#pragma once

// The link's sign-in in tests: each answer a function the test may replace.
// As made, nobody is signed in (no token, no fresh token to be had, no user).
#include "im/ImService.h"
#include "im/ImSignIn.h"

#include <functional>
#include <memory>

namespace nolu::test {

struct TestImSignIn final : ImSignIn {
  std::function<bool(qint64)> tokenValidFor = [](qint64) { return false; };
  std::function<QCoro::Task<TokenRefreshStatus>(bool)> freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> {
    co_return TokenRefreshStatus::temporaryFailure;
  };
  std::function<QString()> token = [] { return QString(); };
  std::function<void()> unauthorized = [] {};
  std::function<QCoro::Task<>()> signOut = []() -> QCoro::Task<> { co_return; };
  std::function<QCoro::Task<>(qint64)> tokenExpiry = [](qint64) -> QCoro::Task<> { co_return; };
  std::function<QString()> route = [] { return QString(); };
  std::function<void()> toLogin = [] {};
  std::function<QString()> deviceId = [] { return QString(); };
  std::function<QString()> userId = [] { return QString(); };

  bool hasAccessTokenValidFor(qint64 marginMs) const override { return tokenValidFor(marginMs); }
  QCoro::Task<TokenRefreshStatus> ensureFreshToken(bool force) override { return freshToken(force); }
  QString accessToken() const override { return token(); }
  void handleUnauthorized() override { unauthorized(); }
  QCoro::Task<> logout() override { return signOut(); }
  QCoro::Task<> setTokenExpiry(qint64 expiresInSec) override { return tokenExpiry(expiresInSec); }
  QString currentRoute() const override { return route(); }
  void navigateToLogin() override { toLogin(); }
  QString deviceIdentityId() const override { return deviceId(); }
  QString currentUserId() const override { return userId(); }
};

// Link options with a sign-in of nobody.
inline ImServiceDeps signedOutLink() { return ImServiceDeps(std::make_shared<TestImSignIn>()); }

// The follow-ups of a bare link (no messaging features over it): nothing runs
// after auth, no session sync, no toolbar asked.
struct QuietFollowUps final : ImFollowUps {
  QCoro::Task<> afterAuth(ImService&, Json) override { co_return; }
  QCoro::Task<> syncSessionsFromServer(ImService&, bool) override { co_return; }
  void requestAgentToolbar(ImService&, const QString&) override {}
};

inline std::shared_ptr<ImFollowUps> quietFollowUps() { return std::make_shared<QuietFollowUps>(); }

// The messaging features' follow-ups but for the post-auth steps (a test of
// something the steps play no part in).
struct FollowUpsWithoutPostAuth final : MessagingFollowUps {
 protected:
  QCoro::Task<> afterAuth(Messaging&, Json) override { co_return; }
};

}  // namespace nolu::test
