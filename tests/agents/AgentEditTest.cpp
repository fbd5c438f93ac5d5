// The edit page's controller over the real agent service and the development
// back end: "@" references shown by name and saved by id, the guide
// templates (a link never carries the key), the install type chosen, what
// "copy all" copies, a key rotation only after the user agreed, and the save
// of each kind (which kinds stay, the save button's states, the delete).
#include "AgentTestFixture.h"
#include "agents/edit/AgentEditController.h"
#include "core/Clock.h"

#include <QTest>

namespace nolu {
namespace {

// Exercises the agent edit page from its text helpers up to whole saves. The helper tests need no
// server: they convert mentions between names and ids, fill guide templates and choose what to
// copy. The page tests put an agent into the development back end, open a controller on it, wait
// until it has loaded, then act and compare the recorded requests with what the page asked of its
// host. The fixture itself plays that host, so confirmations, toasts, links and closings end up in
// its lists.
constexpr int kEditWaitMs = 10'000;

// The id "u1" is also the start of "u12", so "@u12" must become "@Bob" and not "@Ann2". A token
// ends at the end of the text or at punctuation such as "." or U+3001; in "@u1x" and "@u19" more
// of a word follows, so both stay as they are. What stands before the "@" does not matter.
TEST(AgentMentionTokens, TokensCountOnlyBeforeABoundaryAndTheLongerIdWins) {
  const QList<QPair<QString, QString>> directory{{QStringLiteral("u1"), QStringLiteral("Ann")},
                                                 {QStringLiteral("u12"), QStringLiteral("Bob")}};
  struct Case {
    QString stored;
    QString shown;
  } cases[] = {
      {QStringLiteral("ask @u1."), QStringLiteral("ask @Ann.")},
      {QStringLiteral("ask @u1"), QStringLiteral("ask @Ann")},
      {QStringLiteral("ask @u1x or @u19"), QStringLiteral("ask @u1x or @u19")},
      {QStringLiteral("@u12 and @u1\u3001"), QStringLiteral("@Bob and @Ann\u3001")},
      {QStringLiteral("mail a@u1"), QStringLiteral("mail a@Ann")},
      {QStringLiteral("no mention"), QStringLiteral("no mention")},
  };
  for (const Case& c : cases) {
    const MentionConversion shown = mentionIdsToNames(c.stored, directory);
    EXPECT_EQ(shown.text, c.shown) << c.stored.toStdString();
    // A copy, because converting back edits the token list it is given.
    QList<InsertedIdToken> tokens = shown.tokens;
    // The way back trims the text, hence the trimmed original as the expected value.
    EXPECT_EQ(mentionNamesToIds(shown.text, tokens), c.stored.trimmed()) << c.stored.toStdString();
  }
  // A name the user deleted drops its token; line breaks are made "\n".
  QList<InsertedIdToken> tokens{{QStringLiteral("u1"), QStringLiteral("Ann")},
                                {QStringLiteral("u12"), QStringLiteral("Bob")}};
  // "\r\n" and "\r" both become "\n", then the outer white space goes, so the last break
  // disappears. Only "@Ann" is in the text.
  EXPECT_EQ(mentionNamesToIds(QStringLiteral(" @Ann\r\nhi\r "), tokens), QStringLiteral("@u1\nhi"));
  // Bob's token was removed from the caller's own list, so a later save no longer looks for that
  // name.
  EXPECT_EQ(tokens.size(), 1);
}

// In plain text the values go in unchanged, "&" included, and a placeholder nobody knows, such as
// {{other}}, is left standing.
TEST(AgentGuideTemplates, ValuesFillInAndALinkNeverCarriesTheKey) {
  const auto texts = test::englishTexts();
  const AgentGuideValues values{QStringLiteral("My Bot"), QStringLiteral("a1"), QStringLiteral("https://x.example/v1"),
                                QStringLiteral("sk-1&2")};
  const QString templ = QStringLiteral("{{agent_name}} {{agent_id}} {{api_endpoint}} {{api_key}} {{other}}");
  EXPECT_EQ(renderGuideTemplate(templ, values, *texts),
            QStringLiteral("My Bot a1 https://x.example/v1 sk-1&2 {{other}}"));
  AgentGuideValues hintOnly = values;
  hintOnly.apiKey.clear();
  EXPECT_EQ(renderGuideTemplate(QStringLiteral("--key {{api_key}}"), hintOnly, *texts),
            QStringLiteral("--key <API key>"));
  // A template of blanks counts as no template and gives an empty text.
  EXPECT_EQ(renderGuideTemplate(QStringLiteral("  "), values, *texts), QString());
  // In a link every value is one encoded query value, and the key stays out.
  const QString link =
      renderGuideTemplate(QStringLiteral("https://g.example/c?name={{agent_name}}&agent={{agent_id}}&key={{api_key}}"),
                          values, *texts, true);
  // The same values with the link flag on: the blank in "My Bot" becomes %20, and the key's place
  // takes the encoded "<API key>" although a real key was passed in.
  EXPECT_EQ(link, QStringLiteral("https://g.example/c?name=My%20Bot&agent=a1&key=%3CAPI%20key%3E"));
  EXPECT_FALSE(link.contains(QStringLiteral("sk-1")));
}

// The wanted types are tried in argument order, without regard to case or outer blanks, and the
// result is in lower case: "  OPENCLAW " finds the guide "OpenClaw" before "claude" gets its turn,
// and "openclaw" comes back.
TEST(AgentGuideTemplates, TheInstallTypeAndWhatCopyAllCopies) {
  const auto texts = test::englishTexts();
  AgentInstallGuide claude;
  claude.type = QStringLiteral("claude");
  claude.copy_template = QStringLiteral(" run {{api_key}} ");
  AgentInstallGuide link;
  link.type = QStringLiteral("OpenClaw");
  link.content_mode = QStringLiteral("link");
  link.content_template = QStringLiteral("not copied {{api_key}}");
  const QList<AgentInstallGuide> guides{claude, link};
  EXPECT_EQ(chooseInstallType(guides, QString(), QStringLiteral("  OPENCLAW "), QStringLiteral("claude")),
            QStringLiteral("openclaw"));
  // None of the three wanted types is on offer, so the choice falls back to a guide that is.
  EXPECT_EQ(chooseInstallType(guides, QStringLiteral("gone"), QStringLiteral("gone too"), QStringLiteral("nope")),
            QStringLiteral("claude"));
  // With no guides there is nothing to choose, even if a type was asked for.
  EXPECT_EQ(chooseInstallType({}, QStringLiteral("claude"), {}, {}), QString());

  const AgentGuideValues values{QStringLiteral("Bot"), QStringLiteral("a1"), QStringLiteral("https://x/v1"),
                                QStringLiteral("sk")};
  // A guide's copy template wins and is trimmed after the key is filled in.
  EXPECT_EQ(copyAllTextFor(claude, values, *texts), QStringLiteral("run sk"));
  // A link guide without a copy template gives the labelled id, endpoint and key; its content
  // template is not used.
  EXPECT_EQ(copyAllTextFor(link, values, *texts),
            QStringLiteral("Agent ID:\na1\n\nAPI endpoint:\nhttps://x/v1\n\nAPI key:\nsk"));
  AgentGuideValues noKey = values;
  noKey.apiKey = QStringLiteral("  ");
  // A key of blanks counts as none. The result is then empty altogether, so the user never copies
  // a command that cannot work.
  EXPECT_EQ(copyAllTextFor(claude, noKey, *texts), QString());
}

// The page's host and calls record what the page asked of them.
class AgentEditTest : public test::AgentServiceFixture, public PageHost, public AgentTestCalls {
 protected:
  // Opens a page on the given arguments; without an "agent_id" it starts as a new agent. A manual
  // clock is held by reference, so the caller must declare it before the page, which then goes
  // first when the test ends.
  std::unique_ptr<AgentEditController> open(QVariantMap arguments, ManualClock* manual = nullptr) {
    // The fixture passes itself as both host and call side. The feature check and the avatar
    // picker read the fixture's fields when they are called, so a test can change those after the
    // page is open.
    AgentEditDeps deps{
        .service = *agents,
        .clock = manual ? static_cast<Clock&>(*manual) : clock,
        .texts = *texts,
        .arguments = std::move(arguments),
        .host = *this,
        .categories = [] { return QList<AgentCategory>(); },
        .refreshCategories = []() -> QCoro::Task<> { co_return; },
        .isFeatureOn = [this](const QString& flag) { return flags.contains(flag); },
        .loadFriendNames = []() -> QCoro::Task<QList<QPair<QString, QString>>> {
          co_return QList<QPair<QString, QString>>{{QStringLiteral("u-7"), QStringLiteral("Carol")}};
        },
        .pickAvatar = [this]() -> QCoro::Task<std::optional<QPair<QByteArray, QString>>> {
          co_return QPair<QByteArray, QString>(QByteArray("\x89PNG picture"), pickedName);
        },
        .testCalls = *this,
        .forgetImages = [this](const QStringList& urls) { forgotten << urls; },
    };
    auto c = std::make_unique<AgentEditController>(std::move(deps));
    c->onInit();
    return c;
  }

  // The prefix keeps errors and successes apart in one list.
  void toast(const QString& text, bool error) override {
    toasts << (error ? QStringLiteral("E:") : QStringLiteral("S:")) + text;
  }
  // Notes the question first, then answers with the current value of agree, so a test can prove
  // that the user was asked even when the answer is no. The strings come by value because a
  // coroutine may still need them after its caller's arguments are gone.
  QCoro::Task<bool> confirm(QString, QString message, QString, bool) override {
    asked << message;
    co_return agree;
  }
  void openRoute(const QString& route, const QVariantMap&) override { routes << route; }
  // The result tells why the page closed: "saved" or "deleted" in these tests.
  void closePage(const QVariant& result) override { closedWith << result.toString(); }
  void copyText(const QString& text) override { copied << text; }
  QCoro::Task<bool> openLink(QString url) override {
    opened << url;
    co_return true;
  }
  void startTestCall(const QString& agentId, const QString& name) override { calls << agentId + u'/' + name; }

  QStringList toasts, closedWith, asked, copied, opened, forgotten, routes, calls;
  // Empty unless a test fills it, so every feature is off by default.
  QSet<QString> flags;
  // The file name the picker hands over; while empty, it stands for a picked file without a name.
  QString pickedName;
  // No by default: a test must set it before an action that asks first can go through.
  bool agree = false;
};

// The two mentions come from different sources: "u-7" from the friend names the fixture supplies,
// the helper's id from the agents on the server.
TEST_F(AgentEditTest, AnIntroductionShowsNamesAndSavesIdsAgain) {
  // Created before the writer, whose stored introduction needs this id.
  const QString helper = devAgents().addAgent(userId, QStringLiteral("Helper"), 1);
  const QString id =
      devAgents().addAgent(userId, QStringLiteral("Writer"), 1, {},
                           Json{{"introduction", ("Works with @u-7 and @" + helper + ".").toStdString()}});
  // Friends, agents and the introduction load asynchronously, so the test waits for the finished
  // sentence and not for a single load.
  auto page = open({{QStringLiteral("agent_id"), id}});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->introductionText() == QStringLiteral("Works with @Carol and @Helper."); }, kEditWaitMs))
      << page->introductionText().toStdString();
  EXPECT_TRUE(page->isEditing());
  // The user adds a line; the names go back to ids.
  page->setField("introduction", page->introductionText() + QStringLiteral("\r\nThanks @Carol"));
  page->setField("name", QStringLiteral("Writer 2"));
  // The task is not awaited; the wait below ends when the page closes itself, which is the outcome
  // under test.
  page->save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !closedWith.isEmpty(); }, kEditWaitMs)) << toasts.join(' ').toStdString();
  EXPECT_EQ(closedWith, QStringList{QStringLiteral("saved")}) << "a remote agent leaves the page";
  const auto puts = sent("PUT", "/agents/" + id.toUtf8());
  ASSERT_EQ(puts.size(), 1);
  const Json body = Json::parse(puts[0].body.toStdString());
  // Both mentions of Carol go back to the same id, the loaded one and the one typed later, and the
  // typed "\r\n" is sent as "\n".
  EXPECT_EQ(body["introduction"], "Works with @u-7 and @" + helper.toStdString() + ".\nThanks @u-7");
  EXPECT_EQ(body["agent_name"], "Writer 2");
  // This agent is of another kind, so the voice fields must be left out altogether and not sent
  // empty.
  EXPECT_FALSE(body.contains("voice_provider"));
}

// The page knows the whole key only after it was made anew. Until then it shows a masked hint and
// has nothing to copy, and it must not replace the key without the user's yes, since that takes a
// request to the server.
TEST_F(AgentEditTest, AnApiAgentRotatesItsKeyOnlyAfterAgreeingAndItsLinkCarriesNoKey) {
  const QString id = devAgents().addAgent(userId, QStringLiteral("Connector"), 3);
  auto page = open({{QStringLiteral("agent_id"), id}});
  // The agent and the guides must both be there before the install type means anything.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return page->providerType() == 3 && page->selectedGuide().has_value(); }, kEditWaitMs));
  EXPECT_EQ(page->selectedInstallType(), QStringLiteral("claude")) << "the server's default";
  EXPECT_TRUE(page->apiKey().isEmpty()) << "a read agent carries only the hint";
  EXPECT_TRUE(page->apiKeyShown().startsWith(QStringLiteral("••••••••")));
  EXPECT_TRUE(page->copyAllText().isEmpty());

  // Declined: nothing is sent.
  agree = false;
  QCoro::waitFor(page->rotateApiKey());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(sent("POST", "/agents/" + id.toUtf8() + "/api/key/rotate").isEmpty());
  // Agreed: the new key shows and can be copied.
  agree = true;
  QCoro::waitFor(page->rotateApiKey());
  // One request in total, so the declined attempt above still counts as none.
  ASSERT_EQ(sent("POST", "/agents/" + id.toUtf8() + "/api/key/rotate").size(), 1);
  // Must hold before the checks below: contains() is true for an empty string, so an empty key
  // would let the copy check pass for any text.
  ASSERT_FALSE(page->apiKey().isEmpty());
  EXPECT_EQ(page->apiKeyShown(), page->apiKey());
  EXPECT_TRUE(page->copyAllText().contains(page->apiKey()));
  page->copyAll();
  EXPECT_EQ(copied, QStringList{page->copyAllText()});

  // The link guide opens without the key in it.
  page->selectInstallTypeFromSheet(QStringLiteral(" OpenClaw "));
  // The type picked in the sheet is matched without blanks or case, as the stored choice is in
  // lower case.
  ASSERT_EQ(page->selectedInstallType(), QStringLiteral("openclaw"));
  QCoro::waitFor(page->openGuideLink());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://openclaw.example/connect?agent=") + id));
  // The page holds the full key by now, so this shows that the link leaves it out and not merely
  // that there was none.
  EXPECT_FALSE(opened[0].contains(page->apiKey()));
}

// Follows one new agent through a refused save, its creation, an update and its deletion, all on
// the same page. The page must switch from creating to editing after the first save, or the second
// would create another agent.
TEST_F(AgentEditTest, AnApiAgentStaysAfterSavingAndTheButtonShowsSavedForTwoSeconds) {
  // Time stands still unless the test advances it, so the two seconds can be checked to the
  // millisecond.
  ManualClock manual;
  auto page = open({}, &manual);
  EXPECT_FALSE(page->isEditing());
  page->setField("name", QStringLiteral("  "));
  // A blank name is refused before the task first waits, so the error can be read straight away.
  page->save();
  EXPECT_EQ(page->errors().value(QStringLiteral("name")).toString(),
            texts->text(QStringLiteral("ai_agent_name_required")));
  EXPECT_TRUE(sent("POST", "/agents/create").isEmpty());

  page->setField("name", QStringLiteral("Fresh"));
  QCoro::waitFor(page->save());
  ASSERT_EQ(sent("POST", "/agents/create").size(), 1);
  EXPECT_TRUE(page->isEditing());
  // The id from the create's answer; the update and the delete below depend on it.
  EXPECT_FALSE(page->agentIdText().isEmpty());
  EXPECT_FALSE(page->apiKey().isEmpty()) << "a create returns the key once";
  EXPECT_TRUE(closedWith.isEmpty());
  EXPECT_TRUE(toasts.contains(QStringLiteral("S:") + texts->text(QStringLiteral("common_save_success"))));
  EXPECT_EQ(page->saveButtonState(), AgentSaveButtonState::saved);
  // At 1999 ms the button still says saved; one more millisecond makes 2000 and it is idle again.
  manual.advance(1999);
  EXPECT_EQ(page->saveButtonState(), AgentSaveButtonState::saved);
  manual.advance(1);
  EXPECT_EQ(page->saveButtonState(), AgentSaveButtonState::idle);

  // The second save updates the same agent; the delete asks first.
  QCoro::waitFor(page->save());
  // A PUT to the id the create returned shows that no second agent was made.
  EXPECT_EQ(sent("PUT", "/agents/" + page->agentIdText().toUtf8()).size(), 1);
  agree = false;
  QCoro::waitFor(page->remove());
  // A declined delete leaves the page open.
  EXPECT_TRUE(closedWith.isEmpty());
  agree = true;
  QCoro::waitFor(page->remove());
  EXPECT_EQ(closedWith, QStringList{QStringLiteral("deleted")});
}

// The upload address contains the agent's id and the picture is a request of its own, so a save
// can half succeed: the fields are stored while the picture is not.
TEST_F(AgentEditTest, TheAvatarGoesUpAfterTheSaveAndAFailedUploadKeepsTheSavedAgent) {
  const QString id = devAgents().addAgent(userId, QStringLiteral("Painter"), 3);
  auto page = open({{QStringLiteral("agent_id"), id}});
  // Wait for the stored name, since the save below sends the form as it stands.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return page->property("name").toString() == QStringLiteral("Painter"); }, kEditWaitMs));
  // A pick shows at once and goes up with the next save ("agent_avatar.jpg"
  // when the picked file has no name).
  QCoro::waitFor(page->pickAvatar());
  EXPECT_FALSE(page->pickedAvatarUrl().isEmpty());
  QCoro::waitFor(page->save());
  // Picking alone sends nothing to the server; the single upload here belongs to the save.
  const auto uploads = sent("POST", "/agents/" + id.toUtf8() + "/avatar");
  ASSERT_EQ(uploads.size(), 1);
  ASSERT_EQ(uploads[0].parts.size(), 1);
  EXPECT_EQ(uploads[0].parts[0].fileName, QStringLiteral("agent_avatar.jpg"));
  // After a good upload the page shows the server's address and drops the local pick, so the next
  // save does not send the picture again.
  EXPECT_FALSE(page->avatarUrl().isEmpty());
  EXPECT_TRUE(page->pickedAvatarUrl().isEmpty());
  EXPECT_EQ(forgotten, QStringList{page->avatarUrl()}) << "the old URL was empty: only the new one";

  // The next upload fails: the update stays saved, the page stays and says so.
  pickedName = QStringLiteral("me.png");
  // The lambda reads pickedName at each call, so this second pick carries "me.png".
  QCoro::waitFor(page->pickAvatar());
  page->setField("name", QStringLiteral("Painter 2"));
  // Takes away the avatar route only: the update still succeeds and just the upload after it
  // fails.
  server->dropRoute(QStringLiteral("/agents/") + id + QStringLiteral("/avatar"));
  // The first save left its own toasts; without them, last() can only be from the save below.
  toasts.clear();
  QCoro::waitFor(page->save());
  // One update from each save: the failed upload did not hold back the second.
  EXPECT_EQ(sent("PUT", "/agents/" + id.toUtf8()).size(), 2);
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("E:")));
  // The button must not say saved while the picture is still waiting.
  EXPECT_EQ(page->saveButtonState(), AgentSaveButtonState::idle);
  EXPECT_TRUE(page->isEditing());
  EXPECT_EQ(page->agentIdText(), id);
  EXPECT_FALSE(page->pickedAvatarUrl().isEmpty()) << "the pick waits for the next save";
  EXPECT_TRUE(closedWith.isEmpty());
}

// The stored provider and model are not in the catalogue, so the page offers them as an extra
// first row with the id "__current__". Without it, opening and saving the agent would lose its
// model.
TEST_F(AgentEditTest, AVoiceAgentKeepsAModelTheCatalogueLacksAndNeedsAKeyOnlyWithoutAHint) {
  // Stored without a key, so there is no hint and the first save must ask for one.
  const QString id = devAgents().addAgent(userId, QStringLiteral("Caller"), 4, {},
                                          Json{{"voice_provider", "other"},
                                               {"voice_model", "other-9"},
                                               {"voice_endpoint", "wss://other.example/v"},
                                               {"voice_max_call_seconds", 120}});
  auto page = open({{QStringLiteral("agent_id"), id}});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->providerType() == 4 && page->selectedVoiceOptionId() == QStringLiteral("__current__"); },
      kEditWaitMs));
  const QVariantMap first = page->voiceModelRows().first().toMap();
  EXPECT_EQ(first.value(QStringLiteral("label")).toString(), QStringLiteral("other · other-9"));
  EXPECT_EQ(page->voiceEndpoint(), QStringLiteral("wss://other.example/v"));

  // No key stored and none typed: the save stops at the key field.
  QCoro::waitFor(page->save());
  EXPECT_TRUE(page->errors().contains(QStringLiteral("voiceApiKey")));
  // The missing key stops the whole save, not just the key's field.
  EXPECT_TRUE(sent("PUT", "/agents/" + id.toUtf8()).isEmpty());
  page->setField("voiceApiKey", QStringLiteral("  vk-123  "));
  QCoro::waitFor(page->save());
  const auto puts = sent("PUT", "/agents/" + id.toUtf8());
  ASSERT_EQ(puts.size(), 1);
  const Json body = Json::parse(puts[0].body.toStdString());
  EXPECT_EQ(body["voice_provider"], "other");
  EXPECT_EQ(body["voice_model"], "other-9");
  EXPECT_EQ(body["voice_api_key"], "vk-123");
  // The test never touches this value: it is read from the agent and must go back unchanged.
  EXPECT_EQ(body["voice_max_call_seconds"], 120);
  EXPECT_TRUE(page->property("voiceApiKey").toString().isEmpty()) << "emptied after the save";
  // The hint is the end of the trimmed key: the last four characters of "vk-123" are "-123".
  EXPECT_EQ(page->voiceApiKeyHint(), QStringLiteral("-123"));
  // With a stored key an empty field keeps it: nothing is sent for it.
  QCoro::waitFor(page->save());
  const auto again = sent("PUT", "/agents/" + id.toUtf8());
  ASSERT_EQ(again.size(), 2);
  // The field is left out and not sent empty, so the server has no blank value to store over the
  // key.
  EXPECT_FALSE(Json::parse(again[1].body.toStdString()).contains("voice_api_key"));
  EXPECT_FALSE(page->canStartTestCallNow()) << "no call side in this assembly";
}

}  // namespace
}  // namespace nolu
