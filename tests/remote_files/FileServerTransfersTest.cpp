// The host file server client and the download and upload runs, against
// tools/hostfileserver over HTTPS with a tailnet CA made for the test.
#include "HostFileServer.h"
#include "LoopbackTasks.h"
#include "QtPrinters.h"
#include "SceneTexts.h"
#include "ScriptedTransferPrompts.h"
#include "core/Clock.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/server/ManifestPlan.h"
#include "remote_files/transfer/RemoteTransfers.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {
namespace {

// An upper bound in real milliseconds, not a delay: qWaitFor returns as soon as its condition
// holds, so a passing test seldom comes near it. It stays in real time even where the client runs
// on a ManualClock.
constexpr int kWaitMs = 20'000;

using test::await;
using test::awaitDone;
using test::loopbackRule;

// Needs no server: localPathInside and parseManifest are called directly on made-up paths. An
// empty result from localPathInside is its way of refusing.
TEST(ManifestPlanTest, EveryEntryLandsInsideTheChosenFolderOrIsRefused) {
  struct Case {
    const char* rel;
    const char* local;  // empty: refused
  };
  // The selected folder is the boundary, not just the download folder: "a/../../evil" goes into a,
  // back to proj and then up to /dl, so it would still land inside /dl and is refused all the
  // same. Harmless oddities such as "./" and a doubled slash are folded away instead. Backslashes
  // and drive letters must be refused on each platform the test runs on, since the table has no
  // platform switch.
  const Case cases[] = {
      {"a/b.txt", "/dl/proj/a/b.txt"},
      {"./a.txt", "/dl/proj/a.txt"},
      {"../evil", ""},
      {"a/../../evil", ""},
      {"/etc/passwd", ""},
      {"\\windows\\x", ""},
      {"C:/Windows/x", ""},
      {"a\\..\\..\\evil", ""},
      {"a//b", "/dl/proj/a/b"},
  };
  for (const Case& c : cases) {
    // Native separators are turned back into slashes, so one table of expected paths serves
    // Windows too.
    EXPECT_EQ(QDir::fromNativeSeparators(
                  localPathInside(QStringLiteral("/dl"), QStringLiteral("proj"), QString::fromUtf8(c.rel))),
              QString::fromUtf8(c.local))
        << c.rel;
  }
  // A selected folder whose own name climbs is refused whole.
  EXPECT_TRUE(localPathInside(QStringLiteral("/dl"), QStringLiteral(".."), QStringLiteral("x")).isEmpty());

  // One entry for each way through the parser: the root itself (empty rel), a subfolder, a good
  // file, a file without a host path, a path that climbs out, and something that is no object at
  // all.
  const Json manifest = Json::parse(R"({"entries": [
      {"rel": "", "abs": "/h/p", "is_dir": true},
      {"rel": "sub", "abs": "/h/p/sub", "is_dir": true},
      {"rel": "sub/a.txt", "abs": "/h/p/sub/a.txt", "is_dir": false},
      {"rel": "b.txt", "abs": "", "is_dir": false},
      {"rel": "../../outside.txt", "abs": "/h/outside.txt"},
      "not an object"
    ], "truncated": true, "unreadable": 3})");
  const ManifestPlan plan = parseManifest(QStringLiteral("/dl"), manifest, QStringLiteral("proj"));
  // The root entry adds no folder of its own; just sub is listed.
  EXPECT_EQ(plan.folders, QStringList{QDir::toNativeSeparators(QStringLiteral("/dl/proj/sub"))});
  // The file with an empty abs is left out quietly: it appears neither here nor among the refused.
  ASSERT_EQ(plan.items.size(), 1);
  EXPECT_EQ(plan.items[0], (RemoteDownloadItem{QStringLiteral("/h/p/sub/a.txt"),
                                               QDir::toNativeSeparators(QStringLiteral("/dl/proj/sub/a.txt"))}));
  // Refused entries are kept under the host's relative path, not the local path they would have
  // had.
  EXPECT_EQ(plan.refused, QStringList{QStringLiteral("../../outside.txt")});
  EXPECT_TRUE(plan.truncated);
  // The host's own count is passed on as it is; the entries skipped here do not raise it.
  EXPECT_EQ(plan.unreadable, 3);
}

// The arguments are the address, the HTTP port and the HTTPS port, with 0 standing for a port the
// host does not offer. Spaces around the address are trimmed, and an empty address gives no URL
// even when both ports are known.
TEST(FileServerBaseUrlTest, HttpsIsPreferredAndNoAddressOrPortMeansNone) {
  EXPECT_EQ(fileServerBaseUrl(QStringLiteral("100.101.5.7"), 8080, 8443), QStringLiteral("https://100.101.5.7:8443"));
  EXPECT_EQ(fileServerBaseUrl(QStringLiteral(" 100.101.5.7 "), 8080, 0), QStringLiteral("http://100.101.5.7:8080"));
  EXPECT_EQ(fileServerBaseUrl(QStringLiteral("100.101.5.7"), 0, 0), QString());
  EXPECT_EQ(fileServerBaseUrl(QString(), 8080, 8443), QString());
  // The name is percent-encoded from its UTF-8 bytes: each of the two Chinese characters becomes
  // three escapes and the space becomes %20, while digits and the dot stay readable.
  EXPECT_EQ(FileServerClient::encodeFileName(QStringLiteral("报告 1.txt")), QByteArray("%E6%8A%A5%E5%91%8A%201.txt"));
}

using ScriptedPrompts = test::ScriptedTransferPrompts;

// Gives each test a temporary folder with three parts: certs for the CA, host for what the server
// shares, and local for what the client reads and writes. The constructor creates certs before
// SetUp builds the CA, because TestTailnetCa writes its files there without creating the folder.
// dir_ is declared before ca_, so the folder exists for as long as the CA object does.
class FileServerTransfers : public ::testing::Test {
 protected:
  // SlowFolderDownload is no subclass, yet it calls the protected helpers below.
  friend struct SlowFolderDownload;
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ca_ = std::make_unique<test::TestTailnetCa>(dir_.filePath(QStringLiteral("certs")));
  }
  QString hostRoot() const { return dir_.filePath(QStringLiteral("host")); }
  QString local(const QString& name) const { return dir_.filePath(QStringLiteral("local/") + name); }
  // Creates the shared folder first, so a test may start a server before it has written any host
  // file. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value; the caller gets the server even when it does not listen. The caller owns it, and
  // destroying it ends the process.
  std::unique_ptr<test::HostFileServer> start(const QStringList& args = {}) {
    QDir().mkpath(hostRoot());
    auto server = std::make_unique<test::HostFileServer>(hostRoot(), *ca_, args);
    EXPECT_TRUE(server->listening());
    return server;
  }
  // Trusts the fixture's CA and runs on the real clock. Tests that need another CA or a manual
  // clock build their own client.
  FileServerClient client() const { return FileServerClient(loopbackRule(ca_->certificates()), Clock::app()); }
  // Six files hold a single digit and f3.bin holds 4 MiB (4 << 20 bytes). With the throttle set to
  // 1 << 20, the small ones pass quickly and f3.bin is the one a test can catch half way.
  std::unique_ptr<test::HostFileServer> seedSevenFiles() {
    for (int i = 1; i <= 7; ++i) {
      test::writeHostBytes(hostRoot() + QStringLiteral("/proj/f%1.bin").arg(i),
                           i == 3 ? QByteArray(4 << 20, 'x') : QByteArray::number(i));
    }
    return start({QStringLiteral("--throttle"), QString::number(1 << 20)});
  }

  // The English texts, so that summaries read as the user reads them.
  test::ScopedAppTexts texts_;
  QTemporaryDir dir_;
  std::unique_ptr<test::TestTailnetCa> ca_;

 public:
  // Runs after dir_ is constructed and before SetUp, which is when the certs folder has to appear.
  FileServerTransfers() { QDir().mkpath(dir_.filePath(QStringLiteral("certs"))); }
};

// Walks through ping, manifest, download and upload against one server, then repeats the ping with
// a client that trusts a different CA. The CA is asserted first, so a missing openssl shows up as
// such and not as a failed connection.
TEST_F(FileServerTransfers, TheFourEndpointsAnswerOverTheTailnetCaAndAForgeryIsRefused) {
  ASSERT_TRUE(ca_->ok());
  test::writeHostBytes(hostRoot() + QStringLiteral("/proj/a.txt"), "alpha");
  auto server = start();
  const FileServerClient files = client();

  const auto ping = await(files.ping(server->base()));
  ASSERT_TRUE(ping && ping->ok()) << (ping && ping->failure ? ping->failure->text.toStdString() : "");

  const auto manifest = await(files.fetchManifest(server->base(), hostRoot() + QStringLiteral("/proj")));
  ASSERT_TRUE(manifest && !manifest->failure);
  // The manifest of proj lists the file alone, without an entry for proj itself.
  EXPECT_EQ(manifest->manifest["entries"].size(), 1u);

  // An empty name makes local() give the local folder itself.
  QDir().mkpath(local(QString()));
  const auto down = await(files.download(server->base(), hostRoot() + QStringLiteral("/proj/a.txt"),
                                         local(QStringLiteral("a.txt")), CancelToken(), {}));
  ASSERT_TRUE(down && down->ok());
  EXPECT_EQ(test::readHostBytes(local(QStringLiteral("a.txt"))), QByteArray("alpha"));

  // A path outside the shared folder: the host says 403, the user reads why.
  const auto outside = await(
      files.download(server->base(), QStringLiteral("/etc/hostname"), local(QStringLiteral("h")), CancelToken(), {}));
  ASSERT_TRUE(outside && outside->failure);
  // The status shows that the refusal came from the host as an HTTP reply, and the next check that
  // it maps to the translated text.
  EXPECT_EQ(outside->failure->status(), 403);
  EXPECT_EQ(describeTransferError(*outside->failure), i18n("remote_files_error_forbidden"));

  test::writeHostBytes(local(QStringLiteral("up.txt")), "uploaded bytes");
  // The item holds the name on the host, the size and the local path; 14 is the length of
  // "uploaded bytes". The name mixes Chinese characters with a space, so it arrives intact only if
  // the client's encoding and the host's decoding agree.
  const auto up = await(files.upload(
      server->base(), hostRoot() + QStringLiteral("/proj"),
      RemoteUploadItem{QStringLiteral("报告 1.txt"), 14, local(QStringLiteral("up.txt"))}, CancelToken(), {}));
  ASSERT_TRUE(up && up->ok());
  EXPECT_EQ(test::readHostBytes(hostRoot() + QStringLiteral("/proj/报告 1.txt")), QByteArray("uploaded bytes"));

  // Another CA with the very same name: its certificate is refused.
  QDir().mkpath(dir_.filePath(QStringLiteral("forged")));
  // The second argument changes just the file names; the subject is fixed inside TestTailnetCa, so
  // both CAs carry the same name with different keys.
  const test::TestTailnetCa forged(dir_.filePath(QStringLiteral("forged")), QStringLiteral("forged"));
  ASSERT_TRUE(forged.ok());
  // Guards the point of the test: if the names differed, the refusal below could come from the
  // name and would say nothing about the signature.
  ASSERT_EQ(forged.certificates().value(0).issuerDisplayName(), ca_->certificates().value(0).issuerDisplayName());
  const FileServerClient trustingForged(loopbackRule(forged.certificates()), Clock::app());
  // The same server as before, still presenting the certificate that ca_ issued.
  const auto refused = await(trustingForged.ping(server->base()));
  ASSERT_TRUE(refused && refused->failure && refused->failure->http);
  EXPECT_EQ(refused->failure->http->kind, HttpErrorKind::BadCertificate);
}

// Runs one download per row against a server started with that row's fault. A row without an
// expected failure must deliver the exact bytes; the others must name the right error and leave no
// file behind.
TEST_F(FileServerTransfers, ADownloadFollowsTheHostsReplyOrEndsWithoutLeavingAFile) {
  // Bytes that differ along the file, in several of the host's pieces.
  QByteArray body;
  // Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern. Byte
  // 0 is 0, byte 256 is 1 and byte 65536 is 5, so a lost, doubled or swapped block shows up in the
  // comparison even when the length is right.
  for (int i = 0; i < 300'000; ++i) body.append(char((i * 7 + i / 251) & 0xff));
  test::writeHostBytes(hostRoot() + QStringLiteral("/data.bin"), body);
  QDir().mkpath(dir_.filePath(QStringLiteral("forged")));
  const test::TestTailnetCa forged(dir_.filePath(QStringLiteral("forged")), QStringLiteral("forged"));
  ASSERT_TRUE(forged.ok());
  // The target of a redirect to another origin: it would serve the file.
  auto other = start();

  struct Case {
    const char* label;
    QStringList serverArgs;
    bool plainHttp;
    // The server's certificate still comes from ca_; this changes just what the client trusts.
    bool trustForgedCa;
    QString file;
    std::optional<HttpErrorKind> failure;  // none: the bytes arrive whole
    // 0 where the failure carries no HTTP status, as with a rejected certificate or oversized
    // headers.
    int status;
    QString userText;  // empty: not compared
  };
  const QStringList https;
  const QString data = QStringLiteral("data.bin");
  const auto fault = [](const QString& mode) { return QStringList{QStringLiteral("--download-fault"), mode}; };
  // An empty optional with a name, so that the rows read as "arrives" where no failure is
  // expected.
  const std::optional<HttpErrorKind> arrives;
  // The redirect to another origin leads to a server with the same CA and the same shared folder.
  // Neither the certificate nor a missing file could stop it, so the expected 302 means the client
  // itself declined to follow.
  const Case cases[] = {
      {"a chunked body", fault(QStringLiteral("chunked")), false, false, data, arrives, 0, QString()},
      {"plain http", https, true, false, data, arrives, 0, QString()},
      {"a redirect to the same origin", fault(QStringLiteral("redirect=")), false, false, data, arrives, 0, QString()},
      {"a redirect to another origin is refused", fault(QStringLiteral("redirect=") + other->base()), false, false,
       data, HttpErrorKind::Other, 302, QString()},
      {"headers over the bound are refused", fault(QStringLiteral("huge-header")), false, false, data,
       HttpErrorKind::BadResponse, 0, QString()},
      {"a missing file", https, false, false, QStringLiteral("missing.bin"), HttpErrorKind::BadResponse, 404,
       i18n("remote_files_error_not_found")},
      {"a certificate from a forged CA of the same name", https, false, true, data, HttpErrorKind::BadCertificate, 0,
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The constructor without a CA serves plain HTTP, while start() passes the fixture's
    // certificate.
    auto server = c.plainHttp ? std::make_unique<test::HostFileServer>(hostRoot(), c.serverArgs) : start(c.serverArgs);
    ASSERT_TRUE(server->listening());
    const FileServerClient files(loopbackRule(c.trustForgedCa ? forged.certificates() : ca_->certificates()),
                                 Clock::app());
    const QString target = local(QStringLiteral("out.bin"));
    QDir().mkpath(local(QString()));
    // The rows share one target. A file left by an earlier success would otherwise make the check
    // that a failed download leaves nothing fail for the wrong reason.
    QFile::remove(target);
    qint64 lastDone = 0;
    // The callback keeps the latest byte count, which must end at the full 300,000: progress has
    // to reach the end, not just the file.
    const auto outcome = await(files.download(server->base(), hostRoot() + u'/' + c.file, target, CancelToken(),
                                              [&](qint64 done, qint64) { lastDone = done; }));
    ASSERT_TRUE(outcome.has_value());
    if (!c.failure) {
      ASSERT_TRUE(outcome->ok()) << outcome->failure->text.toStdString();
      EXPECT_EQ(test::readHostBytes(target), body);
      EXPECT_EQ(lastDone, body.size());
      continue;
    }
    ASSERT_TRUE(outcome->failure && outcome->failure->http);
    // Both kind and status are compared: a missing file and oversized headers share BadResponse,
    // and 404 against 0 tells them apart.
    EXPECT_EQ(outcome->failure->http->kind, *c.failure) << outcome->failure->text.toStdString();
    EXPECT_EQ(outcome->failure->status(), c.status);
    if (!c.userText.isEmpty()) {
      EXPECT_EQ(describeTransferError(*outcome->failure), c.userText);
    }
    EXPECT_FALSE(QFile::exists(target));
  }
}

// Catches a 4 MiB download in the middle and ends it in two ways, by the receive time-out and by
// the caller's token. In both cases the partial file must have existed and must be gone
// afterwards.
TEST_F(FileServerTransfers, AStalledOrCancelledDownloadEndsAndRemovesItsPartialFile) {
  test::writeHostBytes(hostRoot() + QStringLiteral("/big.bin"), QByteArray(4 << 20, 'b'));
  const QString target = local(QStringLiteral("big.bin"));
  QDir().mkpath(local(QString()));
  struct Case {
    const char* label;
    QStringList serverArgs;
    bool stall;  // else cancelled by the caller
  };
  const Case cases[] = {
      {"the host stops sending", {QStringLiteral("--download-fault"), QStringLiteral("stall=65536")}, true},
      {"the user cancels", {QStringLiteral("--throttle"), QString::number(1 << 20)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = start(c.serverArgs);
    // The client's time-outs run on this clock, so thirty seconds of silence pass without the test
    // waiting for them. The bytes themselves still travel in real time.
    ManualClock clock;
    const FileServerClient files(loopbackRule(ca_->certificates()), clock);
    CancelToken cancel;
    qint64 received = 0;
    std::optional<TransferOutcome> outcome;
    // Stores the result where the test can poll it, since the test has to act while the download
    // is under way. Task and pointer are parameters, not captures, because a coroutine keeps its
    // parameters in its own frame.
    auto run = [](QCoro::Task<TransferOutcome> t, std::optional<TransferOutcome>* o) -> QCoro::Task<> {
      *o = co_await std::move(t);
    };
    // The task starts at once and returns here at its first suspension; runner holds it until the
    // end of the round.
    auto runner = run(files.download(server->base(), hostRoot() + QStringLiteral("/big.bin"), target, cancel,
                                     [&](qint64 done, qint64) { received = done; }),
                      &outcome);
    // Also stops on an early outcome, so a download that fails at once is reported by the next
    // line and does not use up the full wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received > 0 || outcome; }, kWaitMs));
    ASSERT_FALSE(outcome.has_value());
    // The bytes go straight to the target path while they arrive, which is why an aborted run has
    // something to remove.
    EXPECT_TRUE(QFile::exists(target));
    if (c.stall) {
      // Data stopped after the first 64 KiB: the receive time-out ends it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return received == 65536; }, kWaitMs));
      // 29,000 ms is still within the limit and the further 1,001 ms makes 30,001, just past
      // thirty seconds. The test waits for byte 65536 first, so that both steps fall in the
      // silence after the last data.
      clock.advance(29'000);
      EXPECT_FALSE(outcome.has_value());
      clock.advance(1'001);
    } else {
      // The reason given here does not reach the user: the text checked below is the general one
      // for a cancelled transfer.
      cancel.cancel(QStringLiteral("stop"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs));
    ASSERT_TRUE(outcome->failure && outcome->failure->http);
    EXPECT_EQ(outcome->failure->http->kind, c.stall ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::Cancelled);
    EXPECT_EQ(describeTransferError(*outcome->failure),
              i18n(c.stall ? "remote_files_error_timeout" : "remote_files_error_cancelled"));
    // Shows that the transfer was really cut short and did not finish before the time-out or the
    // cancel took effect.
    EXPECT_LT(received, 4 << 20);
    EXPECT_FALSE(QFile::exists(target));
  }
}

// Downloads a folder of six files from a host that adds an entry pointing outside it, then walks
// the local side to see what was written and where.
TEST_F(FileServerTransfers, AFolderDownloadWritesWhatItsManifestHoldsAndNothingOutsideTheChosenFolder) {
  for (int i = 1; i <= 6; ++i) {
    // Odd numbers go to sub1 and even ones to sub0, so the download has to create two subfolders.
    test::writeHostBytes(hostRoot() + QStringLiteral("/proj/sub%1/f%2.txt").arg(i % 2).arg(i), QByteArray::number(i));
  }
  test::writeHostBytes(hostRoot() + QStringLiteral("/secret.txt"), "host secret");
  // A hostile host lists a seventh entry that climbs out of the folder.
  auto server = start({QStringLiteral("--extra-entry"), QStringLiteral("../evil=") + hostRoot() + "/secret.txt"});
  const FileServerClient files = client();
  ScriptedPrompts prompts;
  const QString destination = dir_.filePath(QStringLiteral("local/dl"));
  QDir().mkpath(destination);
  // The folder the scripted prompt answers with when the run asks where to save.
  prompts.folder = destination;
  RemoteTransfers transfers(files, prompts);

  const QList<RemoteTransferEntry> picked{
      RemoteTransferEntry{hostRoot() + QStringLiteral("/proj"), QStringLiteral("proj"), true}};
  ASSERT_TRUE(awaitDone(transfers.downloadSelection(picked, server->base())));

  int written = 0;
  // The walk starts one level above the chosen folder. From proj, "../evil" would lead to dl/evil,
  // which fails the prefix check and raises the count to seven.
  QDirIterator it(dir_.filePath(QStringLiteral("local")), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    EXPECT_TRUE(path.startsWith(destination + QStringLiteral("/proj/"))) << path.toStdString();
    ++written;
  }
  // Together with the prefix check this pins both sides: all six real files arrived, and nothing
  // else did.
  EXPECT_EQ(written, 6);
  EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("local/evil"))));
  ASSERT_EQ(prompts.completed.size(), 1);
  // The notes come last in the summary, so filling them with an empty text gives its fixed
  // beginning. The refused entry counts in neither number (6 of 6) and appears as a note of its
  // own.
  EXPECT_TRUE(
      prompts.completed[0].startsWith(i18n("remote_download_summary").arg(6).arg(6).arg(destination, QString())))
      << prompts.completed[0].toStdString();
  EXPECT_TRUE(prompts.completed[0].contains(i18n("remote_download_note_refused").arg(1)));
  EXPECT_FALSE(transfers.downloadBusy());
  EXPECT_FALSE(transfers.downloadBannerShown());
}

// Seven files under proj on a throttled server, the third large enough to
// still be arriving when a test acts: the download of the folder is started
// and `reachesTheThirdFile` waits until that file is coming in.
struct SlowFolderDownload {
  // Returns while the download is still running. The member initialisers have built transfers by
  // the time the body runs, but the destination must exist and prompts.folder must be set before
  // downloadSelection starts, because the run may ask for the folder straight away.
  explicit SlowFolderDownload(FileServerTransfers& fixture)
      : server(fixture.seedSevenFiles()), files(fixture.client()), destination(fixture.local(QStringLiteral("dl"))) {
    QDir().mkpath(destination);
    prompts.folder = destination;
    const QList<RemoteTransferEntry> picked{
        RemoteTransferEntry{fixture.hostRoot() + QStringLiteral("/proj"), QStringLiteral("proj"), true}};
    // markWhenDone sets done through the pointer when the run ends, so the object has to stay
    // where it is until then.
    task = test::markWhenDone(transfers.downloadSelection(picked, server->base()), &done);
  }
  bool reachesTheThirdFile() {
    // The index counts from 1, and a fraction above 0 means that bytes of that file have arrived,
    // not just that its turn has come. False after kWaitMs.
    return QTest::qWaitFor([&] { return transfers.downloadIndex() == 3 && transfers.downloadFraction() > 0; }, kWaitMs);
  }
  std::unique_ptr<test::HostFileServer> server;
  const FileServerClient files;
  ScriptedPrompts prompts;
  const QString destination;
  // Refers to files and prompts, so it is declared after them. task comes last and is therefore
  // destroyed first, before done and the objects its run uses.
  RemoteTransfers transfers{files, prompts};
  bool done = false;
  QCoro::Task<> task;
};

// The user's cancel ends the run but still reports it, unlike close() in the next test.
TEST_F(FileServerTransfers, CancellingDuringTheThirdFileKeepsTwoAndDeletesThePartialOne) {
  SlowFolderDownload slow(*this);
  ASSERT_TRUE(slow.reachesTheThirdFile());
  RemoteTransfers& transfers = slow.transfers;
  ScriptedPrompts& prompts = slow.prompts;
  const QString& destination = slow.destination;
  const bool& done = slow.done;
  // Position, total and name: file 3 of 7 is f3.bin, which confirms that the large file is the one
  // being interrupted.
  EXPECT_EQ(transfers.downloadBannerText(), i18n("remote_download_banner").arg(3).arg(7).arg(QStringLiteral("f3.bin")));
  transfers.cancelDownload();
  // The request is visible at once, while the run itself ends later; hence the wait on the next
  // line.
  EXPECT_TRUE(transfers.downloadCancelRequested());
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));

  ASSERT_EQ(prompts.completed.size(), 1);
  // Compared as a whole: two files of seven, with the cancellation as the sole note. A partial
  // file reported as a failure would change the text.
  EXPECT_EQ(prompts.completed[0],
            i18n("remote_download_summary")
                .arg(2)
                .arg(7)
                .arg(destination, i18n("remote_download_notes").arg(i18n("remote_download_note_cancelled"))));
  // Three states side by side: f2 was complete and stays, f3 was partial and is removed, f4 was
  // not started.
  EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/proj/f2.bin")));
  EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/proj/f3.bin")));
  EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/proj/f4.bin")));
}

// The picker closes while its download fetches the third of seven files:
// the request in flight ends, its partial file goes, no further file is
// fetched, and nothing more is shown (no summary, no banner change).
TEST_F(FileServerTransfers, ClosingThePickerDuringADownloadEndsItWithoutShowingAnything) {
  SlowFolderDownload slow(*this);
  ASSERT_TRUE(slow.reachesTheThirdFile());
  RemoteTransfers& transfers = slow.transfers;
  ScriptedPrompts& prompts = slow.prompts;
  const QString& destination = slow.destination;
  const bool& done = slow.done;
  const QString banner = transfers.downloadBannerText();
  // Attached before close(), so that a signal sent from within close() itself would be counted
  // too.
  QSignalSpy redrawn(&transfers, &RemoteTransfers::changed);
  transfers.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));

  // A cancelled run leaves one summary at this point; a closed one leaves none.
  EXPECT_TRUE(prompts.completed.isEmpty());
  EXPECT_TRUE(prompts.toasts.isEmpty());
  // The banner keeps its last text although the run is over, and with no changed signal nothing
  // asks for a redraw.
  EXPECT_EQ(transfers.downloadBannerText(), banner);
  EXPECT_EQ(redrawn.count(), 0);
  EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/proj/f2.bin")));
  EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/proj/f3.bin")));
  EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/proj/f4.bin")));
}

// The host accepts at most 1000 bytes, so big.bin with 5000 is refused while the two files of 10
// bytes pass. Both rows use the same inbox, one after the other.
TEST_F(FileServerTransfers, UploadsReportInTheSuccessStyleOnlyWhenEveryFileArrived) {
  QDir().mkpath(hostRoot() + QStringLiteral("/inbox"));
  auto server = start({QStringLiteral("--max-upload"), QStringLiteral("1000")});
  const FileServerClient files = client();
  for (const char* name : {"one.txt", "two.txt", "big.bin"}) {
    // The std::string makes this a comparison of the text; two plain char pointers would compare
    // addresses.
    test::writeHostBytes(local(QString::fromUtf8(name)), QByteArray(name == std::string("big.bin") ? 5000 : 10, 'u'));
  }
  struct Case {
    const char* label;
    std::vector<QString> names;
    QString toast;
    bool errorStyle;
  };
  // The refused file stands in the middle: "2 of 3" can come out only if the run went on to
  // two.txt after the refusal. The second row sends one.txt and two.txt again, so a name the host
  // already has still counts as arrived.
  const Case cases[] = {
      {"one refused as too large",
       {QStringLiteral("one.txt"), QStringLiteral("big.bin"), QStringLiteral("two.txt")},
       i18n("remote_upload_partial").arg(2).arg(3),
       true},
      {"all arrived", {QStringLiteral("one.txt"), QStringLiteral("two.txt")}, i18n("remote_upload_done").arg(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedPrompts prompts;
    // These are the files the scripted prompt hands over. Their size is given as 0 although they
    // hold 10 or 5000 bytes, so the outcome does not hang on that field.
    for (const QString& n : c.names) prompts.uploads.append(RemoteUploadItem{n, 0, local(n)});
    RemoteTransfers transfers(files, prompts);
    int reloads = 0;
    // The lambda captures reloads, and such captures live in the function object, not in the
    // coroutine's frame. Keeping it in a named variable lets it outlast the run that calls it.
    const std::function<QCoro::Task<>()> reload = [&reloads]() -> QCoro::Task<> {
      ++reloads;
      co_return;
    };
    ASSERT_TRUE(awaitDone(transfers.uploadFiles(hostRoot() + QStringLiteral("/inbox"), server->base(), reload)));
    // One reload for the whole run, not one per file, and also when a file was refused.
    EXPECT_EQ(reloads, 1);
    ASSERT_FALSE(prompts.toasts.isEmpty());
    // The last toast is the verdict on the run; earlier ones are not compared.
    EXPECT_EQ(prompts.toasts.last(), std::make_pair(c.toast, c.errorStyle));
    EXPECT_FALSE(transfers.uploadBusy());
  }
  EXPECT_EQ(test::readHostBytes(hostRoot() + QStringLiteral("/inbox/one.txt")).size(), 10);
  // A refused upload leaves no partial file on the host either.
  EXPECT_FALSE(QFile::exists(hostRoot() + QStringLiteral("/inbox/big.bin")));
}

// Fetches a small, an oversized and an empty file as text, then tries an address of a scheme that
// is not accepted.
TEST_F(FileServerTransfers, ATextPreviewFetchesAtMostTenMebibytes) {
  test::writeHostBytes(hostRoot() + QStringLiteral("/notes.md"), "# notes\n");
  test::writeHostBytes(hostRoot() + QStringLiteral("/empty.txt"), QByteArray());
  {
    QFile big(hostRoot() + QStringLiteral("/big.log"));
    // resize gives the file 11 MiB, just over the limit of 10, without writing that much data. The
    // block closes it before the server starts.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(11LL << 20));
  }
  auto server = start();
  const FileServerClient files = client();
  struct Case {
    const char* file;
    QByteArray bytes;
    QString error;
  };
  // An empty file is an error with its own message, not an empty preview. In both failing rows no
  // bytes are handed over.
  const Case cases[] = {
      {"notes.md", "# notes\n", QString()},
      {"big.log", QByteArray(), i18n("text_document_too_large")},
      {"empty.txt", QByteArray(), i18n("text_document_download_empty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto fetched = await(files.fetchText(server->base(), hostRoot() + u'/' + QString::fromUtf8(c.file)));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->bytes, c.bytes);
    EXPECT_EQ(fetched->failure ? describeTransferError(*fetched->failure) : QString(), c.error);
  }
  const auto ftp = await(files.fetchText(QStringLiteral("ftp://100.64.0.1:21"), QStringLiteral("/a.txt")));
  ASSERT_TRUE(ftp && ftp->failure);
  // The failure carries the finished text for the user, and it speaks of the address and not of a
  // connection.
  EXPECT_EQ(ftp->failure->text, i18n("text_document_unsafe_url"));
}

// A run with less to do than it was asked says why, in the error style:
// nothing downloadable picked, a folder whose manifest the host refuses
// (and so nothing left), failed files (a toast for each of the first three,
// the rest counted in the summary), an upload with no real folder, and an
// upload the host refuses for another reason than its size.
TEST_F(FileServerTransfers, ARunWithLessToDoSaysWhyAndGoesOnWithTheRest) {
  test::writeHostBytes(hostRoot() + QStringLiteral("/a.txt"), "alpha");
  test::writeHostBytes(local(QStringLiteral("up.txt")), "up");
  auto server = start();
  const FileServerClient files = client();
  // Shared by all rows, so the two checks after the loop cover what the whole series left behind.
  const QString destination = local(QStringLiteral("dl"));
  QDir().mkpath(destination);
  const auto entry = [&](const QString& name, bool folder = false) {
    return RemoteTransferEntry{hostRoot() + u'/' + name, name, folder};
  };
  const QString missing = i18n("remote_files_error_not_found");
  // One file that exists, followed by five that do not: six in all, with gone1 to gone5 failing in
  // that order.
  QList<RemoteTransferEntry> mostlyMissing{entry(QStringLiteral("a.txt"))};
  for (int i = 1; i <= 5; ++i) mostlyMissing.append(entry(QStringLiteral("gone%1.bin").arg(i)));
  using Toasts = QList<std::pair<QString, bool>>;
  struct Case {
    const char* label;
    // Starts the row's run on a fresh RemoteTransfers, so no state carries over from one row to
    // the next.
    std::function<QCoro::Task<>(RemoteTransfers&)> run;
    Toasts toasts;
    QStringList completed;
  };
  const QString base = server->base();
  // Toasts and summaries are compared as complete lists, so one message too many fails a row just
  // as a missing one does. The five missing files give three toasts, and the summary's note still
  // counts all 5.
  const Case cases[] = {
      {"nothing downloadable",
       [&](RemoteTransfers& t) {
         // Neither entry names a real host path: one is the "::home" marker, the other is empty.
         // Both drop out, which leaves nothing to download.
         return t.downloadSelection({RemoteTransferEntry{QStringLiteral("::home"), QStringLiteral("home"), true},
                                     RemoteTransferEntry{QString(), QStringLiteral("x"), false}},
                                    base);
       },
       {{i18n("remote_download_nothing_selected"), true}},
       {}},
      {"a folder the host will not list",
       [&](RemoteTransfers& t) {
         // Outside the shared folder, so the manifest is refused. The user first reads which
         // folder failed and why, then that nothing is left to fetch.
         return t.downloadSelection({RemoteTransferEntry{QStringLiteral("/etc"), QStringLiteral("etc"), true}}, base);
       },
       {{i18n("remote_download_manifest_failed").arg(QStringLiteral("etc"), i18n("remote_files_error_forbidden")),
         true},
        {i18n("remote_download_empty"), true}},
       {}},
      {"five of six files missing",
       [&](RemoteTransfers& t) { return t.downloadSelection(mostlyMissing, base); },
       {{i18n("remote_download_file_failed").arg(QStringLiteral("gone1.bin"), missing), true},
        {i18n("remote_download_file_failed").arg(QStringLiteral("gone2.bin"), missing), true},
        {i18n("remote_download_file_failed").arg(QStringLiteral("gone3.bin"), missing), true}},
       {i18n("remote_download_summary")
            .arg(1)
            .arg(6)
            .arg(destination, i18n("remote_download_notes").arg(i18n("remote_download_note_failed").arg(5)))}},
      {"an upload with no real folder",
       [&](RemoteTransfers& t) { return t.uploadFiles(QStringLiteral("::home"), base, {}); },
       {{i18n("remote_upload_no_folder"), true}},
       {}},
      {"an upload into a folder the host lacks",
       [&](RemoteTransfers& t) { return t.uploadFiles(hostRoot() + QStringLiteral("/nowhere"), base, {}); },
       {{i18n("remote_upload_failed").arg(QStringLiteral("up.txt")), true}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedPrompts prompts;
    prompts.folder = destination;
    // Set for the download rows as well, which do not ask for it.
    prompts.uploads = {RemoteUploadItem{QStringLiteral("up.txt"), 2, local(QStringLiteral("up.txt"))}};
    RemoteTransfers transfers(files, prompts);
    ASSERT_TRUE(awaitDone(c.run(transfers)));
    EXPECT_EQ(prompts.toasts, c.toasts);
    EXPECT_EQ(prompts.completed, c.completed);
    EXPECT_FALSE(transfers.downloadBusy());
    EXPECT_FALSE(transfers.uploadBusy());
    EXPECT_FALSE(transfers.downloadBannerShown());
  }
  EXPECT_EQ(test::readHostBytes(destination + QStringLiteral("/a.txt")), QByteArray("alpha"));
  // Five downloads failed into this folder, and a.txt must still be the one file in it.
  EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")}) << "no partial file left";
}

// The address is checked before the run goes further: the prompt is told once, with the direction,
// and no summary follows.
TEST_F(FileServerTransfers, AnUnreachableHostSaysSoBeforeAskingAnythingElse) {
  ScriptedPrompts prompts;
  prompts.folder = dir_.filePath(QStringLiteral("local"));
  const FileServerClient files = client();
  RemoteTransfers transfers(files, prompts);
  // A port nothing listens on.
  const QList<RemoteTransferEntry> picked{RemoteTransferEntry{QStringLiteral("/x"), QStringLiteral("x")}};
  ASSERT_TRUE(awaitDone(transfers.downloadSelection(picked, QStringLiteral("https://127.0.0.1:1"))));
  EXPECT_EQ(prompts.unreachable, QList<TransferDirection>{TransferDirection::Download});
  EXPECT_TRUE(prompts.completed.isEmpty());
  EXPECT_FALSE(transfers.downloadBusy());
}

}  // namespace
}  // namespace nolu
