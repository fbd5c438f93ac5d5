// A 1 GiB download from a host's file server (tools/hostfileserver over
// HTTPS on loopback, its certificate from a test CA made at start) through
// the file-server client, against curl fetching the same URL into a file in
// the same run. Target: client throughput >= 0.8 x curl's; the resident
// memory grows by at most 32 MB while the file streams to disk.
#include "core/Clock.h"
#include "core/http/TailnetCertificates.h"
#include "remote_files/server/FileServerClient.h"
#include "support/paths/BuildPaths.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace host_file_bench {

constexpr qint64 kFileBytes = 1LL << 30;

bool hostFileOpenssl(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  return p.waitForFinished(30'000) && p.exitCode() == 0;
}

qint64 hostFileResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

double hostFileMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

void BM_HostFileDownloadVsCurl(benchmark::State& state) {
  QTemporaryDir dir;
  const QString certs = dir.filePath(QStringLiteral("certs"));
  const QString host = dir.filePath(QStringLiteral("host"));
  QDir().mkpath(certs);
  QDir().mkpath(host);
  const QString ca = certs + QStringLiteral("/ca.pem");
  const QString caKey = certs + QStringLiteral("/ca.key");
  const QString cert = certs + QStringLiteral("/host.pem");
  const QString key = certs + QStringLiteral("/host.key");
  const QString csr = certs + QStringLiteral("/host.csr");
  const QString ext = certs + QStringLiteral("/ext.cnf");
  QFile extFile(ext);
  if (!extFile.open(QIODevice::WriteOnly) || extFile.write("subjectAltName=IP:127.0.0.1\n") <= 0) return;
  extFile.close();
  const bool made =
      hostFileOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                       caKey, "-out", ca, "-days", "2", "-subj", "/CN=Nolu Tailnet Local CA"}) &&
      hostFileOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
                       csr, "-subj", "/CN=100.64.0.1"}) &&
      hostFileOpenssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert, "-days",
                       "2", "-extfile", ext});
  if (!made) {
    state.SkipWithError("openssl could not make the test CA");
    return;
  }
  const QString source = host + QStringLiteral("/big.bin");
  {
    QFile big(source);
    if (!big.open(QIODevice::WriteOnly) || !big.resize(kFileBytes)) {
      state.SkipWithError("cannot make the 1 GiB file");
      return;
    }
  }
  QProcess server;
  server.start(QStringLiteral("node"),
               {nolu::test::sourceDir() + QStringLiteral("/tools/hostfileserver/server.js"), QStringLiteral("--root"),
                host, QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--exit-with-stdin"),
                QStringLiteral("1")});
  QByteArray line;
  [[maybe_unused]] const bool printed = QTest::qWaitFor(
      [&] {
        line += server.readAllStandardOutput();
        return line.contains('\n');
      },
      15'000);
  const int port =
      QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object().value(QStringLiteral("port")).toInt();
  if (port <= 0) {
    state.SkipWithError("the host file server did not start");
    return;
  }
  const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
  const auto rule = std::make_shared<nolu::TailnetCertificateRule>(QSslCertificate::fromPath(ca),
                                                                   [](const QString& h) { return h == u"127.0.0.1"; });
  const nolu::FileServerClient client(rule, nolu::Clock::app());
  const QString target = dir.filePath(QStringLiteral("out.bin"));

  std::vector<double> ours, curls, growth;
  const auto runClient = [&]() -> bool {
    QFile::remove(target);
    const qint64 before = hostFileResidentKb();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, hostFileResidentKb()); });
    sampler.start(5);
    QElapsedTimer t;
    t.start();
    const nolu::TransferOutcome outcome =
        QCoro::waitFor(client.download(base, source, target, nolu::CancelToken(), {}));
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    sampler.stop();
    if (!outcome.ok() || QFileInfo(target).size() != kFileBytes) return false;
    ours.push_back(double(kFileBytes) / seconds / 1e6);
    growth.push_back(double(peak - before) / 1024.0);
    return true;
  };
  const auto runCurl = [&]() -> bool {
    QFile::remove(target);
    QProcess curl;
    QElapsedTimer c;
    c.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--cacert"), ca, QStringLiteral("-o"),
                                        target, base + QStringLiteral("/download?path=") + source});
    if (!curl.waitForFinished(600'000) || curl.exitCode() != 0) return false;
    curls.push_back(double(kFileBytes) / (double(c.nsecsElapsed()) / 1e9) / 1e6);
    return true;
  };
  // The first transfer after the server starts runs slower, whoever makes it:
  // one curl fetch, not counted, warms it up; then each goes first in every
  // other round.
  if (!runCurl()) {
    state.SkipWithError("curl failed");
    return;
  }
  curls.clear();
  for (auto _ : state) {
    for (int round = 0; round < 4; ++round) {
      const bool clientFirst = round % 2 == 0;
      if (!(clientFirst ? runClient() : runCurl()) || !(clientFirst ? runCurl() : runClient())) {
        state.SkipWithError("a download failed");
        return;
      }
      std::printf("round %d (%s first): client %.0f MB/s (RSS +%.1f MB), curl %.0f MB/s\n", round + 1,
                  clientFirst ? "client" : "curl", ours.back(), growth.back(), curls.back());
    }
  }
  state.counters["client_MBps"] = hostFileMedian(ours);
  state.counters["curl_MBps"] = hostFileMedian(curls);
  state.counters["ratio"] = hostFileMedian(ours) / hostFileMedian(curls);
  state.counters["rss_growth_MB"] = hostFileMedian(growth);
  std::printf("median: client %.0f MB/s, curl %.0f MB/s, ratio %.2f, RSS growth %.1f MB\n", hostFileMedian(ours),
              hostFileMedian(curls), hostFileMedian(ours) / hostFileMedian(curls), hostFileMedian(growth));
  QFile::remove(target);
  server.terminate();
  server.waitForFinished(5'000);
}
BENCHMARK(BM_HostFileDownloadVsCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace host_file_bench
