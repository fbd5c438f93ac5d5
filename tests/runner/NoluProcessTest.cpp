// The built program: profile choice, one process per profile, hand-over to
// the running instance. Each test runs nolu in its own home folder, without
// the test-harness switch, offscreen.
#include "QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace nolu {
namespace {

// Runs the built binary as child processes and judges it from outside, by exit codes, output
// streams, files under a temporary home and a screenshot. The fixture prepares that home,
// environment() points the child at it, and start() launches the child and keeps it until
// TearDown. Tests about a running instance call waitUntilServing() before they act, since a
// started process has not yet taken its lock or opened its socket. The others wait for the process
// to end by itself and then read what it left behind.
constexpr int kStartMs = 30'000;

class NoluProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // XDG_RUNTIME_DIR has to be accessible to its owner alone (mode 0700); Qt checks these
    // permissions when it looks the directory up.
    const auto privateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(QDir().mkdir(home_.filePath(QStringLiteral("run")), privateDir));
    // A desktop-sized screen for the program's window (the offscreen
    // platform's own is 800 × 800, smaller than the window's first size).
    QFile screens(home_.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    // The QFile closes when SetUp returns, which flushes the JSON, so the file is complete before
    // a test starts a process that reads it.
    screens.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }

  // Runs after a failed ASSERT too, so tests may leave their processes running. Waiting after the
  // kill matters: the child must be gone before home_ is deleted, or it could still write there.
  void TearDown() override {
    for (auto& p : processes_) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished(kStartMs);
    }
  }

  // Starts from the caller's environment so that settings such as library paths survive, then
  // replaces what would lead out of the temporary home. The result is a copy, so a test can add
  // variables without affecting a later start.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A profile or screenshot path set in the developer's shell would change what the tests see.
    // The XDG variables removed here then fall back to their defaults below HOME, which is the
    // temporary folder.
    for (const char* name : {"NOLU_TEST_HARNESS", "NOLU_PROFILE", "NOLU_SCREENSHOT", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + home_.filePath(QStringLiteral("screens.json")));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("NOLU_LOG"), QStringLiteral("1"));
    return env;
  }

  // The fixture owns the process; the returned pointer is only borrowed. It stays valid when the
  // vector grows, because the vector moves the unique_ptrs and not the QProcess objects. EXPECT is
  // used because ASSERT needs a void function, so the pointer is non-null even when the start
  // failed.
  QProcess* start(const QStringList& arguments, const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(nolu::test::binDir() + QStringLiteral("/nolu"), arguments);
    EXPECT_TRUE(p->waitForStarted(kStartMs)) << p->errorString().toStdString();
    processes_.push_back(std::move(p));
    return processes_.back().get();
  }
  QProcess* start(const QStringList& arguments) { return start(arguments, environment()); }

  // The name is used as given, without lower-casing, so callers pass the folder's real name.
  QString profileDir(const QString& name) const {
    return home_.filePath(QStringLiteral("data/nolu/nolu/profiles/") + name);
  }

  // A missing or unreadable file gives the same empty array as an empty file, which lets a caller
  // poll for a file that does not exist yet.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Waits until the instance serving the profile has published its port and
  // the lock file names the given process.
  bool waitUntilServing(const QString& profile, QProcess* process) {
    // The whole file must match, for example "4711\n" for process 4711, so a half-written number
    // or the pid of an earlier owner does not count.
    const QByteArray pid = QByteArray::number(process->processId()) + '\n';
    return QTest::qWaitFor(
        [&] {
          // All three conditions are needed: files can outlive the process that made them, and a
          // socket file alone does not tell whose it is. A process that exits early is not
          // reported at once; the wait then runs to its limit and gives false.
          return process->state() == QProcess::Running &&
                 read(QDir(profileDir(profile)).filePath(QStringLiteral("profile.lock"))) == pid &&
                 QFileInfo::exists(QDir(profileDir(profile)).filePath(QStringLiteral("activation.sock")));
        },
        kStartMs);
  }

  // Declared before processes_ so that it is destroyed after them.
  QTemporaryDir home_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(NoluProcessTest, InvalidProfileEndsWith64AndExactlyOneLineOnStandardError) {
  struct Case {
    const char* label;
    QStringList arguments;
    QString environmentValue;  // empty: NOLU_PROFILE unset
    QString shown;
  };
  // One character more than the 32 the message allows.
  const QString tooLong(33, u'a');
  const Case cases[] = {
      {"inner blank", {QStringLiteral("--profile=Bad Name")}, {}, QStringLiteral("Bad Name")},
      {"33 characters", {QStringLiteral("--profile=") + tooLong}, {}, tooLong},
      {"from the environment, untrimmed", {}, QStringLiteral(" Bad Name "), QStringLiteral(" Bad Name ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QProcessEnvironment env = environment();
    if (!c.environmentValue.isEmpty()) env.insert(QStringLiteral("NOLU_PROFILE"), c.environmentValue);
    QProcess* p = start(c.arguments, env);
    ASSERT_TRUE(p->waitForFinished(kStartMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 64);
    // Compared as a whole, so any further output on standard error, such as a library warning,
    // fails the test.
    EXPECT_EQ(
        QString::fromUtf8(p->readAllStandardError()),
        QStringLiteral("Invalid --profile / NOLU_PROFILE value: \"%1\" (expected [a-z0-9_-]{1,32})\n").arg(c.shown));
    // The cases share one home, so this shows that no case up to here created the profiles folder.
    EXPECT_FALSE(QFile::exists(home_.filePath(QStringLiteral("data/nolu/nolu/profiles"))));
  }
}

TEST_F(NoluProcessTest, SecondStartActivatesTheRunningInstanceAndExits0) {
  QProcess* first = start({QStringLiteral("--profile=work")});
  ASSERT_TRUE(waitUntilServing(QStringLiteral("work"), first));
  const QString socket = QDir(profileDir(QStringLiteral("work"))).filePath(QStringLiteral("activation.sock"));
  // A socket that was removed and made again would carry a newer time, even though its path is the
  // same.
  const QDateTime socketMade = QFileInfo(socket).lastModified();

  QProcessEnvironment env = environment();
  // Spelled differently and given by the other route, yet it must resolve to the same profile as
  // --profile=work.
  env.insert(QStringLiteral("NOLU_PROFILE"), QStringLiteral("Work"));
  QProcess* second = start({}, env);
  ASSERT_TRUE(second->waitForFinished(kStartMs));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);

  EXPECT_EQ(first->state(), QProcess::Running);
  // The second start leaves the running instance's files alone.
  EXPECT_TRUE(waitUntilServing(QStringLiteral("work"), first));
  EXPECT_EQ(QFileInfo(socket).lastModified(), socketMade);
}

TEST_F(NoluProcessTest, TwoProfilesRunSideBySide) {
  QProcess* work = start({QStringLiteral("--profile=work")});
  // Both processes are started before either is waited for, so their start-ups overlap.
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("NOLU_PROFILE"), QStringLiteral("home"));
  QProcess* home = start({}, env);
  ASSERT_TRUE(waitUntilServing(QStringLiteral("work"), work));
  ASSERT_TRUE(waitUntilServing(QStringLiteral("home"), home));
  EXPECT_TRUE(QFileInfo::exists(QDir(profileDir(QStringLiteral("work"))).filePath(QStringLiteral("activation.sock"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(profileDir(QStringLiteral("home"))).filePath(QStringLiteral("activation.sock"))));
}

TEST_F(NoluProcessTest, ProfileArgumentIsLowerCasedForItsFolder) {
  QProcess* p = start({QStringLiteral("--profile=Team-A")});
  ASSERT_TRUE(waitUntilServing(QStringLiteral("team-a"), p));
  EXPECT_FALSE(QFile::exists(profileDir(QStringLiteral("Team-A"))));
  // The exact list also rules out a "default" folder made on the side.
  EXPECT_EQ(
      QDir(home_.filePath(QStringLiteral("data/nolu/nolu/profiles"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
      QStringList{QStringLiteral("team-a")});
}

TEST_F(NoluProcessTest, LockIsFreeAgainAfterACrash) {
  QProcess* crashed = start({});
  ASSERT_TRUE(waitUntilServing(QStringLiteral("default"), crashed));
  // On Unix this is SIGKILL, so the program gets no chance to release or delete anything itself.
  // The next start must cope with whatever files remain, and the wait below succeeds only once the
  // lock file names the new pid.
  crashed->kill();
  ASSERT_TRUE(crashed->waitForFinished(kStartMs));

  QProcess* next = start({});
  ASSERT_TRUE(waitUntilServing(QStringLiteral("default"), next));
}

TEST_F(NoluProcessTest, UnusableProfileFolderEndsWithAMessage) {
  // A plain file stands where XDG_DATA_HOME points, so no profile folder can be created beneath
  // it.
  const QString notAFolder = home_.filePath(QStringLiteral("data"));
  {
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QProcess* p = start({});
  ASSERT_TRUE(p->waitForFinished(kStartMs));
  EXPECT_EQ(p->exitCode(), 74);
  EXPECT_TRUE(p->readAllStandardError().startsWith("Cannot use profile \"default\""));
}

// The program links every library's code into one library of its own; each
// still logs under its own category there, so a rule silences that one alone.
TEST_F(NoluProcessTest, LoggingRulesSilenceOneSubsystemOfTheProgram) {
  struct Case {
    const char* rules;  // empty: none
    bool authLines;
  };
  // The first case is the control: it proves the auth line is printed without a rule, so its
  // absence in the second case means something.
  for (const Case& c : {Case{"", true}, Case{"nolu.auth.debug=false", false}}) {
    SCOPED_TRACE(c.rules);
    QProcessEnvironment env = environment();
    // With a screenshot requested the program ends by itself, so its whole output can be read
    // afterwards.
    env.insert(QStringLiteral("NOLU_SCREENSHOT"), home_.filePath(QStringLiteral("shot.png")));
    if (*c.rules) env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
    QProcess* p = start({}, env);
    ASSERT_TRUE(p->waitForFinished(kStartMs));
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const QByteArray out = p->readAllStandardOutput();
    EXPECT_TRUE(out.contains("✅ App bootstrap completed")) << out.toStdString();  // nolu.core
    EXPECT_EQ(out.contains("🔐 Load stored auth summary: "), c.authLines) << out.toStdString();
  }
}

TEST_F(NoluProcessTest, WindowOpensAt1280By800WithItsFirstFrame) {
  QProcessEnvironment env = environment();
  const QString shot = home_.filePath(QStringLiteral("first-frame.png"));
  env.insert(QStringLiteral("NOLU_SCREENSHOT"), shot);
  QProcess* p = start({}, env);
  ASSERT_TRUE(p->waitForFinished(kStartMs));
  EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // 1280 × 800 is the outer size: the picture is the content, inside the
  // frame the offscreen platform draws (a few pixels each side).
  const QSize content = image.size() / image.devicePixelRatio();
  // Accepts 1261 to 1280 by 781 to 800, in logical pixels.
  EXPECT_TRUE(content.width() > 1260 && content.width() <= 1280 && content.height() > 780 && content.height() <= 800)
      << content.width() << "x" << content.height();
  // Something was painted: not a single flat colour.
  const QRgb corner = image.pixel(0, 0);
  bool varied = false;
  // Compares every seventh pixel in both directions with the corner and stops at the first
  // difference.
  for (int y = 0; y < image.height() && !varied; y += 7) {
    for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != corner;
  }
  EXPECT_TRUE(varied);
}

// Each profile keeps its own preferences: the window of one opens where that
// profile left it, whatever another profile stored. A profile's first start
// takes over what the store older versions shared held.
TEST_F(NoluProcessTest, EachProfileOpensItsWindowWhereThatProfileLeftIt) {
  // ASSERT leaves only the lambda here, not the test; a failed write is recorded and the test goes
  // on.
  const auto writeJson = [](const QString& path, const QByteArray& json) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
  };
  // The shared file and the profile's own file hold different sizes, so the measured window tells
  // which one was used.
  writeJson(home_.filePath(QStringLiteral("data/nolu/nolu/preferences.json")),
            R"({"desktop_window_width":1000,"desktop_window_height":720})");
  writeJson(QDir(profileDir(QStringLiteral("work"))).filePath(QStringLiteral("preferences.json")),
            R"({"desktop_window_width":900,"desktop_window_height":700})");
  // A missing screenshot gives a null image of size 0 × 0, which near() rejects.
  const auto contentSize = [&](const QString& profile) {
    QProcessEnvironment env = environment();
    const QString shot = home_.filePath(profile + QStringLiteral(".png"));
    env.insert(QStringLiteral("NOLU_SCREENSHOT"), shot);
    QProcess* p = start({QStringLiteral("--profile=") + profile}, env);
    EXPECT_TRUE(p->waitForFinished(kStartMs));
    const QImage image(shot);
    return image.size() / image.devicePixelRatio();
  };
  // The content lies inside the outer size, a few pixels of frame each side.
  const auto near = [](QSize content, QSize outer) {
    // For an outer width of 900 this accepts 881 to 900, and for 1000 it accepts 981 to 1000, so
    // the two stored sizes cannot be confused.
    return content.width() > outer.width() - 20 && content.width() <= outer.width() &&
           content.height() > outer.height() - 20 && content.height() <= outer.height();
  };
  const QSize work = contentSize(QStringLiteral("work"));
  EXPECT_TRUE(near(work, QSize(900, 700))) << work.width() << "x" << work.height();
  const QSize fresh = contentSize(QStringLiteral("default"));
  EXPECT_TRUE(near(fresh, QSize(1000, 720))) << fresh.width() << "x" << fresh.height();
  // The values taken over must also have been written to the profile's own file; a missing file
  // parses to an empty object and yields 0.
  const QByteArray own = read(QDir(profileDir(QStringLiteral("default"))).filePath(QStringLiteral("preferences.json")));
  EXPECT_EQ(QJsonDocument::fromJson(own).object().value(QStringLiteral("desktop_window_width")).toInt(), 1000)
      << own.toStdString();
}

// The start-up benchmark's reading: the first-frame line, then with
// NOLU_SETTLE_MS the settled line that much later, both with a resident size,
// and a clean exit.
TEST_F(NoluProcessTest, StartupProbeReportsMemoryAtTheFirstFrameAndAgainOnceSettled) {
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("NOLU_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
  env.insert(QStringLiteral("NOLU_SETTLE_MS"), QStringLiteral("300"));
  QProcess* p = start({}, env);
  ASSERT_TRUE(p->waitForFinished(kStartMs));
  EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  const QByteArray out = p->readAllStandardOutput();
  // Gives -1 when the line, its size field or its closing newline is missing. For "nolu-settled
  // rss_kb=81234 x=1\n", rss is 13 and end is 29, so mid(20, 9) is "81234 x=1" and the part before
  // the blank gives 81234.
  const auto residentKb = [&](const QByteArray& prefix) {
    const int at = out.indexOf(prefix);
    if (at < 0) return -1L;
    // This search can run on into a later line; the comparison with end rejects such a hit.
    const int rss = out.indexOf("rss_kb=", at);
    const int end = out.indexOf('\n', at);
    // Other fields may follow the size on the line.
    return rss < 0 || rss > end ? -1L : out.mid(rss + 7, end - rss - 7).split(' ').value(0).toLong();
  };
  // The floor also catches the -1 of a missing line. The route is /login because the fresh home
  // holds no stored sign-in.
  EXPECT_GT(residentKb("nolu-first-frame route=/login"), 10'000) << out.toStdString();
  EXPECT_GT(residentKb("nolu-settled"), 10'000) << out.toStdString();
  // Relies on the two checks above: a missing first line would give -1 and pass here.
  EXPECT_LT(out.indexOf("nolu-first-frame"), out.indexOf("nolu-settled"));
}

}  // namespace
}  // namespace nolu
