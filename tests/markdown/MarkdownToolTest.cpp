#include <gtest/gtest.h>
#include "support/paths/BuildPaths.h"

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

}  // namespace
}  // namespace nolu
