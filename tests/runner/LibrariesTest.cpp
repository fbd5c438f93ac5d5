// The program's own libraries, as built: no function or object is defined in
// two of them. Each library binds calls to its own functions inside itself,
// so two definitions of one name would quietly give two behaviours in one
// program, depending on which library calls it.
#include "QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

namespace nolu {
namespace {

TEST(ProgramLibraries, NoSymbolIsDefinedInTwoOfThem) {
  const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
  if (nm.isEmpty()) GTEST_SKIP() << "nm is not installed";
  const QDir libDir(test::binDir() + QStringLiteral("/../lib"));
  const QStringList libraries = libDir.entryList({QStringLiteral("libnolu_*.so")}, QDir::Files);
  ASSERT_GE(libraries.size(), 2) << libDir.absolutePath().toStdString();

  // The linker's own markers are in every library.
  const QStringList markers = {"_init", "_fini", "_edata", "_end", "__bss_start"};
  QMap<QString, QString> definedIn;
  QStringList twice;
  for (const QString& library : libraries) {
    QProcess list;
    list.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), libDir.filePath(library)});
    ASSERT_TRUE(list.waitForFinished(60'000)) << library.toStdString();
    ASSERT_EQ(list.exitCode(), 0) << library.toStdString();
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() < 3) continue;
      // Strong definitions only: code, data, zeroed data, read-only data.
      // Weak ones (inline functions, template instances, type information)
      // are meant to be merged.
      if (!QByteArray("TDBR").contains(fields.at(1))) continue;
      const QString name = QString::fromLatin1(fields.at(2));
      if (markers.contains(name)) continue;
      const auto it = definedIn.constFind(name);
      if (it != definedIn.constEnd() && *it != library) {
        twice << QStringLiteral("%1 in %2 and %3").arg(name, *it, library);
      } else {
        definedIn.insert(name, library);
      }
    }
  }
  EXPECT_TRUE(twice.isEmpty()) << twice.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace nolu
