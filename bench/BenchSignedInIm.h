#pragma once
// The IM features of a signed-in user on a fresh store, without the link:
// the session service sends the user's bearer token to the back end.
#include "core/Clock.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <memory>

namespace nolu::bench {

struct SignedInIm {
  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  SessionService service{Clock::app()};
  std::unique_ptr<ImService> im;

  SignedInIm(const QString& baseUrl, const QString& userId, const QString& token) {
    QCoro::waitFor(db.switchUserNamespace(userId));
    service.start(baseUrl, [token](HttpClient* client) {
      HttpInterceptor bearer;
      bearer.onRequest = [token](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
        co_return InterceptorVerdict::next(std::move(request));
      };
      client->addInterceptor(std::move(bearer));
    });
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->userId = [userId] { return userId; };
    MessagingDeps deps = plainMessagingDeps(db, Clock::app());
    deps.sessionService = service;
    im = assembleImService(std::move(options), std::move(deps));
  }
};

}  // namespace nolu::bench
