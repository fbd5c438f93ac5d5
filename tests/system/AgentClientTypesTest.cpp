// The client type table and the display rules for loosely spelled provider
// and client-type fields.
#include "QtPrinters.h"
#include "system/clients/AgentClientTypes.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

// Takes JSON source, so a text needs its own quotes: "7" is a number here, while R"("7")" is a
// string.
Json jsonOf(const char* text) { return Json::parse(text); }

TEST(AgentClientTypes, FourteenRowsInOrderFoundByTrimmedLowerCaseIdNotByCommand) {
  const QList<AgentClientTypeInfo>& rows = agentClientTypes();
  // Must stop the test on a wrong size, because the fixed indices below would otherwise reach past
  // the end.
  ASSERT_EQ(rows.size(), 14);
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].order, i) << rows[i].id.toStdString();
  EXPECT_EQ(rows[10].command, QStringLiteral("kiro-cli"));
  EXPECT_EQ(rows[11].command, QStringLiteral("gh"));
  EXPECT_EQ(rows[11].label, QStringLiteral("GitHub Copilot"));
  EXPECT_TRUE(rows[1].iconAsset.endsWith(QStringLiteral("anthropic.svg")));
  EXPECT_TRUE(rows[1].monochromeIcon);
  EXPECT_FALSE(rows[0].monochromeIcon);

  // "kiro-cli" is the command of row 10 and not an id, so it must find nothing; blank keys find
  // nothing either.
  const struct {
    const char* key;
    const char* id;  // nullptr: nothing found
  } cases[] = {{" Kimi ", "kimi"}, {"CLAUDE", "claude"}, {"kiro-cli", nullptr}, {"", nullptr}, {"  ", nullptr}};
  for (const auto& c : cases) {
    const AgentClientTypeInfo* row = agentClientTypeById(QString::fromUtf8(c.key));
    if (!c.id) {
      EXPECT_EQ(row, nullptr) << c.key;
    } else {
      // Stops here on a null row, since the next check dereferences it.
      ASSERT_NE(row, nullptr) << c.key;
      EXPECT_EQ(row->id, QString::fromUtf8(c.id));
    }
  }
}

TEST(AgentClientTypes, ClientKeysAreNormalisedAndAliased) {
  const struct {
    const char* json;
    const char* key;  // nullptr: none
  } cases[] = {
      {R"("GitHub-Copilot")", "copilot"},
      {R"("Open Code_Base")", "opencode"},
      {R"("Moonshot/kimi-k2")", "kimi"},
      {R"("anthropic/claude-4")", "anthropic"},
      {R"("  Claude  ")", "claude"},
      {R"("Anti Gravity")", "agy"},
      {R"("")", nullptr},
      {R"("   ")", nullptr},
      {R"("null")", nullptr},
      {"null", nullptr},
      {"7", "7"},
      {R"("pel\u00a0lisk")", "pellisk"},
  };
  for (const auto& c : cases) {
    const std::optional<QString> key = normalizeClientKey(jsonOf(c.json));
    if (!c.key)
      EXPECT_FALSE(key.has_value()) << c.json;
    else
      EXPECT_EQ(key.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.key)) << c.json;
  }
  EXPECT_TRUE(isAdapterKind(jsonOf(R"("ACP")")));
  EXPECT_TRUE(isAdapterKind(jsonOf(R"("agent-api")")));
  EXPECT_FALSE(isAdapterKind(jsonOf(R"("claude")")));
  // An adapter kind such as "acp" names no client, so the label comes from the next value in the
  // list.
  EXPECT_EQ(clientLabelOf({jsonOf(R"("acp")"), jsonOf(R"("gemini")")}).value_or(QString()), QStringLiteral("Gemini"));
  EXPECT_EQ(clientLabelOf({jsonOf(R"("deepseek")")}).value_or(QString()), QStringLiteral("DeepSeek"));
  // With only an adapter kind and an unknown name there is no label at all, not a fallback text.
  EXPECT_FALSE(clientLabelOf({jsonOf(R"("api")"), jsonOf(R"("unknown")")}).has_value());
}

// When the provider is only an adapter, the name comes from the client type, the adapter id or the
// model id: "agentapi" with "qwq-32b" shows "Qwen". With none of these the provider's own text is
// shown, as for "api". A record without a provider shows a dash, even if it has an
// agent_client_type.
TEST(AgentClientTypes, ProviderDisplayNames) {
  const struct {
    const char* record;
    const char* shown;
  } cases[] = {
      {R"({"provider":"acp","client_type":"claude"})", "Claude"},
      {R"({"provider":"agentapi","model_id":"qwq-32b"})", "Qwen"},
      {R"({"provider":"api"})", "api"},
      {R"({"provider":"moonshot"})", "Kimi"},
      {R"({"provider":"deepseek"})", "DeepSeek"},
      {R"({"provider":"Anthropic/Claude"})", "Anthropic/Claude"},
      {R"({"agent_client_type":"codex"})", "\u2014"},
      {R"({"provider":"acp","adapterId":"github_copilot"})", "GitHub Copilot"},
      {R"({"provider":"acp","model_id":"x-claude-opus"})", "Claude"},
  };
  for (const auto& c : cases) EXPECT_EQ(providerDisplayName(jsonOf(c.record)), QString::fromUtf8(c.shown)) << c.record;
}

// Grouping depends on the JSON type: the number 1000 shows "1,000", the text "1000" stays as it
// is. Sign and decimals are left out of the grouping, and both null and the empty text show a
// dash.
TEST(AgentClientTypes, DisplayValuesGroupNumbersButNotTexts) {
  const struct {
    const char* json;
    const char* shown;
  } cases[] = {{"999", "999"},      {"1000", "1,000"},  {"1234567", "1,234,567"}, {R"("1000")", "1000"},
               {R"("")", "\u2014"}, {"null", "\u2014"}, {"-1234", "-1,234"},      {"1234.5", "1,234.5"},
               {"true", "true"},    {R"("ok")", "ok"}};
  for (const auto& c : cases) EXPECT_EQ(displayValue(jsonOf(c.json)), QString::fromUtf8(c.shown)) << c.json;
}

}  // namespace
