/*
 * Feeds JSON maps to AgentModel::fromJson and checks the record or the error text that comes back.
 * Some fields are lenient and turn odd values into a default or a converted value, while others
 * are strict and fail the whole read. The avatar has a rule of its own, because it can come from
 * the profile or from the top level.
 */
#include "sessions/records/AgentModel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

TEST(AgentRecordTest, DefaultsAndLenientFields) {
  auto a =
      AgentModel::fromJson(Json{{"id", " a1 "},
                                {"agent_name", "Nova"},
                                {"online", "true"},
                                {"is_main", 1},
                                {"voice_max_call_seconds", 90.9},
                                {"voice_welcome_i18n", {{"en_US", "Hi"}, {"x", 3}}},
                                {"config", {{"host_meta", {{"hostname", " box "}, {"file_server_port", 8080.0}}}}}});
  ASSERT_TRUE(a.ok()) << a.error().toStdString();
  EXPECT_EQ(a->id, QStringLiteral("a1"));
  // Keys absent from the map take defaults: 1 for the provider type and the status, "text" for the
  // media capability.
  EXPECT_EQ(a->provider_type, 1);
  EXPECT_EQ(a->status, 1);
  EXPECT_EQ(a->media_capability, QStringLiteral("text"));
  // The text "true" and the number 1 do not count as true here, nor do they fail the read.
  EXPECT_FALSE(a->online);
  EXPECT_FALSE(a->is_main);
  // Fractions are cut, not rounded: 90.9 becomes 90.
  EXPECT_EQ(a->voice_max_call_seconds, 90);
  EXPECT_EQ(a->voice_welcome_i18n.value(QStringLiteral("x")), QStringLiteral("3"));
  EXPECT_EQ(a->host_name, QStringLiteral("box"));
  EXPECT_EQ(a->file_server_port, 8080);
}

TEST(AgentRecordTest, ProfileAvatarWinsWheneverPresent) {
  struct Case {
    Json map;
    const char* avatar;
  };
  // An avatar_url inside the profile wins even when blank: "  " is trimmed to nothing and still
  // hides top.png. The top-level one is used only if the profile lacks the key or is no map.
  const Case cases[] = {
      {Json{{"profile", {{"avatar_url", "  "}}}, {"avatar_url", "top.png"}}, ""},
      {Json{{"profile", {{"nickname", "n"}}}, {"avatar_url", " top.png "}}, "top.png"},
      {Json{{"profile", "oops"}, {"avatar_url", "top.png"}}, "top.png"},
      {Json{{"profile", {{"avatar_url", "p.png"}}}, {"avatar_url", "top.png"}}, "p.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AgentModel::fromJson(c.map)->profile.avatar_url, QString::fromLatin1(c.avatar)) << c.map.dump();
}

TEST(AgentRecordTest, StrictFieldsOfAnotherTypeFailTheRead) {
  struct Case {
    Json map;
    const char* error;
  };
  // Digits in a text are not converted. The error names the model and the field but not the path
  // to it, as file_server_port under config and host_meta shows.
  const Case cases[] = {
      {Json{{"provider_type", "2"}}, "AgentModel.provider_type expects int, got String"},
      {Json{{"agent_name", 5}}, "AgentModel.agent_name expects String, got int"},
      {Json{{"voice_max_call_seconds", "60"}}, "AgentModel.voice_max_call_seconds expects num, got String"},
      {Json{{"updated_at", 1.5}}, "AgentModel.updated_at expects int, got double"},
      {Json{{"config", {{"host_meta", {{"file_server_port", "80"}}}}}},
       "AgentModel.file_server_port expects num, got String"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AgentModel::fromJson(c.map).error(), QString::fromLatin1(c.error)) << c.map.dump();
  // A null in a strict field is accepted, unlike a value of another type.
  EXPECT_TRUE(AgentModel::fromJson(Json{{"updated_at", 5}, {"agent_name", nullptr}}).ok());
}
