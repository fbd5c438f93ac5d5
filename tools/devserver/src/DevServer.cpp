#include "DevServer.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>

namespace nolu::dev {

DevServer::DevServer(Settings settings, QObject* parent)
    : QObject(parent), settings_(settings), http_(std::make_unique<QHttpServer>()) {
  http_->route(QStringLiteral("/v1/health"), [] {
    return QHttpServerResponse(QJsonObject{{"code", 0}, {"msg", "ok"}, {"data", QJsonObject{{"status", "up"}}}});
  });
}

DevServer::~DevServer() = default;

bool DevServer::start() {
  const int bound = http_->listen(QHostAddress::LocalHost, settings_.port);
  if (bound <= 0) return false;
  port_ = quint16(bound);
  return true;
}

QString DevServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_); }

}  // namespace nolu::dev
