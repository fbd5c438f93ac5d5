// nolu-devserver: the development back end on loopback for `make run`.
#include "DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Loopback port (0: any free port)."),
                                QStringLiteral("port"), QStringLiteral("27180"));
  parser.addOption(portOption);
  parser.process(app);

  nolu::dev::DevServer::Settings settings;
  settings.port = quint16(parser.value(portOption).toUInt());
  nolu::dev::DevServer server(settings);
  if (!server.start()) {
    std::fprintf(stderr, "nolu-devserver: cannot listen on 127.0.0.1:%u\n", unsigned(settings.port));
    return 1;
  }
  std::printf("nolu-devserver listening on %s\n", qPrintable(server.baseUrl()));
  std::fflush(stdout);
  return app.exec();
}
