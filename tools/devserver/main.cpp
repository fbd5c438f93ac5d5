// nolu-devserver: the development back end on loopback for `make run`.
#include "DevServer.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

namespace {

// SIGINT and SIGTERM end the event loop, so that the state's last changes
// are written: the handler only writes a byte to a socket the loop watches.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls may run in a handler: write() is one, QCoreApplication::quit() is
// not. The result goes into an unused variable because the handler has no way to react to a failed
// write.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// Ties both signals to the event loop in an order that matters: the socket pair and its notifier
// exist before the handlers are installed, so onSignal() never writes to the initial -1. If
// socketpair() fails, the default signal action stays, which ends the process without leaving
// exec().
void quitOnSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  // The notifier is a child of app and lives as long as it does. It fires once the event loop
  // runs, so a byte written before exec() waits in the socket and ends the loop right after it
  // starts.
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte = 0;
    // The notifier keeps firing while there is something to read, so the byte is taken out before
    // quit().
    [[maybe_unused]] const auto read = ::read(signalPipe[1], &byte, 1);
    app.quit();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART a system call that the signal interrupts is taken up again where the system
  // allows it, instead of failing with EINTR in code that does not expect it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The state's folder when none is given: the user's data folder.
QString defaultStateFolder() {
  // On Linux this location is $XDG_DATA_HOME, or ~/.local/share when that is not set, so the state
  // lands in ~/.local/share/nolu-devserver by default.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("nolu-devserver"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Development back end of nolu on 127.0.0.1."));
  parser.addHelpOption();
  // With a default value, value() returns 27180 even if the option was not given, while isSet()
  // stays false. The choice of the port further down relies on that difference.
  QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Loopback port (0: any free port)."),
                                QStringLiteral("port"), QStringLiteral("27180"));
  QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                QStringLiteral("Folder of the kept state (default: $XDG_DATA_HOME/nolu-devserver)."),
                                QStringLiteral("folder"));
  QCommandLineOption resetOption(QStringLiteral("reset"),
                                 QStringLiteral("Start with a new state: accounts, messages, friends, groups and "
                                                "agents of earlier runs are removed."));
  QCommandLineOption memoryOption(QStringLiteral("in-memory"),
                                  QStringLiteral("Keep nothing: the state lives in memory and goes at exit."));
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
  QCommandLineOption hostFolderOption(
      QStringLiteral("host-folder"),
      QStringLiteral("The folder the demo agent's host lists (its file server's folder)."), QStringLiteral("folder"));
  QCommandLineOption fileServerOption(
      QStringLiteral("host-file-server"),
      QStringLiteral("The demo agent's file server as ADDRESS:PORT (HTTPS) or http://ADDRESS:PORT."),
      QStringLiteral("address"));
  QCommandLineOption updateKeyOption(
      QStringLiteral("update-key-file"),
      QStringLiteral("Write the public key the update feed is signed with (made at start) to this file."),
      QStringLiteral("file"));
  QCommandLineOption testReleaseOption(
      QStringLiteral("test-release"),
      QStringLiteral("Offer a signed test release of this version in the update feed (its installer changes nothing)."),
      QStringLiteral("version"));
  parser.addOptions({portOption, dataOption, resetOption, memoryOption, configOption, userOption, passwordOption,
                     ttlOption, seedSessionsOption, seedMessagesOption, seedAgentsOption, agentClientOption,
                     updateKeyOption, testReleaseOption, hostFolderOption, fileServerOption});
  // process() deals with --help and with unknown options itself and then ends the process, so the
  // code below sees only options declared above.
  parser.process(app);

  // Settings are filled in layers: the defaults of the struct, then the JSON file, then the
  // options. Exit code 2 stands for arguments or settings that cannot be used, 1 for a step that
  // failed, such as the reset, the key file or the start.
  nolu::dev::DevServer::Settings settings;
  if (parser.isSet(configOption)) {
    QString error;
    // The file must be read before the options are applied, because the assignment below replaces
    // the whole struct and would undo them.
    auto loaded = nolu::dev::DevServerSettings::fromJsonFile(parser.value(configOption), settings, &error);
    if (!loaded) {
      std::fprintf(stderr, "nolu-devserver: %s\n", qPrintable(error));
      return 2;
    }
    settings = *loaded;
  }
  // A port from the settings file holds unless --port is given too. Without a settings file the
  // option's value is taken in either case, which is 27180 when --port is absent.
  if (parser.isSet(portOption) || !parser.isSet(configOption)) {
    settings.port = quint16(parser.value(portOption).toUInt());
  }
  if (parser.isSet(userOption)) settings.userName = parser.value(userOption);
  if (parser.isSet(hostFolderOption)) settings.hostFilesFolder = parser.value(hostFolderOption);
  if (parser.isSet(fileServerOption)) {
    QString value = parser.value(fileServerOption);
    const bool plain = value.startsWith(QStringLiteral("http://"));
    if (plain) value = value.mid(7);
    // The last colon divides address and port, so an IPv6 address keeps its own colons:
    // "[::1]:8443" gives "[::1]" and 8443.
    const int colon = value.lastIndexOf(u':');
    // A missing colon, an empty address as in ":8080" and a port that is not a number all end up
    // as 0, which the range check below refuses.
    const qint64 port = colon > 0 ? value.mid(colon + 1).toLongLong() : 0;
    if (port <= 0 || port > 65535) {
      std::fprintf(stderr, "nolu-devserver: --host-file-server needs ADDRESS:PORT\n");
      return 2;
    }
    // Only one of the two ports is written; the conditional picks the field to assign to, and the
    // other keeps its value.
    settings.hostFilesAddress = value.left(colon);
    (plain ? settings.hostFilesHttpPort : settings.hostFilesHttpsPort) = port;
  }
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
  // Checked after both the file and the option were applied, so an empty or blank name from either
  // of them is refused.
  if (settings.userName.trimmed().isEmpty()) {
    std::fprintf(stderr, "nolu-devserver: --user must not be empty\n");
    return 2;
  }
  if (parser.isSet(memoryOption) && parser.isSet(dataOption)) {
    std::fprintf(stderr, "nolu-devserver: --in-memory keeps nothing: leave out --data-dir\n");
    return 2;
  }
  // An in-memory run skips this whole block, so --reset has no effect there and firstUserId keeps
  // its earlier value. Otherwise the draw from 1 to 899999 sets the first id in steps of 1000: 1
  // gives 11001, 2 gives 12001.
  if (!parser.isSet(memoryOption)) {
    settings.stateFolder = parser.isSet(dataOption) ? parser.value(dataOption) : defaultStateFolder();
    if (parser.isSet(resetOption)) {
      QString error;
      // The reset has to come before the DevServer is constructed with this folder, as
      // freshState() is asked of that object further down.
      if (!nolu::dev::DevStateStore::reset(settings.stateFolder, &error)) {
        std::fprintf(stderr, "nolu-devserver: %s\n", qPrintable(error));
        return 1;
      }
    }
    // A new state's user ids start where no earlier state's did: the client
    // keeps a local database per user id, which must not mix two states.
    settings.firstUserId = 10001 + 1000LL * QRandomGenerator::system()->bounded(1, 900000);
  }

  // Reads a count option into *out. An absent option counts as success and leaves the preset 0;
  // text that is no number, a negative value or one above ten million gives false, and the caller
  // prints its own message.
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
  // The shared check allows up to ten million, so the lower limit for agents is tested on top of
  // it.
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
  // seedAgents() makes new agents at each call, so seeding a kept state would pile up another set
  // with every run. The check needs the constructed server but comes before it starts.
  if ((seedSessions > 0 || seedAgents > 0) && !server.freshState()) {
    std::fprintf(stderr, "nolu-devserver: seeding needs a new state: add --reset or --in-memory\n");
    return 2;
  }
  if (parser.isSet(testReleaseOption)) {
    const QString version = parser.value(testReleaseOption);
    if (!nolu::dev::DevUpdateFeed::isTestReleaseVersion(version)) {
      std::fprintf(stderr, "nolu-devserver: --test-release needs a version such as 99.0.0\n");
      return 2;
    }
    // Published before start(), so the first client that asks for the feed can already find the
    // release.
    server.updateFeed()->publish(version, nolu::dev::DevUpdateFeed::testInstaller(version));
  }
  // Written before the port answers: whoever waits for the port finds it.
  if (parser.isSet(updateKeyOption)) {
    // QSaveFile writes to a temporary file and puts it in place at commit(). A reader therefore
    // finds the old file or the complete new key, not half of one. A failed open, write or commit
    // ends the run.
    QSaveFile keyFile(parser.value(updateKeyOption));
    if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(server.updateFeed()->publicKeyBase64().toLatin1()) < 0 ||
        !keyFile.commit()) {
      std::fprintf(stderr, "nolu-devserver: cannot write the update key to %s\n",
                   qPrintable(parser.value(updateKeyOption)));
      return 1;
    }
  }
  if (!server.start()) {
    std::fprintf(stderr, "nolu-devserver: cannot start: %s\n", qPrintable(server.startError()));
    return 1;
  }
  // Installed once the server has started: until here SIGINT and SIGTERM end the process at once,
  // which also covers a start that takes long.
  quitOnSignals(app);
  // Messages are spread over seeded sessions, so --seed-messages has no effect without
  // --seed-sessions.
  if (seedSessions > 0) {
    server.messaging()->seedSessions(server.startUserId(), seedSessions, seedMessages);
    std::printf("seeded %d sessions and %d messages\n", seedSessions, seedMessages);
  }
  if (seedAgents > 0) {
    server.agents()->seedAgents(server.startUserId(), seedAgents);
    std::printf("seeded %d agents\n", seedAgents);
  }
  if (agentClientReads > 0) server.agentClient()->connectAtRead(agentClientReads);
  if (server.state().inMemory())
    std::printf("state: in memory (gone at exit)\n");
  else
    std::printf("state: %s (%s; --reset starts anew)\n", qPrintable(server.state().folder()),
                server.freshState() ? "new" : "kept from the last run");
  // The URL is asked of the server and not built from the settings: with port 0 the system picks
  // the port, and it is known only after start().
  std::printf("nolu-devserver listening on %s\n", qPrintable(server.baseUrl()));
  std::printf("IM link on %s\n", qPrintable(server.imUrl()));
  if (parser.isSet(testReleaseOption))
    std::printf("update feed: signed test release %s\n", qPrintable(parser.value(testReleaseOption)));
  if (server.password().isEmpty())
    std::printf("account: %s  password: as set before (changed through the app)\n", qPrintable(settings.userName));
  else
    std::printf("account: %s  password: %s\n", qPrintable(settings.userName), qPrintable(server.password()));
  std::printf("demo agent: user %s in session %s\n", qPrintable(server.messaging()->agentUserId()),
              qPrintable(server.messaging()->demoSessionId()));
  if (!server.demoFriendId().isEmpty())
    std::printf("demo friend: %s (user %s, same password), accepts friend requests\n",
                qPrintable(settings.demoFriendName), qPrintable(server.demoFriendId()));
  // When standard output is a pipe or a file it is buffered in blocks. Without the flush, a script
  // that waits for these lines would see nothing while the event loop runs.
  std::fflush(stdout);
  // Returns once the signal notifier calls quit(). The locals then go in reverse order, so the
  // server is destroyed while app still exists.
  return app.exec();
}
