#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QHttpServer;

namespace nolu::dev {

// The development back end: REST with the code/msg/data envelope on
// loopback. Tests start it in-process on a free port.
struct DevServerSettings {
  quint16 port = 0;  // 0: any free port
};

class DevServer : public QObject {
  Q_OBJECT
 public:
  using Settings = DevServerSettings;

  explicit DevServer(Settings settings = Settings(), QObject* parent = nullptr);
  ~DevServer() override;

  // Binds 127.0.0.1; returns false when the port is taken.
  bool start();
  quint16 port() const { return port_; }
  QString baseUrl() const;  // "http://127.0.0.1:<port>/v1"

 private:
  Settings settings_;
  std::unique_ptr<QHttpServer> http_;
  quint16 port_ = 0;
};

}  // namespace nolu::dev
