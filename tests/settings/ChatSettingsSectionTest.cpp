// The chat settings card: which agents each picker offers, what a choice
// sends (or does not), the not-loaded state, and the chat background kept
// per user with its upload.
#include "DevObjectStore.h"
#include "core/oss/OssService.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "platform/FakePreferenceStore.h"
#include "settings/SettingsTestSupport.h"
#include "settings/account/ChatBackgroundUpload.h"
#include "settings/account/ChatSettingsSection.h"
#include "support/QtPrinters.h"

#include <QImage>

namespace nolu {
namespace {

// Checks the chat settings rules as plain functions, then the settings card and the per-user chat
// background against the fixture's server. The section fixture joins a real settings service to a
// stub list of agents, a fake preference store and callbacks that record toasts and confirmations.
// A test makes a choice through the section, then looks at its outcome, the server's call count
// and the sheets that were closed. The server-backed choices need the settings loaded through
// ensureLoaded first. The background test shares one store between two users and swaps the
// upload's dependencies between calls.
AgentModel agent(const char* id, qint64 providerType, qint64 status = 1) {
  AgentModel a;
  a.id = QString::fromLatin1(id);
  a.agent_name = QStringLiteral("Agent ") + a.id;
  a.provider_type = providerType;
  a.status = status;
  return a;
}

TEST(ChatSettingsRulesTest, PickersOfferActiveAgentsAndSelectOnlyAnOfferedOne) {
  // The four agents separate the two filters: off has provider type 4 but status 0, so both
  // pickers drop it, while a is active but has type 1, so only the default picker keeps it.
  const std::vector<AgentModel> all = {agent("a", 1), agent("v", 4), agent("off", 4, 0), agent("w", 4)};
  auto ids = [](const std::vector<AgentModel>& list) {
    QStringList out;
    for (const AgentModel& a : list) out << a.id;
    return out;
  };
  EXPECT_EQ(ids(offeredAgents(all, AgentPicker::defaultAgent)), (QStringList{"a", "v", "w"}));
  EXPECT_EQ(ids(offeredAgents(all, AgentPicker::voiceBrain)), (QStringList{"v", "w"}));
  const auto voice = offeredAgents(all, AgentPicker::voiceDefaultAgent);
  // The stored id is trimmed before it is matched, so " v " selects v. An id that the voice list
  // lacks, whether dropped for its status or its type, gives an empty selection.
  EXPECT_EQ(pickerSelection(" v ", voice), QStringLiteral("v"));
  EXPECT_EQ(pickerSelection("off", voice), QString());
  EXPECT_EQ(pickerSelection("a", voice), QString());

  // The label leaves out the alpha byte and pads to six digits: 0x80FFFDE7 gives #FFFDE7, and
  // 0xFF00000A gives #00000A, not #A.
  EXPECT_EQ(colorHexLabel(0xFFF2F2F2), QStringLiteral("#F2F2F2"));
  EXPECT_EQ(colorHexLabel(0x80FFFDE7), QStringLiteral("#FFFDE7"));
  EXPECT_EQ(colorHexLabel(0xFF00000A), QStringLiteral("#00000A"));
  // A light colour is paired with opaque black and a dark one with opaque white.
  EXPECT_EQ(pickBrightnessColor(0xFFF2F2F2), 0xFF000000u);
  EXPECT_EQ(pickBrightnessColor(0xFF202020), 0xFFFFFFFFu);
  EXPECT_EQ(chatBackgroundPalette().size(), 12);
  EXPECT_EQ(QString::fromLatin1(friendAddSettingTextKey(7)), QStringLiteral("settings_chat_friend_add_need_approval"));

  // The extension decides the type, whatever its case. A name without one, a name that ends in the
  // dot and the unlisted tiff all fall back to image/png.
  const struct {
    const char* name;
    const char* type;
  } types[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"b.webp", "image/webp"}, {"c.HEIC", "image/heic"},
               {"noext", "image/png"},  {"dot.", "image/png"},    {"x.tiff", "image/png"},  {"g.gif", "image/gif"}};
  for (const auto& t : types) EXPECT_EQ(imageContentTypeForName(t.name), QString::fromLatin1(t.type)) << t.name;
  // The last part of the path is kept with its case. A path that ends in a slash has no such part,
  // so a name is made from the clock: 1700000000123 ms is cut to 1700000000 seconds.
  EXPECT_EQ(backgroundUploadFileName("/p/Sea.PNG", 1'700'000'000'123), QStringLiteral("Sea.PNG"));
  EXPECT_EQ(backgroundUploadFileName("/p/", 1'700'000'000'123), QStringLiteral("chat_background_1700000000.png"));
}

// The agents the pickers are offered, as the test sets them.
class ListedAgents : public SettingsAgentSource {
 public:
  std::vector<AgentModel> agents;
  // The list is replaced before the signal goes out, so a slot that reads allAgentsDeduped in
  // reply sees the new agents.
  void set(std::vector<AgentModel> list) {
    agents = std::move(list);
    Q_EMIT agentsChanged();
  }
  // Returns the list just as the test set it: an id listed twice would come through twice.
  std::vector<AgentModel> allAgentsDeduped() const override { return agents; }
  QCoro::Task<> loadAgents() override { co_return; }
};

class ChatSettingsSectionTest : public test::SettingsFixture {
 protected:
  // The service is built and its HTTP client attached before the section is given a reference to
  // it. Nothing here loads the settings, so each test decides when ensureLoaded runs.
  void SetUp() override {
    SettingsFixture::SetUp();
    UserSettingsDeps deps{
        .currentUserId = [this] { return userId(); },
        .syncAppLocaleWithServer = [](const QString&) {},
    };
    settings = std::make_unique<UserSettingsService>(clock, std::move(deps));
    attach(settings->httpClient());
    // a1 has provider type 1 and is offered by the default picker alone; v1 has type 4 and is
    // offered by the voice pickers too.
    listed.agents = {agent("a1", 1), agent("v1", 4)};
    ChatSettingsDeps s{
        .settings = *settings,
        .agents = listed,
        .flags = flags,
        .fontSize = fontSize,
        .background = background,
        .uploadBackground = []() -> QCoro::Task<ChatBackgroundUploadResult> {
          // The card's own upload is a fixed cancel here; ChatBackgroundTest runs the real upload
          // function.
          co_return ChatBackgroundUploadResult::canceled;
        },
        .toast = [this](const QString& t, bool) { toasts << t; },
        .confirm = [this](QString, QString) -> QCoro::Task<bool> {
          // Counting the questions lets a test tell a choice that was declined from one that was
          // never put to the user.
          ++confirms;
          co_return confirmAnswer;
        },
    };
    section = std::make_unique<ChatSettingsSection>(std::move(s));
    QObject::connect(section.get(), &ChatSettingsSection::closeSheet, [this](const QString& s) { closed << s; });
  }
  // Declared before fontSize and background, which are given its address: members are destroyed in
  // reverse order, so the store outlives both.
  test::FakePreferenceStore prefs;
  ChatFontSizeService fontSize{&prefs};
  ListedAgents listed;
  // Never started: no flag is on.
  FeatureFlagService flags{clock,
                           {.store = std::nullopt,
                            .isLoggedIn = [] { return false; },
                            .attachClient = [](HttpClient&) {},
                            .network = nullptr,
                            .scheduleFirstFetch = [](std::function<void()>) {}}};
  ChatBackgroundService background{&prefs, [] { return QStringLiteral("u1"); }};
  // Declared before section for the same reason: the section goes first, while the service it was
  // given still exists.
  std::unique_ptr<UserSettingsService> settings;
  std::unique_ptr<ChatSettingsSection> section;

  QStringList toasts, closed;
  int confirms = 0;
  bool confirmAnswer = true;
};

TEST_F(ChatSettingsSectionTest, NothingIsEditedBeforeTheUsersValuesAreLoaded) {
  EXPECT_FALSE(section->loaded());
  // Only the difference counts: the same number after the two picks shows that neither sent a
  // request, whatever was sent earlier.
  const int calls = server->callCount("/users/settings");
  EXPECT_EQ(QCoro::waitFor(section->pickFriendAdd(1)), ChatSettingOutcome::notLoaded);
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::defaultAgent, "")), ChatSettingOutcome::notLoaded);
  EXPECT_EQ(server->callCount("/users/settings"), calls);
  EXPECT_TRUE(closed.isEmpty());
  QCoro::waitFor(settings->ensureLoaded());
  EXPECT_TRUE(section->loaded());
}

TEST_F(ChatSettingsSectionTest, AChoiceEqualToTheStoredValueClosesWithoutSendingOthersAreSent) {
  QCoro::waitFor(settings->ensureLoaded());
  const int loaded = server->callCount("/users/settings");
  // 1, true and no agent are the values the server starts with. The blank " " counts as no agent,
  // so it equals the stored state too.
  EXPECT_EQ(QCoro::waitFor(section->pickFriendAdd(1)), ChatSettingOutcome::unchanged);
  EXPECT_EQ(QCoro::waitFor(section->pickAllowGroupInvite(true)), ChatSettingOutcome::unchanged);
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::defaultAgent, " ")), ChatSettingOutcome::unchanged);
  EXPECT_EQ(server->callCount("/users/settings"), loaded);
  EXPECT_EQ(closed, (QStringList{"friendAdd", "allowGroupInvite", "agent"}));

  EXPECT_EQ(QCoro::waitFor(section->pickFriendAdd(3)), ChatSettingOutcome::saved);
  EXPECT_EQ(section->friendAddKey(), QStringLiteral("settings_chat_friend_add_forbidden"));
  // The voice pickers always send, also "none" when none is shown.
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::voiceBrain, "")), ChatSettingOutcome::saved);
  // Parsed JSON is compared, so spacing does not matter. The empty id travels as an explicit null,
  // and the body holds that one field alone.
  EXPECT_EQ(Json::parse(server->lastRequest("/users/settings").body.toStdString()),
            Json::parse(R"({"chat":{"voice_brain_agent_id":null}})"));
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ChatSettingsSectionTest, ADefaultAgentIsConfirmedFirstAndAFailureKeepsTheSheetOpen) {
  QCoro::waitFor(settings->ensureLoaded());
  confirmAnswer = false;
  const int loaded = server->callCount("/users/settings");
  // The question comes before the request, so a no leaves the call count and the open sheet as
  // they were. The same pick with a yes then saves.
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::defaultAgent, "a1")), ChatSettingOutcome::declined);
  EXPECT_EQ(server->callCount("/users/settings"), loaded);
  EXPECT_TRUE(closed.isEmpty());
  confirmAnswer = true;
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::defaultAgent, "a1")), ChatSettingOutcome::saved);
  EXPECT_EQ(section->defaultAgentName(), QStringLiteral("Agent a1"));
  EXPECT_EQ(closed, QStringList{"agent"});
  // None needs no confirmation; a refusal shows the row's toast.
  answer("/users/settings", R"({"code":500,"msg":"down"})", 500);
  EXPECT_EQ(QCoro::waitFor(section->pickAgent(AgentPicker::defaultAgent, "")), ChatSettingOutcome::failed);
  // The two questions are the declined and the accepted pick of a1.
  EXPECT_EQ(confirms, 2);
  EXPECT_EQ(toasts, QStringList{i18n("settings_chat_default_agent_save_failed")});
  // The earlier save is still what the section shows, and closed holds just the one entry from
  // that save, which is how the test sees that the sheet stayed open.
  EXPECT_EQ(section->defaultAgentName(), QStringLiteral("Agent a1"));
  EXPECT_EQ(closed, QStringList{"agent"});

  // A stored agent that is no longer offered shows as none.
  listed.set({agent("v1", 4)});
  // a1 is still the saved default; only the offered list has changed, and both the name and the
  // selection depend on that list.
  EXPECT_EQ(section->defaultAgentName(), QString());
  EXPECT_EQ(section->selection(AgentPicker::defaultAgent), QString());
}

TEST_F(ChatSettingsSectionTest, TheFontSizeIsLocalAndTakesEffectAtOnce) {
  // The settings are not loaded in this test, so the font size does not wait for them: scale, text
  // key and stored name have all changed when the call returns.
  section->chooseFontSize(int(ChatFontSizeLevel::large));
  EXPECT_EQ(fontSize.textScale(), 1.12);
  EXPECT_EQ(section->fontSizeKey(), QStringLiteral("settings_font_size_large"));
  EXPECT_EQ(prefs.getString("chat_font_size_level").value_or(QString()), QStringLiteral("large"));
  EXPECT_EQ(closed, QStringList{"fontSize"});
}

class ChatBackgroundTest : public test::SettingsFixture {};

TEST_F(ChatBackgroundTest, EachUserHasItsOwnBackgroundAndAnUploadKeepsTheColour) {
  test::FakePreferenceStore prefs;
  // Captured by reference below, so assigning it switches the account the service sees.
  QString user = "u1";
  ChatBackgroundService background(&prefs, [&] { return user; });
  background.setColor(QColor::fromRgba(0xFFE3F2FD));
  user = "u2";
  background.setColor(QColor::fromRgba(0xFFFFEBEE));
  // The key ends in the user's id and the colour is stored as an unsigned decimal: 0xFFE3F2FD is
  // 4293128957. It is read after u2 made a choice, so that choice was written elsewhere.
  EXPECT_EQ(prefs.getString("chat_background_style_v1:u1").value_or(QString()),
            QStringLiteral(R"({"color":4293128957,"image_url":""})"));
  user = "u1";
  // The colour set last was u2's, so the service has to read the style again for u1.
  background.refreshForCurrentUser();
  EXPECT_EQ(background.style().color, 0xFFE3F2FDu);

  OssService oss(clock);
  attach(oss.httpClient());
  QTemporaryDir dir;
  const QString picture = dir.filePath("Sea.JPG");
  // The upload needs a real file to read. Its upper-case extension must still give image/jpeg in
  // the presign request.
  QImage sea(8, 8, QImage::Format_RGB32);
  sea.fill(Qt::blue);
  sea.save(picture, "JPG");
  // pickImage reads this variable at each call: with a path the upload goes on, and once it is
  // reset the pick counts as cancelled.
  std::optional<QString> picked = picture;
  ChatBackgroundUploadDeps deps{
      .pickImage = [&]() -> QCoro::Task<std::optional<QString>> { co_return picked; },
      .oss = [&] { return &oss; },
  };
  EXPECT_EQ(QCoro::waitFor(pickAndUploadBackgroundImage(background, clock, deps)), ChatBackgroundUploadResult::success);
  EXPECT_EQ(background.style().color, 0xFFE3F2FDu);
  EXPECT_FALSE(background.imageUrl().isEmpty());
  EXPECT_FALSE(background.uploading());
  EXPECT_EQ(Json::parse(server->lastRequest("/oss/presign").body.toStdString())["content_type"], "image/jpeg");

  picked.reset();
  EXPECT_EQ(QCoro::waitFor(pickAndUploadBackgroundImage(background, clock, deps)),
            ChatBackgroundUploadResult::canceled);
  // The picture is put back first, so the failure comes from the absent service and not from a
  // cancelled pick.
  picked = picture;
  deps.oss = [] { return nullptr; };
  EXPECT_EQ(QCoro::waitFor(pickAndUploadBackgroundImage(background, clock, deps)), ChatBackgroundUploadResult::failed);
  // A colour drops the picture.
  background.setColor(QColor::fromRgba(0xFFE3F2FD));
  EXPECT_TRUE(background.imageUrl().isEmpty());
  background.resetToDefault();
  EXPECT_EQ(background.style(), ChatBackgroundStyle{});
}

}  // namespace
}  // namespace nolu
