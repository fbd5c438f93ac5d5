// The profiles of this machine as the desktop settings panel sees them: the
// folders under the profiles root, their sign-in names, which of them run
// (a real activation server stands in for another profile's process), and
// what a tap on a row does.
#include "QtPrinters.h"
#include "auth/ProfileLocalStore.h"
#include "core/Clock.h"
#include "core/profile/AppProfile.h"
#include "shell/desktop/ProfileInstances.h"
#include "shell/entry/ActivationServer.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

// Runs the coroutine functions that list, open and create profiles against a temporary profiles
// root. The fixture points AppProfile at a fresh folder before each test and undoes that
// afterwards, because AppProfile and ProfileLocalStore hold state for the whole process. Tests lay
// out folders, session files and live ActivationServer objects, then hand the coroutine to await,
// which keeps the Qt event loop turning until a result arrives. Starting a profile is replaced by
// a lambda that records the name, so no process is launched.
template <class T>
std::optional<T> await(QCoro::Task<T> task) {
  std::optional<T> out;
  // The task and the pointer go in as parameters, not captures, so they live in the coroutine's
  // own frame across suspensions.
  auto run = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<> { *o = co_await std::move(t); };
  auto r = run(std::move(task), &out);
  // The activation servers live in this same process and need the event loop too, so a blocking
  // wait would starve them.
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 10'000)) return std::nullopt;
  return out;
}

class ProfileInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(support_.isValid());
    AppProfile::setApplicationSupportDirectory(support_.path());
    // Reset after the folder changes, so that a store bound to an earlier folder is not used
    // again.
    ProfileLocalStore::resetInstance();
  }
  void TearDown() override {
    AppProfile::setCurrent(std::nullopt);
    AppProfile::setApplicationSupportDirectory({});
    ProfileLocalStore::resetInstance();
  }
  QString root() const { return support_.filePath(QStringLiteral("profiles")); }
  void makeFolder(const QString& name) const { ASSERT_TRUE(QDir().mkpath(root() + u'/' + name)); }
  void writeSession(const QString& name, const QByteArray& json) const {
    makeFolder(name);
    QFile f(root() + u'/' + name + QStringLiteral("/auth_session.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
  }
  // A process of another profile: its activation server.
  std::unique_ptr<ActivationServer> run(const QString& name) const {
    auto server = std::make_unique<ActivationServer>(Clock::app());
    // EXPECT, because a fatal ASSERT needs a function that returns void. The caller must keep the
    // returned server: the profile counts as running only while it lives.
    EXPECT_TRUE(server->start(AppProfile::profileDirectory(name))) << server->errorString().toStdString();
    return server;
  }

  QTemporaryDir support_;
};

TEST_F(ProfileInstancesTest, TheListHoldsEveryValidFolderTheCurrentFirstThenDefaultThenByName) {
  ASSERT_TRUE(AppProfile::setCurrent(QStringLiteral("team")));
  // Only beta, team and Work may be listed: a space is not allowed in a name, and 33 characters is
  // one over the limit.
  for (const QString& folder : {QStringLiteral("Work"), QStringLiteral("has space"), QString(33, u'a'),
                                QStringLiteral("beta"), QStringLiteral("team")})
    makeFolder(folder);
  {
    QFile stray(root() + QStringLiteral("/notafolder"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  }
  // The nickname wins over the username (Bea); with a username alone that is shown (wendy); a file
  // that does not parse gives no name but keeps the row.
  writeSession(QStringLiteral("beta"), R"({"nickname":"Bea","username":"bea"})");
  writeSession(QStringLiteral("work"), R"({"username":"wendy"})");
  writeSession(QStringLiteral("default"), "not json");
  const auto running = run(QStringLiteral("beta"));
  // A socket left by a process that ended: the profile does not run.
  { const auto ended = run(QStringLiteral("work")); }
  QFile(activationSocketPath(AppProfile::profileDirectory(QStringLiteral("work")))).open(QIODevice::WriteOnly);

  const auto list = await(listProfileInstances());
  ASSERT_TRUE(list.has_value());
  QStringList seen;
  for (const ProfileInstanceInfo& i : *list) {
    seen << QStringLiteral("%1|%2|%3|%4")
                .arg(i.name, i.displayName.value_or(QStringLiteral("-")), i.isCurrent ? QStringLiteral("current") : "",
                     i.isRunning ? QStringLiteral("running") : "");
  }
  // The current profile counts as running although no server was started for it here. Work and
  // work come out as one lower-case row.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("team|-|current|running"), QStringLiteral("default|-||"),
                               QStringLiteral("beta|Bea||running"), QStringLiteral("work|wendy||")}));
}

TEST_F(ProfileInstancesTest, OnlyTheDefaultProfileListsItselfAlone) {
  const auto list = await(listProfileInstances());
  ASSERT_TRUE(list.has_value());
  // No folder was made, yet the default profile is listed.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().name, QStringLiteral("default"));
  EXPECT_TRUE(list->front().isCurrent && list->front().isRunning);
}

TEST_F(ProfileInstancesTest, ATapBringsARunningProfileUpAndStartsOneThatDoesNotRun) {
  const auto running = run(QStringLiteral("work"));
  QSignalSpy activated(running.get(), &ActivationServer::activateRequested);
  QStringList spawned;
  const ProfileSpawner spawn = [&](const QString& name) {
    spawned << name;
    return true;
  };
  // await needs a value to wait for, so the task without a result is wrapped in one that returns
  // true.
  ASSERT_TRUE(await([&]() -> QCoro::Task<bool> {
    co_await openProfileInstance(QStringLiteral(" Work "), spawn);
    co_return true;
  }()));
  // The signal may have come while await ran the loop; wait() alone would then look for a second
  // one and time out.
  EXPECT_TRUE(activated.count() == 1 || activated.wait(5000));
  EXPECT_TRUE(spawned.isEmpty());

  for (const QString& name : {QStringLiteral("home"), QStringLiteral("default"), QStringLiteral("bad name")}) {
    ASSERT_TRUE(await([&]() -> QCoro::Task<bool> {
      co_await openProfileInstance(name, spawn);
      co_return true;
    }()));
  }
  // The current profile and an invalid name start nothing.
  EXPECT_EQ(spawned, QStringList{QStringLiteral("home")});
  // The probe made the folder of the profile it looked for.
  EXPECT_TRUE(QDir(root() + QStringLiteral("/home")).exists());
}

TEST_F(ProfileInstancesTest, ANewProfileTakesTheFirstFreeNumber) {
  // With 2, 3 and 5 taken the gap at 4 is used, not 6. profile-1 is free as well but is not
  // chosen.
  makeFolder(QStringLiteral("profile-2"));
  makeFolder(QStringLiteral("profile-3"));
  makeFolder(QStringLiteral("profile-5"));
  QStringList spawned;
  const auto started = await(openNewProfileInstance([&](const QString& name) {
    spawned << name;
    return true;
  }));
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(*started, std::optional<QString>(QStringLiteral("profile-4")));
  EXPECT_EQ(spawned, QStringList{QStringLiteral("profile-4")});
}

}  // namespace
}  // namespace nolu
