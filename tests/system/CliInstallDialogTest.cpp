// The install dialog of an agent client's program: its phases through the
// prerequisite check (real tool commands on a sandbox PATH) and the
// connector's install request (a listener on the agent API port), cancel and
// newer runs, and the script-installed clients that are never installed
// from the client.
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "support/LocalConnectorSandbox.h"
#include "support/RecordingHttpListener.h"
#include "support/platform/FakeDesktopServices.h"
#include "system/connector/SystemTabController.h"
#include "system/views/CliInstallDialogState.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

using Phase = CliInstallDialogState::Phase;

// Runs the dialog against a real controller whose ports and token file belong to the sandbox. A
// test opens its listener if it needs one, calls makeController() and then dialogFor(), and waits
// for phases while the event loop runs.
class CliInstallDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp() also keeps the test body from running, so a machine without node reports
    // a skip and not a failure.
    if (!LocalConnectorSandbox::nodeAvailable()) GTEST_SKIP() << "node and npm are needed";
    ASSERT_TRUE(sandbox.ok());
  }
  // Must come before dialogFor(), which dereferences `controller`. A second call would destroy the
  // controller that an existing dialog was given.
  SystemTabController& makeController() {
    ConnectorSettings s;
    s.healthPort = sandbox.healthPort();
    s.apiPort = sandbox.apiPort();
    s.tokenPath = sandbox.tokenPath();
    s.watch = false;
    controller = std::make_unique<SystemTabController>(SystemTabNeighbours{clock, texts, toasts}, s);
    return *controller;
  }
  // `type` must be an id from the client table, such as "codex": the lookup returns null for
  // others and is dereferenced unchecked.
  std::unique_ptr<CliInstallDialogState> dialogFor(const char* type) {
    return std::make_unique<CliInstallDialogState>(
        *controller, texts, &clipboard, *agentClientTypeById(QString::fromLatin1(type)), [this] { ++completions; });
  }
  bool waitForPhase(const CliInstallDialogState& d, Phase phase) {
    // The 20 seconds are only an upper limit; the wait handles events and ends as soon as the
    // phase is reached. A phase that passes between two looks can be missed, so tests wait for
    // phases that last.
    return QTest::qWaitFor([&] { return d.phase() == phase; }, 20'000);
  }
  // npm that says when it ran (the check's last command).
  void markingNpm() {
    QFile file(sandbox.path(QStringLiteral("clients/npm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Appends one line per run, which npmRuns() counts, and then prints a version as the real
    // command would.
    file.write(QStringLiteral("#!/bin/sh\necho ran >> '%1'\necho 10.0.0\n")
                   .arg(sandbox.path(QStringLiteral("npm-ran")))
                   .toUtf8());
    file.close();
    // Without the execute bit the script could not be started as a command.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  int npmRuns() const {
    QFile file(sandbox.path(QStringLiteral("npm-ran")));
    // The file appears with the first run, so failing to open it means npm has not run yet.
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
  }
  void fakeNode(const char* version) {
    QFile file(sandbox.path(QStringLiteral("clients/node")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("#!/bin/sh\necho ") + version + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // The order matters: members are destroyed from the last to the first, so the controller goes
  // before the clock, texts and toasts it was built with, and the toast service before its clock
  // and frames.
  LocalConnectorSandbox sandbox;
  ManualClock clock;
  Translations texts;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  ToastService toasts{clock, frames};
  FakeClipboard clipboard;
  std::unique_ptr<SystemTabController> controller;
  int completions = 0;
};

TEST_F(CliInstallDialog, ChecksThenAsksTheConnectorAndCompletesAfterTheFreshProbe) {
  RecordingHttpListener connector(201, R"({"ok":true})");
  ASSERT_TRUE(connector.listen(sandbox.apiPort()));
  makeController();
  auto dialog = dialogFor("codex");
  EXPECT_EQ(dialog->phase(), Phase::Idle);
  // `texts` has no tables in this fixture, so a text comes back as its key, and the checks compare
  // keys.
  EXPECT_EQ(dialog->statusText(), QStringLiteral("system_cli_install_ready"));
  dialog->start();
  // start() enters the checking phase before it returns; no event has been handled yet.
  EXPECT_EQ(dialog->phase(), Phase::Checking);
  ASSERT_TRUE(waitForPhase(*dialog, Phase::Done));
  EXPECT_EQ(dialog->progress(), 1.0);
  EXPECT_EQ(completions, 1);
  // Exactly one request is expected, and the test must stop on none, as the next lines read the
  // first entry.
  ASSERT_EQ(connector.requests().size(), 1);
  EXPECT_EQ(connector.requests()[0].rawPath, QByteArray("/api/install"));
  EXPECT_EQ(connector.requests()[0].body, QByteArray(R"({"agentType":"codex"})"));
}

TEST_F(CliInstallDialog, ARefusedInstallShowsTheConnectorsReasonAndCancelReturnsToIdle) {
  // The error body holds a code and no message, so the number 7 itself has to appear as the detail
  // text.
  RecordingHttpListener connector(500, R"({"error":{"code":7}})");
  ASSERT_TRUE(connector.listen(sandbox.apiPort()));
  makeController();
  auto dialog = dialogFor("codex");
  dialog->start();
  ASSERT_TRUE(waitForPhase(*dialog, Phase::Error));
  EXPECT_EQ(dialog->detail(), QStringLiteral("7"));
  EXPECT_EQ(dialog->statusText(), QStringLiteral("system_cli_installing")) << "the status line keeps its text";
  const int generation = dialog->generation();
  dialog->backToIdle();
  EXPECT_EQ(dialog->phase(), Phase::Idle);
  // Leaving the error display is not a new run: the generation stays the same and the completion
  // callback is not called.
  EXPECT_EQ(dialog->generation(), generation);
  EXPECT_EQ(completions, 0);
}

TEST_F(CliInstallDialog, ACancelledOrSupersededCheckChangesNothingWhenItEnds) {
  RecordingHttpListener connector(201, "{}");
  ASSERT_TRUE(connector.listen(sandbox.apiPort()));
  // Put in place before the first check, so that every run of the check leaves a mark.
  markingNpm();
  makeController();
  auto dialog = dialogFor("codex");
  dialog->start();
  dialog->cancel();
  EXPECT_EQ(dialog->phase(), Phase::Idle);
  // The check's commands end; the cancelled run stays quiet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return npmRuns() == 1; }, 20'000));
  // Expects the wait to run out: a late result of the cancelled run gets 300 ms to show itself,
  // and the phase must not move.
  EXPECT_FALSE(QTest::qWaitFor([&] { return dialog->phase() != Phase::Idle; }, 300));
  EXPECT_TRUE(connector.requests().isEmpty());

  dialog->start();
  dialog->start();  // "check again" twice: only the second run goes on
  ASSERT_TRUE(waitForPhase(*dialog, Phase::Done));
  // One run from the cancelled check plus two from the double start make 3. The superseded check's
  // commands still run to their end, so the test waits for them before it looks for a second
  // request.
  ASSERT_TRUE(QTest::qWaitFor([&] { return npmRuns() == 3; }, 20'000));
  // Again a wait that should time out: a second install request would mean that the superseded run
  // had gone on.
  EXPECT_FALSE(QTest::qWaitFor([&] { return connector.requests().size() > 1; }, 300));
  EXPECT_EQ(completions, 1);
}

TEST_F(CliInstallDialog, AMissingPrerequisiteIsShownWithItsHint) {
  // Replaces the sandbox's node with one that reports an old version, so the check ends before any
  // install request and no listener is needed.
  fakeNode("v16.20.0");
  makeController();
  auto dialog = dialogFor("claude");
  dialog->start();
  ASSERT_TRUE(waitForPhase(*dialog, Phase::PrerequisiteMissing));
  EXPECT_EQ(dialog->statusText(), QStringLiteral("system_node_version_low"));
  EXPECT_EQ(dialog->detail(), QStringLiteral("system_node_upgrade_hint"));
}

TEST_F(CliInstallDialog, AScriptInstalledClientGetsItsCommandToCopyAndNothingIsInstalled) {
  // This listener would accept an install, so the empty request list at the end shows that the
  // dialog never asked.
  RecordingHttpListener connector(201, "{}");
  ASSERT_TRUE(connector.listen(sandbox.apiPort()));
  makeController();
  auto dialog = dialogFor("kiro");
  dialog->start();
  ASSERT_TRUE(waitForPhase(*dialog, Phase::CopyCommand));
  EXPECT_TRUE(dialog->detail().startsWith(QStringLiteral("curl -fsSL https://"))) << dialog->detail().toStdString();
  EXPECT_TRUE(dialog->detail().endsWith(QStringLiteral(" | bash")));
  dialog->copyInstallCommand();
  // The clipboard must hold exactly the command on display, since the user runs it by hand.
  EXPECT_EQ(clipboard.text(), dialog->detail());
  EXPECT_TRUE(connector.requests().isEmpty()) << "no install request for a piped script";
  EXPECT_EQ(completions, 0);
}

}  // namespace
