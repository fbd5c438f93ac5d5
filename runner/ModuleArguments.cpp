#include "ModuleArguments.h"

#ifdef Q_OS_WIN
#include "windows/WideArguments.h"
#endif

#include <QStringDecoder>

namespace nolu::runner {

QStringList moduleArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  QStringList arguments;
#ifdef Q_OS_WIN
  // argv is in the ANSI code page there; the system's wide command line has
  // every character.
  for (const std::string& argument : win::readCommandLineUtf8()) arguments << QString::fromStdString(argument);
#else
  for (int i = 1; i < argc; ++i) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString argument = utf8.decode(QByteArrayView(argv[i]));
    arguments << (utf8.hasError() ? QString() : argument);
  }
#endif
  return arguments;
}

}  // namespace nolu::runner
