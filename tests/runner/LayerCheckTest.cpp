// The layer check (scripts/check-layers) run over small trees: folder cycles
// inside a subsystem are found and each is reported once; services are
// handed in, so lookups and process-wide reaches fail outside the composition.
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

// Each case is one file (path=text) in an otherwise clean tree.
TEST(LayerCheckTest, ServicesAreHandedInNotLookedUpOutsideTheComposition) {
  const struct {
    const char* name;
    QString file;
    bool fails;
  } cases[] = {
      {"feature by type in a subsystem", "app/lib/a/A.cpp=auto* s = im.feature<SendFeature>();\n", true},
      {"feature by type with spaces", "app/lib/a/A.cpp=auto* s = im.feature < nolu::SendFeature >();\n", true},
      {"the record of features", "app/lib/a/A.cpp=const auto& f = service->features();\n", true},
      {"the record through a reference", "app/lib/a/A.h=inline int n(Im& im) { return im.features().size(); }\n", true},
      {"a lookup in the composition", "app/shell/Wiring.cpp=auto* s = im.feature<SendFeature>();\n", false},
      {"a lookup in the runner", "runner/main.cpp=auto& f = im.features();\n", false},
      {"a lookup in the assembly", "app/im/MessagingAssembly.cpp=auto& f = service.features();\n", false},
      {"a lookup in a comment", "app/lib/a/A.cpp=int x;  // not im.feature<SendFeature>()\n", false},
      {"a name that only ends in feature", "app/lib/a/A.cpp=bool b = hasfeature(1);\n", false},
      {"the platform reached in a subsystem", "app/lib/a/A.cpp=auto* c = Platform::app().get<Clipboard>();\n", true},
      {"the render cache reached", "app/lib/a/A.cpp=MarkdownRenderCache::app().remember(t, r);\n", true},
      {"the pipeline reached", "app/lib/a/A.cpp=auto r = ChatMarkdownPipeline::shared().render(t);\n", true},
      {"the frame scheduler reached", "app/lib/a/A.cpp=FrameScheduler::app().afterNextFrame(f);\n", true},
      {"an accessor's definition", "app/lib/a/A.cpp=Translations& Translations::app() {\n  return t;\n}\n", false},
      {"a const accessor's definition",
       "app/lib/a/A.cpp=const ChatMarkdownPipeline& ChatMarkdownPipeline::shared() {\n  return p;\n}\n", false},
      {"reached in the composition", "app/shell/Wiring.cpp=auto& p = Platform::app();\n", false},
      {"reached in a comment", "app/lib/a/A.h=// the composition passes Clock::app()\n", false},
      {"an accessor of another class", "app/lib/a/A.cpp=auto& s = Settings::app();\n", false},
  };
  for (const auto& c : cases) {
    const CheckRun run = checkTree({}, {c.file});
    EXPECT_EQ(run.exitCode, c.fails ? 1 : 0) << c.name << "\n" << run.output.toStdString();
    if (c.fails) {
      EXPECT_TRUE(run.output.contains(c.file.section(QLatin1Char('='), 0, 0))) << c.name;
    }
  }
}

}  // namespace
}  // namespace nolu
