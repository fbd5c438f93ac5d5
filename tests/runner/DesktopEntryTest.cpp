// The desktop entries the program installs and writes: the program's own
// (which also takes nolu:// links, handing them to the program as its
// argument) and the autostart entry of launch at login. Both must pass the
// desktop's validator.
#include "QtPrinters.h"
#include "core/platform/qt/XdgStartupLauncher.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace nolu {
namespace {

// The validator's complaints; empty when the entry passes.
QString validate(const QString& path) {
  QProcess validator;
  validator.start(QStringLiteral("desktop-file-validate"), {path});
  if (!validator.waitForFinished(30'000)) return QStringLiteral("the validator did not run");
  const QString out = QString::fromUtf8(validator.readAllStandardOutput() + validator.readAllStandardError());
  return validator.exitCode() == 0 && !out.contains(QLatin1String("error")) ? QString() : out;
}

TEST(DesktopEntries, TheProgramsEntryAndTheAutostartEntryPassTheValidator) {
  if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  const QString programEntry = test::sourceDir() + QStringLiteral("/packaging/linux/nolu.desktop");
  EXPECT_EQ(validate(programEntry), QString());
  QFile entry(programEntry);
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString content = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(content.contains(QLatin1String("\nMimeType=x-scheme-handler/nolu;\n")));
  EXPECT_TRUE(content.contains(QLatin1String("\nExec=nolu %u\n")));

  QTemporaryDir tmp;
  XdgStartupLauncher launcher(tmp.path() + QStringLiteral("/autostart"));
  ASSERT_TRUE(launcher.configure({QStringLiteral("nolu"),
                                  QStringLiteral("/opt/my apps/nolu"),
                                  QStringLiteral("nolu"),
                                  {QStringLiteral("--profile=work")}}));
  ASSERT_TRUE(launcher.enable());
  EXPECT_EQ(validate(launcher.entryPath()), QString());
}

}  // namespace
}  // namespace nolu
