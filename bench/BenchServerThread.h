#pragma once
// The development back end on a thread of its own, as a real back end runs
// elsewhere: framing and writing the pushes is not the client's work.
#include "DevServer.h"

#include <QObject>
#include <QThread>
#include <functional>

namespace nolu::bench {

class ServerThread {
 public:
  explicit ServerThread(const dev::DevServer::Settings& settings) {
    thread_.start();
    context_.moveToThread(&thread_);
    run([&] {
      server_ = new dev::DevServer(settings);
      started_ = server_->start();
    });
  }
  ~ServerThread() {
    run([&] { delete server_; });
    thread_.quit();
    thread_.wait();
  }
  bool started() const { return started_; }
  // Runs f on the server's thread and waits for it.
  void run(const std::function<void()>& f) { QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection); }
  // Runs f on the server's thread without waiting.
  void post(std::function<void()> f) { QMetaObject::invokeMethod(&context_, std::move(f), Qt::QueuedConnection); }
  dev::DevServer& server() { return *server_; }

 private:
  QThread thread_;
  QObject context_;
  dev::DevServer* server_ = nullptr;
  bool started_ = false;
};

}  // namespace nolu::bench
