// The favourite host paths against the development back end: listed, added
// (a second add of the same path is refused), deleted by an id that goes
// into the path percent-encoded.
#include "DevServer.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "remote_files/favorites/FavoritePathService.h"

#include <gtest/gtest.h>
#include <QCoroTask>

namespace nolu {
namespace {

TEST(FavoritePathServiceTest, AddListAndDeleteKeepTheMachineAndRefuseARepeat) {
  dev::DevServer::Settings settings;
  settings.userName = QStringLiteral("alice");
  settings.password = QStringLiteral("alice pass");
  dev::DevServer server(settings);
  ASSERT_TRUE(server.start());
  // The session is issued directly by the server object, so the test needs no login request; the
  // name has to match settings.userName above.
  const Json grant = Json::parse(server.issueSessionFor(QStringLiteral("alice")).toStdString());
  const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
  HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  options.connectTimeoutMs = 10'000;
  options.receiveTimeoutMs = 10'000;
  HttpClient api(options, nullptr, &Clock::app());
  HttpInterceptor bearer;
  // The request is taken by value, so the coroutine owns what it changes and moves on. The token
  // stays in the closure, which therefore has to outlive the running coroutine.
  bearer.onRequest = [token](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    co_return InterceptorVerdict::next(std::move(request));
  };
  // This has to come before the first favorites call, or that request would go out without its
  // Authorization header.
  api.addInterceptor(bearer);
  const FavoritePathService favorites(api);

  EXPECT_TRUE(QCoro::waitFor(favorites.list()).isEmpty());
  const auto added = QCoro::waitFor(
      favorites.add(QStringLiteral("/srv/报告"), QStringLiteral("报告"), true, QStringLiteral("studio-mac")));
  ASSERT_TRUE(added.has_value());
  EXPECT_FALSE(added->id.isEmpty());
  EXPECT_EQ(added->machineName, QStringLiteral("studio-mac"));
  // All four arguments equal those of the first add; the refusal arrives as an empty optional.
  EXPECT_FALSE(QCoro::waitFor(favorites.add(QStringLiteral("/srv/报告"), QStringLiteral("报告"), true,
                                            QStringLiteral("studio-mac")))
                   .has_value());
  const auto other = QCoro::waitFor(favorites.add(QStringLiteral("/srv/a.txt"), QStringLiteral("a.txt"), false, {}));
  ASSERT_TRUE(other.has_value());

  const QList<FavoritePath> listed = QCoro::waitFor(favorites.list());
  // Three adds leave two entries, so the refused one stored nothing. The assertion also guards the
  // indexing below, which expects the order of adding.
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0].path, QStringLiteral("/srv/报告"));
  EXPECT_TRUE(listed[0].isDirectory);
  // QString's == treats null and empty alike, so either passes for the entry added without a
  // machine name.
  EXPECT_EQ(listed[1].machineName, QString());

  EXPECT_TRUE(QCoro::waitFor(favorites.remove(added->id)));
  EXPECT_FALSE(QCoro::waitFor(favorites.remove(added->id)));
  // An id that is no plain segment stays one segment and finds nothing.
  EXPECT_FALSE(QCoro::waitFor(favorites.remove(QStringLiteral("../list"))));
  // Two entries less one successful removal leave one: neither failed removal touched the other
  // favourite.
  EXPECT_EQ(QCoro::waitFor(favorites.list()).size(), 1);
}

}  // namespace
}  // namespace nolu
