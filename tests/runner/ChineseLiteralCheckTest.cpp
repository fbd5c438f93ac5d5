// The check of `make lint` that keeps Chinese text out of the program's
// string literals (scripts/check-chinese-literals): run over small trees, it
// names each literal by file and line and says how to mend it, passes
// comments and listed literals, and refuses a listed literal that is gone.
#include "QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace nolu {
namespace chinese_literal_check {

struct CheckResult {
  int exitCode = -1;
  QString said;
};

CheckResult check(const QString& tree) {
  QProcess process;
  process.start(QStringLiteral("python3"),
                {test::sourceDir() + QStringLiteral("/scripts/check-chinese-literals"), tree});
  if (!process.waitForFinished(30'000)) ADD_FAILURE() << "the check did not finish";
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

void write(const QTemporaryDir& dir, const QString& path, const QByteArray& text) {
  const QString full = dir.filePath(path);
  QDir().mkpath(QFileInfo(full).path());
  QFile file(full);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
  file.write(text);
}

TEST(ChineseLiteralCheck, NamesEveryChineseLiteralAndPassesCommentsAndListedOnes) {
  QTemporaryDir dir;
  write(dir, "app/a/Card.cpp",
        "// A comment may say \xe6\x8e\xa5\xe5\x90\xac (\"answer\").\n"
        "QString t() { return QStringLiteral(\"Answer\"); }\n"
        "QString u() { return QStringLiteral(\"\xe6\x8e\xa5\xe5\x90\xac\"); }\n"
        "/* \"\xe6\x8e\xa5\" */ const char* r = R\"x(\xe5\x90\xac)x\";\n");
  write(dir, "app/a/qml/View.qml",
        "Text { text: qsTr(\"ok\") }\n// \xe4\xb8\xad\nText { text: '\xe4\xb8\xad\xe6\x96\x87' }\n");
  write(dir, "runner/main.cpp", "auto s = u8\"\xe9\x80\x80\xe5\x87\xba\";\n");
  write(dir, "scripts/chinese-literals.allow", "# fixed\nrunner/main.cpp | \xe9\x80\x80\xe5\x87\xba\n");

  const CheckResult run = check(dir.path());
  EXPECT_NE(run.exitCode, 0);
  for (const char* where : {"app/a/Card.cpp:3:", "app/a/Card.cpp:4:", "app/a/qml/View.qml:3:"})
    EXPECT_TRUE(run.said.contains(QString::fromLatin1(where))) << where << "\n" << run.said.toStdString();
  EXPECT_FALSE(run.said.contains(QStringLiteral("Card.cpp:1:"))) << "a comment is no literal";
  EXPECT_FALSE(run.said.contains(QStringLiteral("runner/main.cpp"))) << "a listed literal passes";
  EXPECT_TRUE(run.said.contains(QStringLiteral("assets/i18n/*.json"))) << "the message says how to mend it";
  EXPECT_TRUE(run.said.contains(QStringLiteral("scripts/chinese-literals.allow")));

  // Mended, and a listed literal that went away is refused too.
  write(dir, "app/a/Card.cpp", "QString u() { return i18n(\"card_answer\"); }\n");
  write(dir, "app/a/qml/View.qml", "Text { text: I18n.t(\"language_zh\") }\n");
  write(dir, "runner/main.cpp", "auto s = i18n(\"quit\");\n");
  const CheckResult stale = check(dir.path());
  EXPECT_NE(stale.exitCode, 0);
  EXPECT_TRUE(stale.said.contains(QStringLiteral("no such literal any more"))) << stale.said.toStdString();
  write(dir, "scripts/chinese-literals.allow", "# none\n");
  EXPECT_EQ(check(dir.path()).exitCode, 0);
}

TEST(ChineseLiteralCheck, TheProgramItselfPasses) {
  const CheckResult run = check(test::sourceDir());
  EXPECT_EQ(run.exitCode, 0) << run.said.toStdString();
}

}  // namespace chinese_literal_check
}  // namespace nolu
