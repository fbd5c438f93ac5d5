#pragma once
// The development back end in a process of its own, for a bench that
// measures the client's own memory: in-process, the back end's seeded
// messages, the replies it builds and its socket buffers count in the
// client's figure (its thread has a heap arena of its own that grows as it
// serves). The bench's binary runs itself again with NOLU_BENCH_BACK_END set
// to a registered name; its main() then serves, instead of benchmarking, the
// back end that name's seed fills, and writes its port, password and base
// URL (a tab between) on its standard output. It ends when its standard
// input closes (the bench went).
#include "DevServer.h"

#include <QProcess>
#include <QString>

namespace nolu::bench {

using BackEndSeed = void (*)(dev::DevServer&);

// A static object of a bench file: registers `seed` under `name`.
struct BackEndRole {
  BackEndRole(const char* name, BackEndSeed seed);
};

// Called first in main(): true when this process was started as a back end;
// `exitCode` is then what main returns.
bool runAsBackEnd(int argc, char** argv, int& exitCode);

// The parent's side: starts the named back end and waits for its port.
class BackEndProcess {
 public:
  BackEndProcess(const char* name, const dev::DevServer::Settings& settings);
  ~BackEndProcess();
  bool started() const { return port_ != 0; }
  quint16 port() const { return port_; }
  QString baseUrl() const { return baseUrl_; }
  QString password() const { return password_; }
  qint64 pid() const { return process_.processId(); }
  // The back end's resident memory (VmRSS), MB; -1 when unknown.
  double residentMb() const;

 private:
  QProcess process_;
  quint16 port_ = 0;
  QString password_;
  QString baseUrl_;
};

}  // namespace nolu::bench
