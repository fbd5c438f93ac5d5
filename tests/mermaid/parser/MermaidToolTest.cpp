/*
 * Runs the built nolu-markdown program as a child process, feeds it diagram text on standard
 * input, and compares exit status, standard output and standard error.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/paths/BuildPaths.h"

namespace nolu {
namespace {

struct ToolRun {
  // Stays -1 when the program cannot start, which matches neither expected status, 0 or 1.
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ToolRun runDiagram(const QString& source) {
  QProcess p;
  p.start(nolu::test::binDir() + QStringLiteral("/nolu-markdown"), {QStringLiteral("--diagram")});
  if (!p.waitForStarted(10000)) return {};
  p.write(source.toUtf8());
  // Signals end of input once the pending bytes are written; a child reading to the end would
  // otherwise keep waiting.
  p.closeWriteChannel();
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A diagram can be checked from outside: its model with its kind, or its
// error and a failing status.
TEST(MermaidTool, PrintsTheModelOrTheError) {
  const ToolRun ok = runDiagram(QStringLiteral("graph LR\nA-->B\n"));
  EXPECT_EQ(ok.exitCode, 0);
  // Output that is not JSON gives an empty object, so the checks below fail without crashing.
  const QJsonObject model = QJsonDocument::fromJson(ok.out).object();
  EXPECT_EQ(model.value(u"kind").toString(), QStringLiteral("flowchart"));
  EXPECT_EQ(model.value(u"direction").toString(), QStringLiteral("leftRight"));

  const ToolRun bad = runDiagram(QStringLiteral("flowchart TD\nA --> [x]"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.out.isEmpty());
  EXPECT_EQ(bad.err, QByteArray("invalid mermaid target node: A --> [x]\n"));
}

}  // namespace
}  // namespace nolu
