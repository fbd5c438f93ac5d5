// nolu-devserver: the development back end on loopback for `make run`.
#include "DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Development back end of nolu on 127.0.0.1."));
  parser.addHelpOption();
  QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Loopback port (0: any free port)."),
                                QStringLiteral("port"), QStringLiteral("27180"));
  QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("JSON settings file."),
                                  QStringLiteral("file"));
  QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Account created at start."),
                                QStringLiteral("name"));
  QCommandLineOption passwordOption(QStringLiteral("password"),
                                    QStringLiteral("Password of that account (default: a random one, printed)."),
                                    QStringLiteral("password"));
  QCommandLineOption ttlOption(QStringLiteral("token-ttl"), QStringLiteral("Access token lifetime in seconds."),
                               QStringLiteral("seconds"));
  QCommandLineOption seedSessionsOption(QStringLiteral("seed-sessions"),
                                        QStringLiteral("Give the start account this many sessions."),
                                        QStringLiteral("count"));
  QCommandLineOption seedMessagesOption(QStringLiteral("seed-messages"),
                                        QStringLiteral("Spread this many messages over the seeded sessions."),
                                        QStringLiteral("count"));
  QCommandLineOption seedAgentsOption(QStringLiteral("seed-agents"),
                                      QStringLiteral("Give the start account this many agents in categories."),
                                      QStringLiteral("count"));
  QCommandLineOption agentClientOption(
      QStringLiteral("agent-client-reads"),
      QStringLiteral("An outside agent program connects to each agent-API agent at its N-th read."),
      QStringLiteral("count"));
  parser.addOptions({portOption, configOption, userOption, passwordOption, ttlOption, seedSessionsOption,
                     seedMessagesOption, seedAgentsOption, agentClientOption});
  parser.process(app);

  nolu::dev::DevServer::Settings settings;
  if (parser.isSet(configOption)) {
    QString error;
    auto loaded = nolu::dev::DevServerSettings::fromJsonFile(parser.value(configOption), settings, &error);
    if (!loaded) {
      std::fprintf(stderr, "nolu-devserver: %s\n", qPrintable(error));
      return 2;
    }
    settings = *loaded;
  }
  if (parser.isSet(portOption) || !parser.isSet(configOption)) {
    settings.port = quint16(parser.value(portOption).toUInt());
  }
  if (parser.isSet(userOption)) settings.userName = parser.value(userOption);
  if (parser.isSet(passwordOption)) settings.password = parser.value(passwordOption);
  if (parser.isSet(ttlOption)) {
    bool ok = false;
    const qint64 ttl = parser.value(ttlOption).toLongLong(&ok);
    if (!ok || ttl <= 0) {
      std::fprintf(stderr, "nolu-devserver: --token-ttl needs a positive number of seconds\n");
      return 2;
    }
    settings.accessTokenTtlSec = ttl;
  }
  if (settings.userName.trimmed().isEmpty()) {
    std::fprintf(stderr, "nolu-devserver: --user must not be empty\n");
    return 2;
  }

  auto count = [&](const QCommandLineOption& option, int* out) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    *out = parser.value(option).toInt(&ok);
    return ok && *out >= 0 && *out <= 10'000'000;
  };
  int seedSessions = 0;
  int seedMessages = 0;
  if (!count(seedSessionsOption, &seedSessions) || !count(seedMessagesOption, &seedMessages)) {
    std::fprintf(stderr, "nolu-devserver: --seed-sessions and --seed-messages need a count from 0 to 10000000\n");
    return 2;
  }
  int seedAgents = 0;
  if (!count(seedAgentsOption, &seedAgents) || seedAgents > 10'000) {
    std::fprintf(stderr, "nolu-devserver: --seed-agents needs a count from 0 to 10000\n");
    return 2;
  }

  int agentClientReads = 0;
  if (!count(agentClientOption, &agentClientReads)) {
    std::fprintf(stderr, "nolu-devserver: --agent-client-reads needs a count\n");
    return 2;
  }

  nolu::dev::DevServer server(settings);
  if (!server.start()) {
    std::fprintf(stderr, "nolu-devserver: cannot listen on 127.0.0.1:%u\n", unsigned(settings.port));
    return 1;
  }
  if (seedSessions > 0) {
    server.messaging()->seedSessions(server.startUserId(), seedSessions, seedMessages);
    std::printf("seeded %d sessions and %d messages\n", seedSessions, seedMessages);
  }
  if (seedAgents > 0) {
    server.agents()->seedAgents(server.startUserId(), seedAgents);
    std::printf("seeded %d agents\n", seedAgents);
  }
  if (agentClientReads > 0) server.agentClient()->connectAtRead(agentClientReads);
  std::printf("nolu-devserver listening on %s\n", qPrintable(server.baseUrl()));
  std::printf("IM link on %s\n", qPrintable(server.imUrl()));
  std::printf("account: %s  password: %s\n", qPrintable(settings.userName), qPrintable(server.password()));
  std::printf("demo agent: user %s in session %s\n", qPrintable(server.messaging()->agentUserId()),
              qPrintable(server.messaging()->demoSessionId()));
  if (!server.demoFriendId().isEmpty())
    std::printf("demo friend: %s (user %s, same password), accepts friend requests\n",
                qPrintable(settings.demoFriendName), qPrintable(server.demoFriendId()));
  std::fflush(stdout);
  return app.exec();
}
