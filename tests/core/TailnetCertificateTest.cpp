// The tailnet certificate rule: the hosts' file-server clients trust the
// local CA (its key, through the chain), only for tailnet addresses; every
// other client keeps the system's verification. Against a TLS server of the
// test's own on loopback, standing in for a host's file server.
#include "QtPrinters.h"
#include "TailnetTestCertificates.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/http/TailnetCertificates.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QHostAddress>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <memory>
#include <optional>

namespace nolu {
namespace {

TEST(TailnetAddress, OnlyDottedAddressesOfTheTailnetBlockCount) {
  struct Case {
    const char* host;
    bool tailnet;
  };
  for (const Case& c : {Case{"100.64.0.0", true}, Case{"100.127.255.255", true}, Case{" 100 .64.0.1", true},
                        Case{"100.63.255.255", false}, Case{"100.128.0.1", false}, Case{"10.0.0.1", false},
                        Case{"100.64.1", false}, Case{"100.64.0.1.5", false}, Case{"100.64.0.256", false},
                        Case{"host.example", false}, Case{"::ffff:100.64.0.1", false}, Case{"", false}}) {
    EXPECT_EQ(isTailnetIpv4(QString::fromLatin1(c.host)), c.tailnet) << c.host;
  }
}

// Answers every request with 200 "ok" over TLS with the given certificate.
class FileServerStandIn {
 public:
  FileServerStandIn(const char* certificatePem, const char* keyPem) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray(certificatePem), QSsl::Pem));
    // The PEM text is read as an elliptic-curve key, so a test key of another algorithm would not
    // load here.
    tls.setPrivateKey(QSslKey(QByteArray(keyPem), QSsl::Ec, QSsl::Pem));
    server_.setSslConfiguration(tls);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
      // One signal may stand for several waiting connections, so the queue is drained; a null
      // pointer ends the loop.
      while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
          // A request without a body ends at the blank line after its headers, so nothing is
          // answered before that.
          if (!socket->readAll().contains("\r\n\r\n")) return;
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
          // Closing waits until the queued bytes are written, so the two-byte body still goes out.
          socket->disconnectFromHost();
        });
        // Deletion is deferred because the socket is still emitting this signal when the slot
        // runs. Without it, closed sockets would pile up as children of the server.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Port 0 lets the system pick a free port, which url() reads back, so the URL is usable only
    // once listening has succeeded.
    listening_ = server_.listen(QHostAddress::LocalHost, 0);
  }
  bool listening() const { return listening_; }
  QString url() const { return QStringLiteral("https://127.0.0.1:%1/ping").arg(server_.serverPort()); }

 private:
  QSslServer server_;
  bool listening_ = false;
};

// Lets a plain test call the coroutine client: the task stores its result through a pointer while
// qWaitFor spins the event loop, which the server in the same thread needs as well. An empty
// optional means nothing came back within ten seconds; a refused certificate still gives a result,
// one that holds an error.
std::optional<HttpResult> get(HttpClient& client, const QString& url) {
  std::optional<HttpResult> result;
  auto run = [](HttpClient& c, QString u, std::optional<HttpResult>* out) -> QCoro::Task<> {
    HttpRequest request;
    request.path = u;
    request.responseType = ResponseType::Text;
    *out = co_await c.send(std::move(request));
  };
  auto task = run(client, url, &result);
  if (!QTest::qWaitFor([&] { return result.has_value(); }, 10'000)) return std::nullopt;
  return result;
}

TEST(TailnetCertificates, OnlyFileServerClientsTrustTheLocalCaAndOnlyThroughItsKey) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  const QList<QSslCertificate> localCa{QSslCertificate(QByteArray(test::kTailnetCa), QSsl::Pem)};
  // Loopback stands in for the tailnet address of a host.
  const auto loopbackIsTailnet = [](const QString& host) { return host == u"127.0.0.1"; };
  enum class Client { FileServer, FileServerRealRange, Api };
  struct Case {
    const char* label;
    const char* certificate;
    const char* key;
    Client client;
    bool reached;
  };
  const Case cases[] = {
      {"a host certificate of the local CA", test::kTailnetHostCert, test::kTailnetHostKey, Client::FileServer, true},
      {"a forgery naming the local CA as issuer", test::kForgedHostCert, test::kForgedHostKey, Client::FileServer,
       false},
      {"the local CA's certificate on an address outside the tailnet", test::kTailnetHostCert, test::kTailnetHostKey,
       Client::FileServerRealRange, false},
      {"the local CA's certificate to an API client", test::kTailnetHostCert, test::kTailnetHostKey, Client::Api,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the client, so it is destroyed after it and outlives the request; each case
    // gets a fresh server and port.
    FileServerStandIn server(c.certificate, c.key);
    ASSERT_TRUE(server.listening());
    HttpClientOptions options;
    options.connectTimeoutMs = 5000;
    options.receiveTimeoutMs = 5000;
    std::unique_ptr<HttpClient> client;
    switch (c.client) {
      case Client::FileServer:
        client.reset(createFileServerHttpClient(options, nullptr, &Clock::app(),
                                                std::make_shared<TailnetCertificateRule>(localCa, loopbackIsTailnet)));
        break;
      case Client::FileServerRealRange:
        client.reset(createFileServerHttpClient(options, nullptr, &Clock::app(),
                                                std::make_shared<TailnetCertificateRule>(localCa)));
        break;
      case Client::Api:
        client = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
        break;
    }
    const std::optional<HttpResult> result = get(*client, server.url());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ok(), c.reached) << (result->ok() ? "" : result->error().message.toStdString());
    // The second test keeps error() from being read on a success, which the line above has already
    // reported. The kind matters because a refused connection or a timeout would also count as not
    // reached.
    if (!c.reached && !result->ok()) {
      EXPECT_EQ(result->error().kind, HttpErrorKind::BadCertificate);
    }
  }
}

}  // namespace
}  // namespace nolu
