// The layer check (scripts/check-layers) run over small trees: folder cycles
// inside a subsystem are found and each is reported once.
#include "QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace nolu {
namespace {

struct CheckRun {
  int exitCode = -1;
  QString output;
};

// A tree with one subsystem "lib" (app/lib) whose folders include each other
// as the edges say ("a>b": a file of lib/a includes a header of lib/b).
CheckRun checkTree(const QStringList& edges, const QStringList& extraFiles = {}) {
  QTemporaryDir dir;
  const auto write = [&](const QString& path, const QByteArray& text) {
    const QString full = dir.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << full.toStdString();
    file.write(text);
  };
  write(QStringLiteral("app/core/CMakeLists.txt"), "nolu_add_subsystem(core)\n");
  write(QStringLiteral("app/lib/CMakeLists.txt"), "nolu_add_subsystem(lib DEPENDS core)\n");
  QHash<QString, QByteArray> files;
  for (const QString& edge : edges) {
    const QStringList ends = edge.split(QLatin1Char('>'));
    files[ends[0]] += "#include \"lib/" + ends[1].toUtf8() + "/" + ends[1].toUpper().toUtf8() + ".h\"\n";
    files[ends[1]];
  }
  for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
    write(QStringLiteral("app/lib/%1/%2.cpp").arg(it.key(), it.key().toUpper()), it.value());
    write(QStringLiteral("app/lib/%1/%2.h").arg(it.key(), it.key().toUpper()), "#pragma once\n");
  }
  for (const QString& path : extraFiles)
    write(path.section(QLatin1Char('='), 0, 0), path.section(QLatin1Char('='), 1).toUtf8());

  QProcess process;
  process.start(QStringLiteral("python3"), {test::sourceDir() + QStringLiteral("/scripts/check-layers"), dir.path()});
  if (!process.waitForFinished(30'000)) ADD_FAILURE() << "check-layers did not finish";
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// The cycles a run reported, each as "a -> b -> a".
QSet<QString> reportedCycles(const QString& output) {
  QSet<QString> out;
  static const QRegularExpression cycle(QStringLiteral(R"(folder cycle ([a-z]+(?: -> [a-z]+)+))"));
  for (auto it = cycle.globalMatch(output); it.hasNext();) out.insert(it.next().captured(1));
  return out;
}

TEST(LayerCheckTest, FolderCyclesInsideASubsystemAreEachReportedOnce) {
  const struct {
    const char* name;
    QStringList edges;
    QSet<QString> cycles;
  } cases[] = {
      {"a chain", {"a>b", "b>c", "a>c"}, {}},
      {"two folders", {"a>b", "b>a"}, {"a -> b -> a"}},
      {"a ring of three", {"a>b", "b>c", "c>a"}, {"a -> b -> c -> a"}},
      {"two rings through one folder", {"a>b", "b>a", "b>c", "c>b", "c>d"}, {"a -> b -> a", "b -> c -> b"}},
  };
  for (const auto& c : cases) {
    const CheckRun run = checkTree(c.edges);
    EXPECT_EQ(run.exitCode, c.cycles.isEmpty() ? 0 : 1) << c.name << "\n" << run.output.toStdString();
    EXPECT_EQ(reportedCycles(run.output), c.cycles) << c.name << "\n" << run.output.toStdString();
  }
}

// The library's own top files (the wiring) are no folder: they may include
// every folder and be included by them. Same-folder includes are no edge.
TEST(LayerCheckTest, TopFilesAndSameFolderIncludesMakeNoCycle) {
  const CheckRun run = checkTree({"a>b", "a>a"}, {
                                                     "app/lib/Wiring.h=#include \"lib/a/A.h\"\n",
                                                     "app/lib/b/More.cpp=#include \"lib/Wiring.h\"\n",
                                                 });
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(reportedCycles(run.output).isEmpty());
}

}  // namespace
}  // namespace nolu
