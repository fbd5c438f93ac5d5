// The loopback media proxy and the media cache fills through it, against
// tools/hostfileserver over HTTPS with a tailnet CA made for the test, asked
// by curl as a local player would.
#include "HostFileServer.h"
#include "LoopbackTasks.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/http/TailnetCertificates.h"
#include "core/media/MediaDiskCache.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
#include "remote_files/media/TailnetMediaUrls.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <optional>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace nolu {
namespace media_proxy_test {

// Each fixture test takes a URL on a running host, has the proxy rewrite it to a loopback URL, and
// then asks for that URL with curl or lets the disk cache fetch it. The host logs the requests it
// receives to a hits file, so comparing that file before and after tells what went upstream from
// what the proxy answered by itself. The proxy lives in the test's own process, so waits go
// through qWaitFor or await, which keep the event loop turning. A wait that blocked the thread
// would stall the very server being asked.
constexpr int kWaitMs = 20'000;

using test::await;
using test::awaitDone;
using test::loopbackRule;

// The same size gives the same bytes, so expected content can be built again. The i / 251 term
// keeps the sequence from repeating after 256 bytes as i * 7 alone would: byte 256 is (1792 + 1) &
// 0xff = 1, while byte 0 is 0. A block delivered at the wrong offset therefore tends to show in a
// comparison.
QByteArray pattern(int size) {
  QByteArray out(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) out[i] = char((i * 7 + i / 251) & 0xff);
  return out;
}

struct CurlAnswer {
  // Stays 0 when curl received no response head, which is how the tests recognise a refused
  // connection.
  int status = 0;
  QByteArray headers;  // lower case
  QByteArray body;
};

// One request by curl; its exit is waited for without blocking the loop.
CurlAnswer curl(const QStringList& args) {
  // A new folder for each request, so a request that fails cannot be judged by the files of an
  // earlier one.
  QTemporaryDir dir;
  const QString head = dir.filePath(QStringLiteral("head"));
  const QString body = dir.filePath(QStringLiteral("body"));
  QProcess p;
  // The caller's arguments come after the fixed ones. Without curl's fail option an HTTP error
  // still writes its head, so 4xx and 5xx answers are read in the same way as a 200.
  p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                              QStringLiteral("-D"), head, QStringLiteral("-o"), body} +
                                      args);
  // The bound lies above curl's own 20 seconds, so curl normally ends by itself first. A curl that
  // could not be started also leaves NotRunning as its state and yields status 0.
  [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 25'000);
  CurlAnswer out;
  // Header names may come in any case, so the whole head is lowered. Values are lowered with them,
  // and expected values must be written in lower case.
  out.headers = test::readHostBytes(head).toLower();
  out.body = test::readHostBytes(body);
  // "http/1.1 206 partial content" splits into three or more parts, of which the second gives 206.
  // An empty head splits into one empty part, so the size check below leaves the status at 0.
  const QList<QByteArray> first = out.headers.left(out.headers.indexOf('\n')).split(' ');
  if (first.size() >= 2) out.status = first[1].toInt();
  return out;
}

// Expects the name in lower case and gives the first match. An absent header and one with an empty
// value both come back empty.
QByteArray headerOf(const CurlAnswer& a, const QByteArray& name) {
  for (const QByteArray& line : a.headers.split('\n'))
    if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed();
  return {};
}

#ifdef Q_OS_LINUX
// What a suspension can do to a listening socket: the system takes it down
// under its owner, who still holds it. Here the process's socket listening
// on 127.0.0.1:`port` is shut down; connections to it are refused from then.
bool shutDownListeningSocket(quint16 port) {
  // The descriptor limit can be very large, so the scan is capped. Were sysconf to fail with -1,
  // the loop would not run and the answer would be false.
  const long most = std::min(sysconf(_SC_OPEN_MAX), 65'536L);
  for (int fd = 0; fd < most; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // getsockname fails for numbers that are closed or are not sockets, which lets the loop try
    // each descriptor without knowing what it is.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != port)
      continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    // A connection accepted by the server has the same local port as the listener, so the port
    // alone does not identify it. This check passes over such connections.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    // shutdown, unlike close, leaves the descriptor number with its owner, so the number cannot be
    // given to another file while the server object still uses it.
    return ::shutdown(fd, SHUT_RDWR) == 0;
  }
  return false;
}
#endif

// Starts a new host for each test over root_, which holds the served files. The CA's files and the
// hits file live in work_, outside the served folder. host_ is null until SetUp has run.
class MediaProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    test::writeHostBytes(root_.filePath(QStringLiteral("clip.mp4")), video_);
    host_ = std::make_unique<test::HostFileServer>(
        root_.path(), ca_,
        QStringList{QStringLiteral("--hits"), hits(), QStringLiteral("--redirect"),
                    QStringLiteral("/away=https://10.1.2.3/clip.mp4"), QStringLiteral("--redirect"),
                    QStringLiteral("/moved=/download?path=clip.mp4")});
    ASSERT_TRUE(host_->listening());
  }

  QString hits() const { return work_.filePath(QStringLiteral("hits")); }
  // One element for each logged request. Fields are separated by spaces: the tests read the method
  // at index 0, the range at index 2, and at index 3 a "-" when no credentials arrived.
  QList<QByteArray> hitLines() const {
    QList<QByteArray> out = test::readHostBytes(hits()).split('\n');
    // The newline that ends the file leaves an empty last element, which would make the count one
    // too high.
    out.removeAll(QByteArray());
    return out;
  }
  QUrl hostUrl(const QString& pathAndQuery) const { return QUrl(host_->base() + pathAndQuery); }
  QUrl clipUrl() const { return hostUrl(QStringLiteral("/download?path=clip.mp4")); }
  // The outer optional is empty when the task did not answer in time, the inner one when the proxy
  // gave no URL. Both become an invalid QUrl here, so callers check isValid() before using it.
  QUrl proxied(const QUrl& upstream) {
    const std::optional<std::optional<QUrl>> url = await(proxy_.rewriteTailnetMediaUrl(upstream));
    return url && *url ? **url : QUrl();
  }

  // The order of these members matters. ca_ is built from work_'s path and proxy_ from ca_'s
  // certificates, so each must be declared after what it reads. Destruction runs the other way,
  // and the folders go last.
  QTemporaryDir root_;
  QTemporaryDir work_;
  test::TestTailnetCa ca_{work_.path()};
  QByteArray video_ = pattern(300'000);
  std::unique_ptr<test::HostFileServer> host_;
  LocalTailnetMediaProxy proxy_{loopbackRule(ca_.certificates())};
};

TEST(TailnetMediaUrlsTest, OnlyHttpsOnATailnetAddressIsCarriedAndItsTokenNamesItExactly) {
  const TailnetCertificateRule rule({});
  struct Case {
    const char* url;
    bool carried;
  };
  const Case cases[] = {
      {"https://100.100.1.2:8443/media/clip.mp4?x=1&y=%20z", true},
      {"https://100.64.0.1/a.webm", true},
      {"http://100.100.1.2/clip.mp4", false},
      {"https://host.tailnet.example/clip.mp4", false},
      {"https://100.128.0.1/clip.mp4", false},
      {"https://10.0.0.1/clip.mp4", false},
      {"ftp://100.100.1.2/clip.mp4", false},
  };
  for (const Case& c : cases) {
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(isTailnetHttpsUri(url, rule), c.carried) << c.url;
    // The token round trip is checked for refused URLs as well. Decoding does not judge whether a
    // URL may be carried, so that check has to be made separately on the decoded result.
    const std::optional<QUrl> back = decodeMediaProxyToken(mediaProxyToken(url));
    ASSERT_TRUE(back) << c.url;
    // Compared fully encoded, so that "%20z" must return as "%20z" and not as a space.
    EXPECT_EQ(back->toString(QUrl::FullyEncoded), QString::fromLatin1(c.url));
  }
  for (const QByteArray& bad : {QByteArray(), QByteArray("!!!!"), QByteArray("gA=="), QByteArray("cGF0aA==")})
    EXPECT_FALSE(decodeMediaProxyToken(bad)) << bad.constData();  // empty, not base64url, not UTF-8, relative
}

TEST(TailnetMediaUrlsTest, AnUrlTheProxyDoesNotCarryComesBackAsItIsAndStartsNothing) {
  // No certificate is needed, because this test only rewrites URLs and connects to no host.
  LocalTailnetMediaProxy proxy(std::make_shared<TailnetCertificateRule>(QList<QSslCertificate>{}));
  const QUrl plain(QStringLiteral("http://100.100.1.2/clip.mp4"));
  EXPECT_EQ(await(proxy.rewriteTailnetMediaUrl(plain)), std::optional<std::optional<QUrl>>(plain));
  // The server starts lazily: a URL that is handed back unchanged must not open a port.
  EXPECT_FALSE(proxy.port());

  const QUrl tailnet(QStringLiteral("https://100.100.1.2:8443/v/clip.mp4?a=1"));
  const std::optional<std::optional<QUrl>> url = await(proxy.rewriteTailnetMediaUrl(tailnet));
  ASSERT_TRUE(url && *url);
  const QUrl& local = **url;
  EXPECT_EQ(local.scheme(), u"http");
  EXPECT_EQ(local.host(), u"127.0.0.1");
  EXPECT_EQ(local.port(), int(*proxy.port()));
  EXPECT_EQ(local.path(), u"/u");
  const QUrlQuery query(local);
  EXPECT_FALSE(query.queryItemValue(QStringLiteral("k")).isEmpty());
  // The query value is taken still encoded and decoded once here, so the decoder receives the
  // token exactly as it was made.
  const QByteArray token =
      QByteArray::fromPercentEncoding(query.queryItemValue(QStringLiteral("t"), QUrl::FullyEncoded).toLatin1());
  EXPECT_EQ(decodeMediaProxyToken(token), std::optional<QUrl>(tailnet));
}

TEST_F(MediaProxyTest, AnswersAPlayersRequestsAsTheHostDoesAndRefusesEveryOtherCaller) {
  const QUrl url = proxied(clipUrl());
  ASSERT_TRUE(url.isValid());
  const QString port = QString::number(url.port());
  QUrl noSecret = url;
  {
    QUrlQuery q(url);
    q.removeQueryItem(QStringLiteral("k"));
    noSecret.setQuery(q);
  }
  QUrl wrongSecret = url;
  {
    QUrlQuery q(url);
    // The old item is removed first, since addQueryItem would otherwise leave two values under the
    // same key.
    q.removeQueryItem(QStringLiteral("k"));
    q.addQueryItem(QStringLiteral("k"), QStringLiteral("guess"));
    wrongSecret.setQuery(q);
  }
  // A null token drops the parameter altogether. Other tokens are percent-encoded, so "%%%"
  // travels as "%25%25%25" and fails as a token, not as a malformed URL.
  const auto withToken = [&](const QByteArray& token) {
    QUrl out = url;
    QUrlQuery q(url);
    q.removeQueryItem(QStringLiteral("t"));
    if (!token.isNull()) q.addQueryItem(QStringLiteral("t"), QString::fromLatin1(token.toPercentEncoding()));
    out.setQuery(q);
    return out.toString(QUrl::FullyEncoded);
  };
  const auto tokenFor = [](const QString& upstream) { return mediaProxyToken(QUrl(upstream)); };
  const QString u = url.toString(QUrl::FullyEncoded);
  // Secret and token stay valid here, so the 404 can come from the path alone.
  const QString otherPath = QString(u).replace(QStringLiteral("/u?"), QStringLiteral("/x?"));
  const QString hostPort = QStringLiteral("127.0.0.1:") + QString::number(host_->port());
  // Hosts that fail: one that is down (its port closed), one that takes the
  // connection and never answers (asked through a proxy with a short
  // connect bound), one whose certificate another CA signed.
  quint16 closedPort = 0;
  {
    // Listening without a port number gets a free one from the system. The probe closes at the end
    // of this block, leaving a port on which nothing listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  silent.pauseAccepting();  // the system still completes the connection
  MediaProxyLimits quick;
  quick.upstreamConnectMs = 1500;
  // A separate proxy keeps the short bound away from the other cases. Its URL leads to its own
  // port, so that case uses toSilent instead of withToken.
  LocalTailnetMediaProxy quickProxy(loopbackRule(ca_.certificates()), quick);
  const std::optional<std::optional<QUrl>> toSilent = await(quickProxy.rewriteTailnetMediaUrl(
      QUrl(QStringLiteral("https://127.0.0.1:%1/clip.mp4").arg(silent.serverPort()))));
  ASSERT_TRUE(toSilent && *toSilent);
  QTemporaryDir otherCaFolder;
  test::TestTailnetCa otherCa(otherCaFolder.path(), QStringLiteral("other"));
  ASSERT_TRUE(otherCa.ok());
  // Serves the same files, but its certificate chains to a CA that proxy_ was not given, so the
  // failure lies in the TLS check and not in the content.
  test::HostFileServer stranger(root_.path(), otherCa);
  ASSERT_TRUE(stranger.listening());

  struct Case {
    const char* what;
    QStringList args;
    int status;
    int upstreamHits;  // requests that reach the host (at least)
  };
  // The hit count separates answers that share a status: a missing file gives 404 with one hit, an
  // unknown proxy path gives 404 with none. The followed redirect needs two, one for /moved and
  // one for /download. "localhost" is refused although it names this machine, because the rule
  // compares the host with the text 127.0.0.1.
  const QList<Case> cases{
      {"whole GET", {u}, 200, 1},
      {"range", {QStringLiteral("-H"), QStringLiteral("Range: bytes=100-199"), u}, 206, 1},
      {"HEAD", {QStringLiteral("-I"), u}, 200, 1},
      {"on-tailnet redirect followed", {withToken(tokenFor(host_->base() + QStringLiteral("/moved")))}, 200, 2},
      {"upstream error passed on",
       {withToken(tokenFor(host_->base() + QStringLiteral("/download?path=none.mp4")))},
       404,
       1},
      {"no secret", {noSecret.toString(QUrl::FullyEncoded)}, 403, 0},
      {"wrong secret", {wrongSecret.toString(QUrl::FullyEncoded)}, 403, 0},
      {"POST",
       {QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data"), QStringLiteral("x"), u},
       405,
       0},
      {"foreign Host", {QStringLiteral("-H"), QStringLiteral("Host: rebound.example:") + port, u}, 403, 0},
      {"other path", {otherPath}, 404, 0},
      {"oversized head", {QStringLiteral("-H"), QStringLiteral("X-Pad: ") + QString(20'000, u'a'), u}, 431, 0},
      {"no token", {withToken(QByteArray())}, 400, 0},
      {"token not base64url", {withToken("%%%")}, 400, 0},
      {"upstream a host name",
       {withToken(tokenFor(QStringLiteral("https://localhost:") + QString::number(host_->port()) +
                           QStringLiteral("/download?path=clip.mp4")))},
       403,
       0},
      {"upstream plain http",
       {withToken(tokenFor(QStringLiteral("http://") + hostPort + QStringLiteral("/ping")))},
       403,
       0},
      {"redirect off the tailnet", {withToken(tokenFor(host_->base() + QStringLiteral("/away")))}, 502, 1},
      {"host down", {withToken(tokenFor(QStringLiteral("https://127.0.0.1:%1/clip.mp4").arg(closedPort)))}, 502, 0},
      {"host never answers", {(*toSilent)->toString(QUrl::FullyEncoded)}, 502, 0},
      {"host certified by another CA",
       {withToken(tokenFor(stranger.base() + QStringLiteral("/download?path=clip.mp4")))},
       502,
       0},
  };
  for (const Case& c : cases) {
    const qsizetype before = hitLines().size();
    QElapsedTimer took;
    took.start();
    const CurlAnswer a = curl(c.args);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (QByteArray(c.what) == "host never answers") {
      // Given up at the connect bound, not at curl's own.
      EXPECT_GE(took.elapsed(), quick.upstreamConnectMs - 100) << c.what;
      EXPECT_LT(took.elapsed(), 15'000) << c.what;
    }
    // A refused request never reaches the host; one passed on does (the
    // client may send a request again on a fresh connection).
    if (c.upstreamHits == 0) {
      EXPECT_EQ(hitLines().size() - before, 0) << c.what;
    } else {
      // The host may write its log line after curl already has the answer, so the count is waited
      // for instead of read once.
      EXPECT_TRUE(QTest::qWaitFor([&] { return hitLines().size() - before >= c.upstreamHits; }, kWaitMs)) << c.what;
    }
    // Refusals made without asking the host carry no body. Cases that reached the host are left
    // out, because an upstream error may bring its own.
    if (c.status >= 400 && c.upstreamHits == 0) {
      EXPECT_TRUE(a.body.isEmpty()) << c.what;
    }
  }

  const CurlAnswer whole = curl({u});
  EXPECT_EQ(whole.body, video_);
  EXPECT_EQ(headerOf(whole, "content-length"), QByteArray::number(video_.size()));
  EXPECT_EQ(headerOf(whole, "content-type"), "video/mp4");
  EXPECT_EQ(headerOf(whole, "accept-ranges"), "bytes");
  EXPECT_EQ(headerOf(whole, "connection"), "close");
  EXPECT_TRUE(headerOf(whole, "keep-alive").isEmpty());  // the host's hop-by-hop header stays there

  const CurlAnswer range = curl({QStringLiteral("-H"), QStringLiteral("Range: bytes=100-199"), u});
  // Both ends of a byte range are inclusive, so 100-199 is 100 bytes starting at offset 100.
  EXPECT_EQ(range.body, video_.mid(100, 100));
  EXPECT_EQ(headerOf(range, "content-range"), "bytes 100-199/300000");
  // The range must reach the host as it was asked. A proxy that fetched the whole file and cut out
  // the part itself would fail here.
  EXPECT_EQ(hitLines().last().split(' ').value(2), "bytes=100-199");

  const CurlAnswer head = curl({QStringLiteral("-I"), u});
  EXPECT_EQ(headerOf(head, "content-length"), QByteArray::number(video_.size()));
  // HEAD is passed on as HEAD, so the length is learned without the host sending the body.
  EXPECT_TRUE(hitLines().last().startsWith("HEAD "));

  // The caller's cookies and credentials stay on this machine.
  curl({QStringLiteral("-H"), QStringLiteral("Cookie: session=local"), QStringLiteral("-H"),
        QStringLiteral("Authorization: Bearer local"), u});
  EXPECT_EQ(hitLines().last().split(' ').value(3), "-");
}

TEST_F(MediaProxyTest, AHostThatStopsMidBodyEndsTheCallersAnswerShortNotWhole) {
  // A slow host (five seconds for the file), stopped once its answer began.
  host_ = std::make_unique<test::HostFileServer>(root_.path(), ca_,
                                                 QStringList{QStringLiteral("--throttle"), QStringLiteral("65536")});
  ASSERT_TRUE(host_->listening());
  // Built after the host was replaced, because clipUrl() reads the base of whichever host is
  // current.
  const QUrl url = proxied(clipUrl());
  ASSERT_TRUE(url.isValid());
  QTemporaryDir dir;
  const QString head = dir.filePath(QStringLiteral("head"));
  QProcess p;
  p.start(QStringLiteral("curl"),
          {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-D"), head,
           QStringLiteral("-o"), dir.filePath(QStringLiteral("body")), url.toString(QUrl::FullyEncoded)});
  // The blank line ends the head, so from here on the proxy has committed itself to a 200 and can
  // no longer report the failure by status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::readHostBytes(head).contains("\r\n\r\n"); }, kWaitMs));
  EXPECT_TRUE(test::readHostBytes(head).startsWith("HTTP/1.1 200"));
  host_.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kWaitMs));
  // curl: "partial file" or "failure receiving data", never a whole answer.
  EXPECT_TRUE(p.exitCode() == 18 || p.exitCode() == 56) << p.exitCode();
  EXPECT_LT(test::readHostBytes(dir.filePath(QStringLiteral("body"))).size(), video_.size());
}

TEST_F(MediaProxyTest, AStoppedServerComesBackOnItsPortSoEarlierUrlsKeepWorking) {
  // Callers at once share one start.
  std::optional<std::optional<quint16>> a;
  std::optional<std::optional<quint16>> b;
  auto start = [](LocalTailnetMediaProxy* p, std::optional<std::optional<quint16>>* out) -> QCoro::Task<> {
    *out = co_await p->ensureStarted();
  };
  auto first = start(&proxy_, &a);
  // A QCoro task runs at once up to its first suspension, so both calls are made before the event
  // loop turns.
  auto second = start(&proxy_, &b);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a && b; }, kWaitMs));
  ASSERT_TRUE(*a);
  EXPECT_EQ(*a, *b);
  const QUrl url = proxied(clipUrl());
  ASSERT_TRUE(url.isValid());
  const quint16 port = *proxy_.port();
  EXPECT_EQ(port, **a);
  ASSERT_TRUE(awaitDone(proxy_.stop()));
  EXPECT_FALSE(proxy_.port());
  EXPECT_EQ(curl({url.toString(QUrl::FullyEncoded)}).status, 0);  // nothing listens

  EXPECT_EQ(await(proxy_.ensureStarted()), std::optional<std::optional<quint16>>(port));
  // The old URL holds the secret as well as the port, so this passes only if both survive the
  // restart.
  EXPECT_EQ(curl({url.toString(QUrl::FullyEncoded)}).body, video_);

  // With its port taken meanwhile, it takes any free one.
  ASSERT_TRUE(awaitDone(proxy_.stop()));
  QTcpServer squatter;
  // Holds the proxy's former port while it is stopped, so binding that port again must fail.
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
  const std::optional<std::optional<quint16>> next = await(proxy_.ensureStarted());
  ASSERT_TRUE(next && *next);
  EXPECT_NE(**next, port);

  // A live server passes the resume check and keeps its port.
  ASSERT_TRUE(awaitDone(proxy_.ensureAliveAfterResume()));
  EXPECT_EQ(proxy_.port(), *next);
}

TEST_F(MediaProxyTest, AServerFoundDeadOnResumeIsBoundAgainOnItsPortSoEarlierUrlsKeepWorking) {
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "takes a listening socket down by the system's calls";
#else
  const QUrl url = proxied(clipUrl());
  ASSERT_TRUE(url.isValid());
  const quint16 port = *proxy_.port();
  ASSERT_TRUE(shutDownListeningSocket(port));
  EXPECT_EQ(curl({url.toString(QUrl::FullyEncoded)}).status, 0);  // refused

  // The application comes back to the foreground: the check finds the
  // server dead and lets it go, and hands out no port meanwhile.
  QSignalSpy checked(&proxy_, &LocalTailnetMediaProxy::checked);
  QSignalSpy stopped(&proxy_, &LocalTailnetMediaProxy::stopped);
  // Emitted by hand to stand for the return to the foreground, so the test does not depend on a
  // window system.
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  std::optional<std::optional<QUrl>> base;
  auto ask = [](LocalTailnetMediaProxy* p, std::optional<std::optional<QUrl>>* out) -> QCoro::Task<> {
    *out = co_await p->baseUri();
  };
  // Asked while the check may still be running. An answer given too early would name the port of
  // the dead server.
  auto asking = ask(&proxy_, &base);
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 1 && base.has_value(); }, kWaitMs));
  EXPECT_EQ(stopped.count(), 1);
  // The next use binds the same port again: the URL handed out before works.
  ASSERT_TRUE(*base);
  EXPECT_EQ((*base)->port(), int(port));
  EXPECT_EQ(proxy_.port(), std::optional<quint16>(port));
  EXPECT_EQ(curl({url.toString(QUrl::FullyEncoded)}).body, video_);
#endif
}

class MediaCacheThroughProxyTest : public MediaProxyTest {
 protected:
  // Caches made within one test share the folder, so a second call opens what the first one
  // stored. The route is a plain pointer to the fixture's proxy, which outlives caches held in a
  // test body.
  std::unique_ptr<MediaDiskCache> makeCache(int maxObjects) {
    MediaCacheLimits limits;
    limits.maxObjects = maxObjects;
    auto cache = std::make_unique<MediaDiskCache>(cacheDir_.filePath(QStringLiteral("media")), limits, clock_);
    cache->setFetchRoute(&proxy_);
    return cache;
  }
  QStringList filesInCache() const {
    // Hidden files are listed too, so a leftover temporary file cannot go unnoticed.
    return QDir(cacheDir_.filePath(QStringLiteral("media"))).entryList(QDir::Files | QDir::Hidden);
  }
  // Counts GET requests for /download alone, so a HEAD request does not look like a second
  // download.
  int downloads() const {
    int n = 0;
    for (const QByteArray& line : hitLines())
      if (line.startsWith("GET /download")) ++n;
    return n;
  }

  QTemporaryDir cacheDir_;
  ManualClock clock_;
};

TEST_F(MediaCacheThroughProxyTest, ConcurrentFillsDownloadOnceAndALaterFillIsServedFromDisk) {
  auto cache = makeCache(24);
  const QString url = clipUrl().toString();
  std::optional<std::optional<QString>> first;
  std::optional<std::optional<QString>> second;
  // The URL is passed by value, so it is kept in the coroutine's frame across the suspension.
  auto fill = [](MediaDiskCache* c, QString u, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
    *out = co_await c->ensureCached(std::move(u));
  };
  auto a = fill(cache.get(), url, &first);
  auto b = fill(cache.get(), url, &second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kWaitMs));
  ASSERT_TRUE(*first);
  EXPECT_EQ(*first, *second);
  // Equal paths alone would not prove sharing, since two downloads could end at the same path. The
  // host's log does.
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(test::readHostBytes(**first), video_);

  // A fresh cache object over the same folder (the next run) finds it.
  cache = makeCache(24);
  EXPECT_EQ(await(cache->ensureCached(url)), first);
  EXPECT_EQ(downloads(), 1);
}

TEST_F(MediaCacheThroughProxyTest, PastItsBoundTheLeastRecentlyUsedFileGoes) {
  auto cache = makeCache(2);
  QStringList urls;
  for (int i = 0; i < 3; ++i) {
    const QString name = QStringLiteral("c%1.mp4").arg(i);
    test::writeHostBytes(root_.filePath(name), pattern(1000 + i));
    urls.append(hostUrl(QStringLiteral("/download?path=") + name).toString());
  }
  std::vector<QString> paths;
  for (const QString& url : urls) {
    // Gives each file its own time of use, 1000, 2000 and 3000 past the start. With the clock
    // standing still the three would tie, and the oldest could not be told.
    clock_.advance(1000);
    const std::optional<std::optional<QString>> path = await(cache->ensureCached(url));
    ASSERT_TRUE(path && *path) << url.toStdString();
    paths.push_back(**path);
  }
  EXPECT_EQ(cache->objectCount(), 2);
  // The third fill makes three files against a bound of two, and the first has the oldest time.
  EXPECT_FALSE(QFile::exists(paths[0]));
  EXPECT_TRUE(QFile::exists(paths[1]));
  EXPECT_TRUE(QFile::exists(paths[2]));
  // The entry has to go along with the file, or the cache would hand out a path that no longer
  // exists.
  EXPECT_FALSE(cache->cachedFilePath(urls[0]));
}

TEST_F(MediaCacheThroughProxyTest, ADownloadCutOffMidwayLeavesNoFileBehind) {
  // A slow host, stopped while the body is on its way.
  host_ = std::make_unique<test::HostFileServer>(
      root_.path(), ca_,
      QStringList{QStringLiteral("--hits"), hits(), QStringLiteral("--throttle"), QStringLiteral("65536")});
  ASSERT_TRUE(host_->listening());
  auto cache = makeCache(24);
  const QString url = clipUrl().toString();
  std::optional<std::optional<QString>> result;
  auto fill = [](MediaDiskCache* c, QString u, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
    *out = co_await c->ensureCached(std::move(u));
  };
  auto running = fill(cache.get(), url, &result);
  // The body (five seconds of it at this pace) is on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return downloads() == 1; }, kWaitMs));
  host_.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
  // The outer optional is set, so the fill did answer. The empty inner one is its failure.
  EXPECT_FALSE(*result);
  // Files whose names begin with "index" may stay. A partial body under another name would fail
  // here.
  for (const QString& f : filesInCache()) EXPECT_TRUE(f.startsWith(u"index")) << f.toStdString();
  EXPECT_FALSE(cache->cachedFilePath(url));
}

}  // namespace media_proxy_test
}  // namespace nolu
