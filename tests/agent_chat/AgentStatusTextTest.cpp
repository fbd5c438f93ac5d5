// Agents' fixed status sentences shown in the user's language, with the
// tables of the app itself (English and Chinese).
#include "agent_chat/cards/AgentStatusText.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace nolu;

namespace {

class AgentStatusTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texts_.setTables(loadTranslations(test::sourceDir() + QStringLiteral("/assets/i18n"),
                                      {QStringLiteral("en_US"), QStringLiteral("zh_CN")}));
  }
  void use(const char* tag) { texts_.setLocale(parseSupportedLocale(QString::fromLatin1(tag))); }
  QString key(const char* suffix) const {
    return texts_.text(QStringLiteral("chat_message_card_agent_status_text_") + QString::fromLatin1(suffix));
  }

  Translations texts_;
};

TEST_F(AgentStatusTextTest, KnownSentencesTakeTheLanguageOfTheUser) {
  const struct {
    const char* locale;
    const char* line;
    const char* expected;
  } cases[] = {
      // Exact texts, after trimming.
      {"en_US", "目录绑定成功。", "Directory bound."},
      {"zh_CN", "  Exec approval denied.  ", "已拒绝执行命令。"},
      {"en_US", "正在压缩上下文，请稍候...", "Compacting the context, please wait…"},
      // Patterns: captured values, trimmed, fill the placeholders.
      {"zh_CN", "No Codex session is bound to this chat.", "此聊天未绑定 Codex 会话。"},
      {"zh_CN", "Codex session stopped for /srv/app.", "Codex 会话已停止：/srv/app。"},
      {"zh_CN", "Current Codex workspace is /home/a b/x.", "当前 Codex 工作区为 /home/a b/x。"},
      {"en_US", "已绑定   /srv/app  ", "Bound /srv/app"},
      {"en_US", "Codex 会话操作超时。", "The Codex session operation timed out."},
      {"zh_CN", "Question request r-7 timed out.", "问题请求 r-7 已超时。"},
      {"zh_CN", "Worker: idle", "工作进程：idle"},
      // Rows are tried in order: the Gemini rows come before the general ones.
      {"en_US", "切换 Gemini 模型失败。", "Gemini Model could not be switched."},
      {"en_US", "Gemini 模型已切换为 x。", "Gemini Model switched to x."},
      // The toolbar type word is translated; an unknown one stays.
      {"en_US", "模型已切换为 gpt-5。", "Model switched to gpt-5."},
      {"en_US", "温度已切换为 0.2。", "温度 switched to 0.2."},
      {"en_US", "切换推理力度失败。", "Reasoning effort could not be switched."},
      // A value that looks like a placeholder is put in as it is.
      {"en_US", "Workspace: @path", "Workspace: @path"},
      {"en_US", "Codex session stopped for @provider.", "Codex session stopped for @provider."},
      // Unknown lines, blank lines and near misses pass through untouched.
      {"zh_CN", "  Something else entirely.  ", "  Something else entirely.  "},
      {"zh_CN", "   ", "   "},
      {"zh_CN", "", ""},
      {"zh_CN", "exec approval denied.", "exec approval denied."},
      {"zh_CN", "No Codex session is bound to this chat", "No Codex session is bound to this chat"},
      // "." stops at a line separator, as the agents' patterns mean.
      {"zh_CN", "Worker: a\u2028b", "Worker: a\u2028b"},
  };
  for (const auto& c : cases) {
    use(c.locale);
    EXPECT_EQ(localizeAgentStatusText(QString::fromUtf8(c.line), texts_), QString::fromUtf8(c.expected))
        << c.locale << " " << c.line;
  }
}

TEST_F(AgentStatusTextTest, TextsAreTranslatedLineByLine) {
  use("zh_CN");
  EXPECT_EQ(localizeAgentStatusText(QStringLiteral("Codex session restarted.\nnot a status\n\nWorkspace: /w"), texts_),
            QStringLiteral("Codex 会话已重启。\nnot a status\n\n工作区：/w"));
  EXPECT_EQ(localizeAgentStatusText(QStringLiteral("\n"), texts_), QStringLiteral("\n"));
}

TEST_F(AgentStatusTextTest, AKeyWithoutATextLeavesTheLineAsItCame) {
  // No tables at all: every lookup gives the key back.
  Translations bare;
  EXPECT_EQ(localizeAgentStatusText(QStringLiteral(" Exec approval denied. "), bare),
            QStringLiteral(" Exec approval denied. "));
  EXPECT_EQ(localizeAgentStatusText(QStringLiteral("模型已切换为 gpt-5。"), bare),
            QStringLiteral("模型已切换为 gpt-5。"));
}

// Every placeholder of the English text is in the Chinese one, so no value
// gets lost in translation.
TEST_F(AgentStatusTextTest, EveryLocaleKeepsThePlaceholdersOfTheEnglishText) {
  static const QRegularExpression placeholder(QStringLiteral("@[a-z_]+"));
  auto names = [](const QString& text) {
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) found.append(it.next().captured());
    found.sort();
    return found;
  };
  const AppTranslations all = loadTranslations(test::sourceDir() + QStringLiteral("/assets/i18n"));
  const TranslationTable& en = all.value(QStringLiteral("en_US"));
  int checked = 0;
  for (auto it = en.cbegin(); it != en.cend(); ++it) {
    if (!it.key().startsWith(QLatin1String("chat_message_card_agent_status_text_")) &&
        !it.key().startsWith(QLatin1String("chat_message_card_agent_status_toolbar_type_")))
      continue;
    ++checked;
    for (const auto& [tag, file] : translationAssets()) {
      const QString text = all.value(tag).value(it.key());
      EXPECT_EQ(names(text), names(it.value())) << tag.toStdString() << " " << it.key().toStdString();
    }
  }
  EXPECT_EQ(checked, 98);
}

}  // namespace
