// What the interactive cards send and the rules their views show by: the
// question replies, the open-session link, the recent bind directories per
// user, the card link opener, the label and tone tables, and the audit id
// copy and top-up dialog actions.
#include "agent_chat/actions/AuditIdCopy.h"
#include "agent_chat/cards/CardAnswers.h"
#include "agent_chat/cardviews/CardLinkOpening.h"
#include "agent_chat/cardviews/CardViewRules.h"
#include "agent_chat/cardviews/RecentBindDirectories.h"
#include "core/i18n/Translations.h"
#include "core/platform/UrlLauncher.h"
#include "support/QtPrinters.h"
#include "support/SceneTexts.h"
#include "support/TestLinkPrompts.h"
#include "support/platform/FakeDesktopServices.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QUrl>

namespace nolu {
namespace {

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. Unreadable JSON
// marks the test as failed and yields an empty card, so the remaining checks still run.
AgentQuestionCard questionCard(const char* json) {
  const auto record = readCardRecord(ChatMessageCardType::agentQuestion, Json::parse(json));
  EXPECT_TRUE(record.has_value()) << json;
  return record ? std::get<AgentQuestionCard>(*record) : AgentQuestionCard{};
}

// Folds both outcomes into one text, so a test compares a link or "refused: " and its reason in
// the same way.
QString linkOf(const CardWriteResult<QString>& r) {
  const auto* link = std::get_if<QString>(&r);
  return link ? *link : QStringLiteral("refused: ") + std::get<CardArgumentError>(r).message;
}

// The JSON a reply link carries, decoded.
Json replyJson(const QString& link) {
  // Takes what follows the first "?d=". Comparing the parsed JSON keeps most checks free of
  // encoding details; one check below spells out the encoded link in full.
  const QString d = link.section(QStringLiteral("?d="), 1);
  return Json::parse(decodeCardComponent(d).toStdString());
}

TEST(CardAnswersTest, QuestionRepliesKeyAnswersByFieldKeyElseIndexAndRefuseWhatIsMissing) {
  // The blank option is dropped from the quick replies, and the spaces around the request id do
  // not reach the link.
  const AgentQuestionCard one = questionCard(R"({"request_id":" r1 ","questions":[{"header":"H","prompt":"P",)"
                                             R"("options":["Yes"," ","No"]}]})");
  // The form takes free text: "yes" is sent as typed although the option reads "Yes". With one
  // question and no field key the response has the type "single".
  EXPECT_EQ(linkOf(questionFormReplyLink(one, {{1, QStringLiteral("yes")}})),
            QStringLiteral("nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22r1%22%2C%22response%22%3A%7B"
                           "%22type%22%3A%22single%22%2C%22value%22%3A%22yes%22%7D%7D"));
  EXPECT_EQ(questionQuickReplyOptions(one), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
  EXPECT_EQ(replyJson(linkOf(questionQuickReplyLink(one, QStringLiteral(" No "))))["response"],
            Json::parse(R"({"type":"single","value":"No"})"));
  // A quick reply must be one of the options. Spaces around it are forgiven, as with " No " above,
  // but case is not, so "no" is refused.
  EXPECT_EQ(linkOf(questionQuickReplyLink(one, QStringLiteral("no"))),
            QStringLiteral("refused: is not a supported quick answer"));

  // Still a single question, but its field key alone turns the response into a map.
  const AgentQuestionCard keyed = questionCard(R"({"request_id":"r1","questions":[{"header":"H","prompt":"P",)"
                                               R"("field_key":"choice","options":["A","B"]}]})");
  const Json map = Json::parse(R"({"type":"map","entries":[{"key":"choice","value":"B"}]})");
  EXPECT_EQ(replyJson(linkOf(questionQuickReplyLink(keyed, QStringLiteral("B"))))["response"], map);
  // The form and the quick reply give the same response for the same choice.
  EXPECT_EQ(replyJson(linkOf(questionFormReplyLink(keyed, {{1, QStringLiteral(" B ")}})))["response"], map);

  // Answers are passed by question number counted from 1. The second question has no field key, so
  // its number becomes the key "2" in the entries.
  const AgentQuestionCard two = questionCard(R"({"request_id":"r2","questions":[)"
                                             R"({"header":"Name","prompt":"P","field_key":"name"},)"
                                             R"({"header":"Age","prompt":"P"}]})");
  EXPECT_FALSE(questionHasQuickReplies(two));
  EXPECT_EQ(replyJson(linkOf(questionFormReplyLink(two, {{1, QStringLiteral("Ada")}, {2, QStringLiteral("36")}}))),
            Json::parse(R"({"request_id":"r2","response":{"type":"map","entries":[)"
                        R"({"key":"name","value":"Ada"},{"key":"2","value":"36"}]}})"));
  // A blank answer counts as missing, and the refusal names the question by the same number.
  EXPECT_EQ(linkOf(questionFormReplyLink(two, {{1, QStringLiteral("Ada")}, {2, QStringLiteral("  ")}})),
            QStringLiteral("refused: question 2 answer is required"));
  // The summary for the user takes the headers, not the field keys that go into the link.
  EXPECT_EQ(questionLocalAnswerSummary(two, {{1, QStringLiteral("Ada")}, {2, QStringLiteral("36")}}),
            QStringLiteral("Name: Ada\nAge: 36"));

  // A card in url mode is answered with an action in place of a response. The two kinds exclude
  // each other: the form refuses this card, and accept refuses the one with questions.
  const AgentQuestionCard web =
      questionCard(R"({"request_id":"r3","mode":"url","url":"https://e.example","questions":[]})");
  EXPECT_EQ(replyJson(linkOf(questionAcceptReplyLink(web))), Json::parse(R"({"request_id":"r3","action":"accept"})"));
  EXPECT_EQ(replyJson(linkOf(questionCancelReplyLink(web))), Json::parse(R"({"request_id":"r3","action":"cancel"})"));
  EXPECT_EQ(linkOf(questionFormReplyLink(web, {})), QStringLiteral("refused: question card has no questions"));
  EXPECT_EQ(linkOf(questionAcceptReplyLink(two)),
            QStringLiteral("refused: question card has no url completion action"));
}

TEST(CardAnswersTest, TheOpenSessionLinkIsFormEncodedAndTheBoundPathLosesTrailingSeparators) {
  EXPECT_EQ(linkOf(buildOpenSessionLink(QStringLiteral("  C:\\work\\proj  "))),
            QStringLiteral("nolu://open/session?cwd=C%3A%5Cwork%5Cproj"));
  // Form encoding writes the space as "+", unlike the reply links. The card instance id is trimmed
  // and appended only when given.
  EXPECT_EQ(linkOf(buildOpenSessionLink(QStringLiteral("/srv/my app"), QStringLiteral(" c1 "))),
            QStringLiteral("nolu://open/session?cwd=%2Fsrv%2Fmy+app&card_instance_id=c1"));
  EXPECT_EQ(linkOf(buildOpenSessionLink(QStringLiteral("   "))), QStringLiteral("refused: must not be empty"));
  const std::pair<const char*, const char*> paths[] = {
      {"/a/b/", "/a/b"}, {"/", "/"}, {"C:\\", "C:"}, {" /x//\\ ", "/x"}, {"", ""}};
  for (const auto& [in, out] : paths) EXPECT_EQ(bindDirectoryPathOf(QString::fromUtf8(in)), QString::fromUtf8(out));
}

TEST(CardAnswersTest, RecentBindDirectoriesAreEachUsersOwnNewestFirstAndAtMostThirty) {
  test::FakePreferenceStore prefs;
  QString user = QStringLiteral("7");
  // The store asks for the user through the function, so assigning to user switches the account
  // without a new store.
  RecentBindDirectoryStore store(&prefs, [&] { return user; });
  store.remember(QStringLiteral("a1"), QStringLiteral("box"), QStringLiteral("/a/b"), 1);
  store.remember(QStringLiteral("a2"), QStringLiteral("box"), QStringLiteral("/a/b"), 2);
  // "/a/b/" is the same directory as "/a/b", so this replaces the record of time 1 and moves a1 to
  // the front with time 3. The record of a2 stays, since the agent is part of what makes a record
  // unique.
  store.remember(QStringLiteral("a1"), QStringLiteral("box"), QStringLiteral("/a/b/"), 3);
  QList<AgentWorkspaceRecord> list = store.load();
  ASSERT_EQ(list.size(), 2) << "one record per path and agent";
  EXPECT_EQ(list[0].agentId, QStringLiteral("a1"));
  EXPECT_EQ(list[0].updatedAtMs, 3);
  EXPECT_EQ(list[1].agentId, QStringLiteral("a2"));
  EXPECT_TRUE(prefs.contains(QStringLiteral("chat_recent_bind_directories_7")));

  // Another account on the same machine starts with none of them.
  user = QStringLiteral("8");
  EXPECT_TRUE(store.load().isEmpty());
  // 31 records with the times 10 to 40: one more than is kept, so the oldest, /d0, falls out and
  // /d30 to /d1 remain.
  for (int i = 0; i < 31; ++i) store.remember(QStringLiteral("a1"), {}, QStringLiteral("/d%1").arg(i), 10 + i);
  list = store.load();
  ASSERT_EQ(list.size(), 30);
  EXPECT_EQ(list.first().path, QStringLiteral("/d30"));
  EXPECT_EQ(list.last().path, QStringLiteral("/d1"));
  // Signed out: nothing read or kept.
  user.clear();
  store.remember(QStringLiteral("a1"), {}, QStringLiteral("/x"), 1);
  EXPECT_TRUE(store.load().isEmpty());

  // The quick bind's offer: the agent's own, then its host's, each path once.
  user = QStringLiteral("9");
  store.remember(QStringLiteral("other"), QStringLiteral("box"), QStringLiteral("/shared"), 1);
  store.remember(QStringLiteral("other"), QStringLiteral("elsewhere"), QStringLiteral("/far"), 2);
  store.remember(QStringLiteral("me"), QStringLiteral("box"), QStringLiteral("/mine"), 3);
  QStringList offered;
  // /far is newer than /shared but belongs to another agent on another host, so it is not offered.
  // /shared comes from another agent too, but on the same host.
  for (const AgentWorkspaceRecord& r : store.recentFor(QStringLiteral("me"), QStringLiteral("box"))) offered << r.path;
  EXPECT_EQ(offered, (QStringList{QStringLiteral("/mine"), QStringLiteral("/shared")}));
  // A value that is not our list reads as none.
  prefs.setString(RecentBindDirectoryStore::keyFor(user), QStringLiteral(R"([{"path":3}])"));
  EXPECT_TRUE(store.load().isEmpty());
}

class FakeLauncher : public UrlLauncher {
 public:
  bool openExternal(const QUrl& url) override {
    opened << url.toString();
    return true;
  }
  QStringList opened;
};

TEST(CardAnswersTest, ACardsAddressOpensOnlyOverHttpAndAnUnknownVerdictAsksFirst) {
  FakeLauncher launcher;
  int warned = 0;
  bool proceed = false;
  test::TestLinkPrompts prompts;
  // proceed is captured by reference, so the test can change the user's answer between two calls.
  prompts.onWarn = [&](const QString&, const LinkCheckResult&) {
    ++warned;
    return proceed;
  };
  ExternalLinkDeps deps{launcher, std::nullopt, prompts};
  // No check service: the verdict is unknown, so the user decides.
  for (const char* refused :
       {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.example", "nolu://open/x", "https://", "not a url"}) {
    EXPECT_FALSE(QCoro::waitFor(openCardUrl(deps, QString::fromUtf8(refused)))) << refused;
  }
  EXPECT_EQ(warned, 0) << "what never opens is not asked about";
  // The prompt returns false here, so the address is asked about but not opened.
  EXPECT_FALSE(QCoro::waitFor(openCardUrl(deps, QStringLiteral("https://e.example/form"))));
  EXPECT_EQ(warned, 1);
  proceed = true;
  EXPECT_TRUE(QCoro::waitFor(openCardUrl(deps, QStringLiteral(" http://e.example/form "))));
  // Only the address that was agreed to reached the launcher, without its outer spaces; the
  // declined https one is not in the list.
  EXPECT_EQ(launcher.opened, QStringList{QStringLiteral("http://e.example/form")});
}

TEST(CardViewRulesTest, LabelAndToneTablesFollowTheStatusExactly) {
  test::ScopedAppTexts texts;
  EXPECT_EQ(execStatusLabel(QStringLiteral("running")), i18n("chat_message_card_exec_status_running"));
  // The match is case-sensitive, and an unknown status is shown as its own text.
  EXPECT_EQ(execStatusLabel(QStringLiteral("Running")), QStringLiteral("Running"));
  // One status can have two tones, depending on whether it shows within the approval card or on a
  // status card of its own.
  struct Tones {
    const char* status;
    const char* inApproval;
    const char* alone;
  };
  // Only the first two rows differ between the cards: forwarded is "forwarded" against "primary",
  // unavailable "error" against "warning".
  for (const Tones& t :
       {Tones{"approval-forwarded", "forwarded", "primary"}, Tones{"approval-unavailable", "error", "warning"},
        Tones{"resolved-allow-rule", "success", "success"}, Tones{"running", "running", "running"},
        Tones{"denied", "error", "error"}, Tones{"approval-expired", "error", "error"}}) {
    EXPECT_EQ(execApprovalStatusTone(QString::fromLatin1(t.status)), QString::fromLatin1(t.inApproval)) << t.status;
    EXPECT_EQ(execStatusCardTone(QString::fromLatin1(t.status)), QString::fromLatin1(t.alone)) << t.status;
  }
  EXPECT_EQ(execDecisionLabel(QStringLiteral("allow-rule")), i18n("chat_message_card_exec_status_resolved_allow_rule"));
  // The numbered form has no plain decision label; its text comes from the button functions below.
  EXPECT_TRUE(execDecisionLabel(QStringLiteral("allow-rule:2")).isEmpty());
  // The number is parsed, so "007" becomes 7 in the label and in the key.
  EXPECT_EQ(execDecisionButtonLabel(QStringLiteral("allow-rule:007")),
            i18n("chat_message_card_exec_approval_allow_rule").arg(7));
  EXPECT_EQ(execDecisionButtonKey(QStringLiteral("allow-rule:007")),
            QStringLiteral("chat_message_card_exec_approval_allow_rule_7"));
  EXPECT_EQ(execDecisionButtonKey(QStringLiteral("allow-once")),
            QStringLiteral("chat_message_card_exec_approval_allow_once"));
  // Twenty digits do not fit into 64 bits. The result is no label, not a wrapped number.
  EXPECT_FALSE(execDecisionButtonLabel(QStringLiteral("allow-rule:99999999999999999999")).has_value());

  EXPECT_EQ(agentStatusTone(QStringLiteral("pending")), QStringLiteral("accent"));
  // A category or step that is not in the tables falls back to its own text, as "unzipping" does
  // below.
  EXPECT_EQ(agentStatusCategoryLabel(QStringLiteral("custom")), QStringLiteral("custom"));
  EXPECT_EQ(eggInstallStepLabel(QStringLiteral("unzipping")), QStringLiteral("unzipping"));
  EXPECT_EQ(eggInstallStepLabel(QStringLiteral("download_failed")),
            i18n("chat_message_card_egg_install_status_step_download_failed"));
  EXPECT_EQ(eggInstallTone(QStringLiteral("failed")), QStringLiteral("error"));
  EXPECT_EQ(interactionToneName(outcomeToneOf(QStringLiteral(" warning "))), QStringLiteral("warning"));
  // An unknown tone becomes "accent"; the line above shows that spaces around a known one do not
  // matter.
  EXPECT_EQ(interactionToneName(outcomeToneOf(QStringLiteral("odd"))), QStringLiteral("accent"));
}

TEST(CardViewRulesTest, TextRulesOfThinkingToolsProgressAndCountdowns) {
  // The first line with visible text is taken and trimmed; blank lines before it are skipped.
  EXPECT_EQ(thinkingPreviewLine(QStringLiteral("\n  \n  first line \nsecond")), QStringLiteral("first line"));
  EXPECT_TRUE(thinkingPreviewLine(QStringLiteral(" \n ")).isEmpty());
  EXPECT_TRUE(isMonospaceToolDetail(QStringLiteral("  ```\ncode")));
  // A line break is enough, without a code fence.
  EXPECT_TRUE(isMonospaceToolDetail(QStringLiteral("two\nlines")));
  EXPECT_FALSE(isMonospaceToolDetail(QStringLiteral("one line")));
  // Values are limited to 0 to 100, so 150 shows as 100 and -5 as 0. A missing percentage stays
  // missing and does not become 0.
  for (const auto& [percent, shown] : std::initializer_list<std::pair<std::optional<qint64>, std::optional<qint64>>>{
           {150, 100}, {-5, 0}, {40, 40}, {std::nullopt, std::nullopt}}) {
    EXPECT_EQ(progressShownPercent(ProgressCard{QStringLiteral("Build"), percent}), shown);
  }
  // Hours appear only when there are any, and without a leading zero: 3725 = 1 * 3600 + 2 * 60 + 5
  // gives "1:02:05".
  EXPECT_EQ(formatCountdown(65), QStringLiteral("01:05"));
  EXPECT_EQ(formatCountdown(3725), QStringLiteral("1:02:05"));
  EXPECT_EQ(formatCountdown(0), QStringLiteral("00:00"));
  // A pairing card without a command shows the default one as it stands.
  const auto pairing = readCardRecord(ChatMessageCardType::agentPairing, Json{{"pairing_code", "P-1"}});
  // ASSERT, because the record is dereferenced on the next line.
  ASSERT_TRUE(pairing);
  ChatMessageCard card{ChatMessageCardType::agentPairing, Json{{"pairing_code", "P-1"}}, *pairing};
  EXPECT_EQ(staticCardView(card).value(QStringLiteral("command")).toString(),
            QStringLiteral("/nolu access pair <code>"));
  const auto call = readCardRecord(ChatMessageCardType::callOwner, Json{{"agent_name", "Ada"}});
  // The raw data is left empty on purpose: the name must come from the parsed record.
  EXPECT_EQ(staticCardView(ChatMessageCard{ChatMessageCardType::callOwner, Json::object(), *call})
                .value(QStringLiteral("text"))
                .toString(),
            i18n("chat_message_card_call_owner_asks_named").arg(QStringLiteral("Ada")));
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

TEST(AuditIdCopyTest, TheWholeIdIsCopiedAndTheSnackBarShowsOnlyWhileTheViewIsThere) {
  test::ScopedAppTexts texts;
  EXPECT_EQ(auditIdTextOf(Json{{"audit_id", "  au-123456789  "}}), QStringLiteral("au-123456789"));
  // A number is accepted and turned into text.
  EXPECT_EQ(auditIdTextOf(Json{{"audit_id", 42}}), QStringLiteral("42"));
  // The text "null" counts as no id, the same as a real null, blanks or an absent key.
  for (const Json& none : {Json{{"audit_id", ""}}, Json{{"audit_id", "  "}}, Json{{"audit_id", "null"}},
                           Json{{"audit_id", nullptr}}, Json::object()}) {
    EXPECT_FALSE(auditIdTextOf(none).has_value()) << none.dump();
  }
  test::FakeClipboard clipboard;
  bool mounted = true;
  QStringList shown;
  // The view's presence is asked through a function when it matters, not stored, so changing
  // mounted below takes effect with the same deps.
  AuditIdCopyDeps deps{clipboard, [&] { return mounted; },
                       [&](const QString& text, int ms) { shown << QStringLiteral("%1 %2").arg(text).arg(ms); }};
  QCoro::waitFor(copyAuditId(deps, QStringLiteral("au-123456789-abcdef")));
  EXPECT_EQ(clipboard.text(), QStringLiteral("au-123456789-abcdef"));
  EXPECT_EQ(shown, QStringList{i18n("chat_audit_id_copied") + QStringLiteral(" 4000")});
  mounted = false;
  // The copy itself does not depend on the view; only the message does.
  QCoro::waitFor(copyAuditId(deps, QStringLiteral("au-2")));
  EXPECT_EQ(clipboard.text(), QStringLiteral("au-2"));
  EXPECT_EQ(shown.size(), 1) << "a closed view shows nothing";
}

TEST(AuditIdCopyTest, TheTopUpDialogIsBuiltOverTheOneRegisteredGatewayService) {
  // Small local types suffice, since the builder is a template that needs only a dialog
  // constructible from the pointer the lookup returns.
  struct Api {};
  struct Dialog {
    explicit Dialog(Api* a) : api(a) {}
    Api* api;
  };
  std::unique_ptr<Api> registered;
  int made = 0;
  // Creates the service on the first call and returns the same pointer afterwards; made counts the
  // creations. The service is owned here, and the dialogs only borrow it.
  const auto findOrPut = [&] {
    if (!registered) {
      registered = std::make_unique<Api>();
      ++made;
    }
    return registered.get();
  };
  const Dialog first = topUpDialogBuilder<Dialog>(findOrPut);
  const Dialog again = topUpDialogBuilder<Dialog>(findOrPut);
  // Equal pointers together with one creation show that both dialogs went through the lookup.
  EXPECT_EQ(first.api, again.api);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace nolu
