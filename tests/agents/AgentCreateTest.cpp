// The create page's controller over the real agent service and the
// development back end: the name rule, the preset type, what a create sends
// for each kind (a voice agent's whole request checked), one agent for two
// quick presses, and a failure that keeps the form and never logs the key.
#include "AgentTestFixture.h"
#include "agents/edit/AgentCreateController.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Drives the agent create form through its controller and checks the requests the development back
// end recorded. The name rule is tested alone first; the fixture then opens pages whose toasts and
// setup guides land in lists, so a test can see both what was sent and where the page went next.
// Voice models arrive asynchronously, so the tests that need them run the event loop until the
// list is filled, for at most the time below.
constexpr int kCreateWaitMs = 10'000;

// Length is counted in code points: 100 emoji are 200 UTF-16 units and still pass, while 101 fail.
// Blanks around a name are no error, but a name of blanks alone counts as missing.
TEST(AgentNameRule, RequiredAtMostAHundredCodePointsAndNoControlCharacters) {
  const auto texts = test::englishTexts();
  const QString emoji = QStringLiteral("\U0001F916");  // two UTF-16 units, one code point
  struct Case {
    QString name;
    // The key of the expected message; it is looked up in the same English texts the rule gets, so
    // the table does not depend on the wording.
    const char* error;  // none: valid
  } cases[] = {
      {emoji.repeated(100), nullptr},
      {emoji.repeated(101), "ai_agent_name_too_long"},
      {QStringLiteral("   "), "ai_agent_name_required"},
      {QString(), "ai_agent_name_required"},
      {QStringLiteral("Helper\tTwo"), "ai_agent_name_invalid_control_chars"},
      {QStringLiteral("Helper\nTwo"), "ai_agent_name_invalid_control_chars"},
      {QStringLiteral("Del\x7f"), "ai_agent_name_invalid_control_chars"},
      {QStringLiteral("  Builder  "), nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QString> error = validateAgentName(c.name, *texts);
    if (!c.error) {
      EXPECT_FALSE(error.has_value()) << c.name.toStdString();
    } else {
      // ASSERT leaves the test here, because the next line dereferences the optional.
      ASSERT_TRUE(error.has_value()) << c.name.toStdString();
      EXPECT_EQ(*error, texts->text(QLatin1String(c.error)));
    }
  }
}

class AgentCreateTest : public test::AgentServiceFixture {
 protected:
  // Builds a page and runs its onInit, which reads the arguments. The callbacks point into the
  // fixture, so several pages opened in one test write to the same lists.
  std::unique_ptr<AgentCreateController> open(QVariant arguments = {}) {
    AgentCreateDeps deps{
        .service = *agents,
        .clock = clock,
        .texts = *texts,
        .arguments = std::move(arguments),
        .toast = [this](const QString& text,
                        bool error) { toasts << (error ? QStringLiteral("E:") : QStringLiteral("S:")) + text; },
        .openSetupInPlace = [this](AgentModel agent) -> QCoro::Task<> {
          setupFor << agent;
          co_return;
        },
    };
    auto c = std::make_unique<AgentCreateController>(std::move(deps));
    c->onInit();
    return c;
  }
  QList<dev::DevAgents::Recorded> creates() const { return sent("POST", "/agents/create"); }

  // Each toast with "E:" for an error or "S:" for a success in front, so one string comparison
  // checks both kind and text.
  QStringList toasts;
  // The agents whose setup guide was asked for; an entry means the create went through.
  QList<AgentModel> setupFor;
};

TEST_F(AgentCreateTest, APresetVoiceTypeSkipsTheChoiceAndOtherValuesDoNot) {
  // A preset outside the known kinds or one that is no number leaves the page at step 0, the type
  // choice.
  for (const QVariant& other : {QVariant(QStringLiteral("0")), QVariant(5), QVariant(QStringLiteral("four"))}) {
    auto page = open(QVariantMap{{QStringLiteral("preset_provider_type"), other}});
    EXPECT_EQ(page->step(), 0) << other.toString().toStdString();
  }
  // The preset may be text with blanks around it: " 4 " is read as 4 and opens step 1.
  auto page = open(QVariantMap{{QStringLiteral("preset_provider_type"), QStringLiteral(" 4 ")}});
  EXPECT_EQ(page->step(), 1);
  EXPECT_EQ(page->providerType(), 4);
  // Both conditions are needed: an empty list may just not have been asked for yet, and the
  // default choice is checked only once loading is over.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !page->voiceModelsLoading() && !page->voiceModels().isEmpty(); }, kCreateWaitMs));
  EXPECT_EQ(page->selectedVoiceModelId(), QStringLiteral("realtime-mini")) << "the first model is chosen";
}

TEST_F(AgentCreateTest, AVoiceAgentSendsItsModelFirstVoiceAndKeyThenGoesToItsSetupGuide) {
  auto page = open();
  page->selectType(4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->voiceModels().isEmpty(); }, kCreateWaitMs));
  // The id is matched without its blanks, as the check after the detour shows.
  page->selectVoiceModel(QStringLiteral(" studio "));
  // Away to the local kind and back: the chosen model stays.
  page->selectType(2);
  page->backToTypeChoice();
  page->selectType(4);
  EXPECT_EQ(page->selectedVoiceModelId(), QStringLiteral("studio"));

  page->setField("name", QStringLiteral("  Receptionist "));
  // Holds both kinds of line break to clean up: "\r\n" becomes "\n", and the lone "\r" at the end
  // goes with the outer blanks.
  page->setField("introduction", QStringLiteral(" Answers calls.\r\nTakes notes.\r"));
  // A missing key is refused before anything is sent.
  run(page->submit());
  EXPECT_TRUE(creates().isEmpty());
  EXPECT_EQ(page->errors().value(QStringLiteral("voiceApiKey")).toString(),
            texts->text(QStringLiteral("ai_voice_api_key_required")));

  page->setField("voiceApiKey", QStringLiteral(" vk-secret-123 "));
  // A QCoro task starts running when it is called, so the first submit is already under way when
  // the second begins. Waiting for the first before starting the second would not test the
  // overlap.
  QCoro::Task<> first = page->submit();
  QCoro::Task<> second = page->submit();  // a second press while the first is on its way
  QCoro::waitFor(std::move(first));
  QCoro::waitFor(std::move(second));
  ASSERT_EQ(creates().size(), 1);
  const std::string body = creates()[0].body.toStdString();
  // The raw text is compared, not parsed values, so field order, number or string form and any
  // extra field count. The test never picks a voice: "calm" is filled in by the page.
  EXPECT_EQ(body, Json({{"agent_name", "Receptionist"},
                        {"introduction", "Answers calls.\nTakes notes."},
                        {"provider_type", 4},
                        {"category_id", "0"},
                        {"voice_provider", "studio"},
                        {"voice_model", "studio-2"},
                        {"voice_endpoint", "https://studio.example/v2"},
                        {"voice_id", "calm"},
                        {"voice_api_key", "vk-secret-123"}})
                      .dump())
      << "the keys in their order";
  ASSERT_EQ(setupFor.size(), 1);
  EXPECT_EQ(setupFor[0].agent_name, QStringLiteral("Receptionist"));
  EXPECT_EQ(setupFor[0].provider_type, 4);
}

TEST_F(AgentCreateTest, ALocalAgentKeepsTheDefaultsAndAFailureKeepsTheFormWithoutLoggingTheKey) {
  auto local = open();
  local->selectType(2);
  // Only the name is set, so the endpoint and model name checked below are the form's own
  // defaults.
  local->setField("name", QStringLiteral("Laptop model"));
  run(local->submit());
  ASSERT_EQ(creates().size(), 1);
  const Json body = bodyOf(creates()[0]);
  EXPECT_EQ(body["local_endpoint"], "http://localhost:11434");
  EXPECT_EQ(body["local_model_name"], "gemma3:4b");
  EXPECT_FALSE(body.contains("voice_api_key"));

  // Set only after the local agent was created, so that create succeeds and just the voice agent's
  // fails.
  devAgents().failRequests(QStringLiteral("/agents/create"), 400, 10003, QStringLiteral("name taken"));
  // Starts before the voice page opens, so the capture covers the whole life of the key on that
  // page.
  test::LogCapture log;
  // The preset works as a number too, not only as the text used above.
  auto voice = open(QVariantMap{{QStringLiteral("preset_provider_type"), 4}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !voice->voiceModels().isEmpty(); }, kCreateWaitMs));
  voice->setField("name", QStringLiteral("Taken"));
  voice->setField("voiceApiKey", QStringLiteral("vk-never-logged"));
  run(voice->submit());
  // The user sees the server's own message, marked as an error.
  EXPECT_EQ(toasts.last(), QStringLiteral("E:name taken"));
  // Were this flag still set, the form would stay busy and the user could not try again.
  EXPECT_FALSE(voice->submitting());
  EXPECT_EQ(voice->property("voiceApiKey").toString(), QStringLiteral("vk-never-logged")) << "the form stays";
  EXPECT_EQ(setupFor.size(), 1) << "only the local agent went on";
  EXPECT_FALSE(log.contains(QStringLiteral("vk-never-logged"))) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
