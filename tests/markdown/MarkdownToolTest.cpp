#include <gtest/gtest.h>
#include "support/paths/BuildPaths.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace nolu {
namespace {

QString runTool(const QString& flag, const QString& input, int* exitCode = nullptr) {
  QProcess p;
  p.start(nolu::test::binDir() + QStringLiteral("/nolu-markdown"), {flag});
  if (!p.waitForStarted(10000)) return QStringLiteral("<not started>");
  p.write(input.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(30000);
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(MarkdownTool, WritesPreviewHtmlAndJsonByFlag) {
  const QString text = QStringLiteral("# Title\n\n**bold** and [a link](https://x.org)\n\n```py\nprint(1)\n```\n");
  EXPECT_EQ(runTool(QStringLiteral("--preview"), text), QStringLiteral("Title bold and a link print(1)\n"));
  EXPECT_EQ(runTool(QStringLiteral("--html"), QStringLiteral("*a*")), QStringLiteral("<p><em>a</em></p>\n"));
  EXPECT_TRUE(runTool(QStringLiteral("--json"), text).startsWith(u'{'));
  int code = 0;
  EXPECT_TRUE(runTool(QStringLiteral("--nope"), text, &code).isEmpty());
  EXPECT_EQ(code, 64);
}

// A run of backticks was cut again from each of its positions; the tool
// answers at once (the guard only catches a hang; bench/MarkdownHostileBench
// measures the time) with the whole run as text.
TEST(MarkdownTool, JsonOfABacktickRunComesBackWhole) {
  const QString run = u'x' + QString(99998, u'`') + u'x';
  QElapsedTimer timer;
  timer.start();
  const QString out = runTool(QStringLiteral("--json"), run);
  EXPECT_LT(timer.elapsed(), 20000);
  const QJsonObject json = QJsonDocument::fromJson(out.toUtf8()).object();
  EXPECT_EQ(json.value(QStringLiteral("original_text")).toString(), run);
  EXPECT_FALSE(json.value(QStringLiteral("should_use_markdown")).toBool(true));
}

}  // namespace
}  // namespace nolu
