#include <gtest/gtest.h>
#include "support/paths/BuildPaths.h"

#include <QDir>
#include <QFile>

#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

namespace nolu {
namespace {

// Set to true, run test_markdown once, review the changed snapshots with
// `git diff`, then set it back: a test below fails while it is on.
constexpr bool kRegenerateGoldenSnapshots = false;

QString goldenFolder() { return nolu::test::sourceDir() + QStringLiteral("/tests/markdown/golden"); }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(GoldenCorpus, RegenerationSwitchIsOff) {
  EXPECT_FALSE(kRegenerateGoldenSnapshots) << "the golden snapshots are being rewritten, not checked";
}

// Agent outputs as they arrive (streams cut at every fence, tables without
// delimiter rows, LaTeX documents, JSON envelopes, mixed CJK) render to the
// reviewed result JSON next to each input. Bodies are unwrapped as the chat
// does for an agent's message ("-person" in the name: a person's).
TEST(GoldenCorpus, AgentOutputsRenderToTheReviewedSnapshots) {
  const QStringList inputs = QDir(goldenFolder()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
  ASSERT_GE(inputs.size(), 40);
  for (const QString& name : inputs) {
    const auto sender = name.contains(QStringLiteral("-person")) ? MessageTextSender::person : MessageTextSender::agent;
    const QString text = unwrapMessageText(QString::fromUtf8(readAll(goldenFolder() + u'/' + name)), sender);
    const std::string json = ChatMarkdownPipeline::shared().render(text).toJson().toStdString();
    const QByteArray pretty = QByteArray::fromStdString(MarkdownJson::parse(json).dump(2)) + '\n';
    const QString snapshot = goldenFolder() + u'/' + name.chopped(3) + QStringLiteral(".json");
    if (kRegenerateGoldenSnapshots) {
      QFile out(snapshot);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(pretty);
      continue;
    }
    EXPECT_EQ(readAll(snapshot).toStdString(), pretty.toStdString()) << name.toStdString();
  }
}

}  // namespace
}  // namespace nolu
