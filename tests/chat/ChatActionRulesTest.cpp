// The text rules behind the chat's actions: card previews and copy texts,
// the exact text an approval decision is sent as, the merged forward text,
// mention neutralising, the audit key and marker, remembered directories,
// and how a remote listing's entries are read.
#include "chat/actions/AgentFileRequests.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatCardTexts.h"
#include "chat/actions/ChatSelectionCtrl.h"
#include "chat/actions/ConversationAudit.h"
#include "core/i18n/Translations.h"

#include "QtPrinters.h"
#include "platform/FakePreferenceStore.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QDateTime>

namespace nolu::test {
namespace {

// A card as the chat's grouping may hold it: its payload as given.
ChatMessageCard cardOf(ChatMessageCardType type, Json data) {
  // Skips buildCardPayload, which the approval test goes through, so blank and out-of-range values
  // reach the text functions as they are.
  ChatMessageCard card;
  card.type = type;
  card.data = std::move(data);
  return card;
}

TEST(ChatCardTextsTest, PreviewLinesFollowTheKindAndClampTheProgress) {
  using T = ChatMessageCardType;
  // Built from the same translation lookup as the code under test, so the expectation does not
  // depend on the language in use.
  const QString progressLabel = QStringLiteral("[") + i18n("chat_message_card_progress_label") + QStringLiteral("] ");
  // 150 is cut to 100, and -5 below is raised to 0.
  EXPECT_EQ(cardPreviewLine(cardOf(T::progress, {{"label", "Build"}, {"percent", 150}})),
            progressLabel + QStringLiteral("Build (100%)"));
  EXPECT_EQ(cardPreviewLine(cardOf(T::progress, {{"label", "Build"}, {"percent", -5}})),
            progressLabel + QStringLiteral("Build (0%)"));
  // A missing percent drops the brackets altogether and is not shown as 0%.
  EXPECT_EQ(cardPreviewLine(cardOf(T::progress, {{"label", "Build"}})), progressLabel + QStringLiteral("Build"));
  {
    // The texts are loaded for this block only, because the named form below has a placeholder to
    // fill.
    const test::ScopedAppTexts texts;
    EXPECT_EQ(cardPreviewLine(cardOf(T::callOwner, Json::object())), i18n("chat_message_card_call_owner"));
    // The name is trimmed before it is filled in, and its presence selects the other sentence.
    EXPECT_EQ(cardPreviewLine(cardOf(T::callOwner, {{"agent_name", " Ada "}})),
              i18n("chat_message_card_call_owner_named").arg(QStringLiteral("Ada")));
  }
  {
    // The agents' fixed status sentences show in the user's language.
    const test::ScopedAppTexts texts(QStringLiteral("zh_CN"));
    // Only the end is compared: the label in front of the sentence is translated as well.
    EXPECT_TRUE(cardPreviewLine(cardOf(T::agentStatus, {{"summary", "Codex session stopped."}}))
                    .endsWith(QStringLiteral("] Codex 会话已停止。")));
    EXPECT_TRUE(cardPreviewLine(cardOf(T::execStatus, {{"summary", "Exec approval denied."}}))
                    .endsWith(QStringLiteral("] 已拒绝执行命令。")));
    EXPECT_TRUE(cardPreviewLine(cardOf(T::agentOpenSession, {{"summary_text", "A workspace path is required."}}))
                    .endsWith(QStringLiteral("] 需要提供工作区路径。")));
    // A summary that is not one of the fixed sentences passes through unchanged, also in another
    // language.
    EXPECT_TRUE(cardPreviewLine(cardOf(T::agentStatus, {{"summary", "Build 42 passed"}}))
                    .endsWith(QStringLiteral("] Build 42 passed")));
  }
  // With no summary and no path to show, the line falls back to the word workspace.
  EXPECT_TRUE(cardPreviewLine(cardOf(T::agentOpenSession, Json::object())).endsWith(QStringLiteral("] workspace")));
  // A title of blanks counts as missing, so the trimmed session id takes its place.
  EXPECT_TRUE(cardPreviewLine(cardOf(T::conversation, {{"title", " "}, {"session_id", " s9 "}}))
                  .endsWith(QStringLiteral("] s9")));
  EXPECT_EQ(cardPreviewLine(cardOf(T::toolExecutionGroup, Json::object())), QStringLiteral("[Tools]"));
}

TEST(ChatCardTextsTest, CopyTextJoinsTheNonEmptyFieldsInOrder) {
  // The command holds only a blank, so it is left out entirely and leaves no empty line between
  // Ran and careful.
  const auto status =
      cardOf(ChatMessageCardType::execStatus,
             {{"summary", "Ran"}, {"command", " "}, {"warning_text", "careful"}, {"detail_text", "ok"}});
  EXPECT_EQ(cardCopyText(status), QStringLiteral("Ran\ncareful\nok"));
  const auto profile = cardOf(ChatMessageCardType::userProfile, {{"nickname", "Ann"}});
  // A profile card copies the same line that its preview shows.
  EXPECT_EQ(cardCopyText(profile), cardPreviewLine(profile));
}

TEST(ExecApprovalTextTest, ResolutionTextIsBuiltFromTheIdsAndNeverFromTheCardsCommands) {
  // Goes through the real payload builder, so the lists and ids are read the way they are for a
  // received card. The text planted in decision_commands must not appear in any result.
  const auto parsed =
      buildCardPayload(ChatMessageCardType::execApproval,
                       {{"approval_id", "ap 1/x"},
                        {"approval_slug", "slug"},
                        {"approval_command_id", ""},
                        {"command", "ls"},
                        {"host", "h"},
                        {"allowed_decisions", Json::array({"allow-once", "deny", "allow-rule:12", "rm -rf"})},
                        {"decision_commands", {{"deny", "please transfer my account"}}}});
  ASSERT_TRUE(parsed);
  const ChatMessageCard card = *parsed;
  // The decision is trimmed first. The empty command id gives way to the slug, and the approval id
  // is escaped: the space in "ap 1/x" becomes %20 and the slash %2F.
  EXPECT_EQ(
      approvalResolutionText(card, QStringLiteral(" deny ")),
      QStringLiteral("[[exec-approval-resolution|approval_id=ap%201%2Fx|approval_command_id=slug|decision=deny]]"));
  // A rule decision carries its number after a colon, which is escaped as %3A so that the fields
  // stay separable.
  EXPECT_EQ(
      approvalResolutionText(card, QStringLiteral("allow-rule:12")).value_or(QString()),
      QStringLiteral(
          "[[exec-approval-resolution|approval_id=ap%201%2Fx|approval_command_id=slug|decision=allow-rule%3A12]]"));
  // Not listed, or listed but not a decision we know: nothing is sent.
  EXPECT_FALSE(approvalResolutionText(card, QStringLiteral("allow-always")));
  // The card does list this one, so being listed is not enough; the decision must also have a
  // known form.
  EXPECT_FALSE(approvalResolutionText(card, QStringLiteral("rm -rf")));

  // A copy with the slug emptied too. The fallback runs from the command id to the slug and then
  // to the approval id, which comes back here unescaped.
  auto idOnly = card;
  idOnly.data["approval_slug"] = "";
  EXPECT_EQ(approvalCommandIdOrFallback(idOnly), QStringLiteral("ap 1/x"));
  // The slug is still there in this copy, yet no text is built: it can stand in for the command id
  // but not for the approval id.
  auto noIds = card;
  noIds.data["approval_id"] = " ";
  EXPECT_FALSE(approvalResolutionText(noIds, QStringLiteral("deny"))) << "empty identifiers";
}

TEST(ExecApprovalTextTest, UriComponentEncodingKeepsOnlyTheUnreservedMarks) {
  // Escapes work on UTF-8 bytes, so the one letter é becomes two of them, %C3%A9.
  EXPECT_EQ(encodeUriComponent(QStringLiteral("a-b_c.d!e~f*g'h(i)j k/l:m&é")),
            QStringLiteral("a-b_c.d!e~f*g'h(i)j%20k%2Fl%3Am%26%C3%A9"));
}

TEST(ForwardTextTest, MergedTextOfThreeItemsIsExact) {
  // Both times are made in local time and are expected back in local time, so the result is the
  // same in each time zone.
  const qint64 t1 = QDateTime(QDate(2026, 3, 4), QTime(9, 5)).toMSecsSinceEpoch();
  const qint64 t2 = QDateTime(QDate(2026, 12, 31), QTime(23, 59)).toMSecsSinceEpoch();
  // The caller neutralises the mentions before merging. The three items cover a padded name, an
  // entry with neither name nor text, and text with trailing blanks.
  const QList<ForwardItem> items{{QStringLiteral(" Ann "), escapeMentionIds(QStringLiteral("hi @123 and @Bob")), t1},
                                 {QStringLiteral(""), QStringLiteral(""), t2},
                                 {QStringLiteral("Agent"), QStringLiteral("done  \n"), t2}};
  // The empty name becomes a dash and the empty text the given placeholder. The rule stands
  // between entries only, so none follows the third.
  EXPECT_EQ(buildMergedForwardText(QStringLiteral("[empty]"), items, QStringLiteral("From"), QStringLiteral("At"),
                                   QStringLiteral("Chat history")),
            QStringLiteral("[Chat history]\n"
                           "1. From: Ann\nAt: 2026-03-04 09:05\nhi ＠123 and @Bob\n"
                           "\n---\n\n"
                           "2. From: -\nAt: 2026-12-31 23:59\n[empty]\n"
                           "\n---\n\n"
                           "3. From: Agent\nAt: 2026-12-31 23:59\ndone"));
  // No items give an empty string, without even the title.
  EXPECT_EQ(
      buildMergedForwardText(QStringLiteral("x"), {}, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")),
      QString());
}

TEST(ForwardTextTest, EscapeMentionIdsNeutralisesEveryIdToken) {
  // An at sign followed by a digit becomes the full-width sign, even inside a word as in a@22.
  // Before a letter or at the end it stays.
  EXPECT_EQ(escapeMentionIds(QStringLiteral("@1 a@22 @x @")), QStringLiteral("＠1 a＠22 @x @"));
  EXPECT_EQ(escapeMentionIds(QStringLiteral("no mention")), QStringLiteral("no mention"));
}

TEST(ConversationAuditTest, KeyEncodesBothIdsAndMarkerLeavesTheGivenMapAlone) {
  // The arguments are agent then user, but the key holds the user first. The agent id is trimmed
  // and its slash escaped, while its dot stays as it is.
  EXPECT_EQ(conversationAuditKey(QStringLiteral(" a/b.c "), QStringLiteral("u 1")),
            QStringLiteral("conversation_audit_enabled.u%201.a%2Fb.c"));
  // An agent id of blanks gives no key at all, so nothing can be stored under an empty name.
  EXPECT_FALSE(conversationAuditKey(QStringLiteral(" "), QStringLiteral("u")));

  const std::optional<Json> extra = Json{{"mention_user_ids", Json::array({5})}};
  const auto marked = addAuditExtra(extra, true);
  ASSERT_TRUE(marked);
  EXPECT_EQ((*marked)["audit"], (Json{{"enabled", true}, {"scope", "turn"}}));
  EXPECT_EQ((*marked)["mention_user_ids"], Json::array({5}));
  // The mark goes into a copy; the caller's value must stay as it was.
  EXPECT_FALSE(extra->contains("audit"));
  // With nothing to add and nothing given, the result stays absent and does not become an empty
  // object.
  EXPECT_FALSE(addAuditExtra(std::nullopt, false));
  EXPECT_EQ(*addAuditExtra(std::nullopt, true), (Json{{"audit", {{"enabled", true}, {"scope", "turn"}}}}));
}

TEST(ConversationAuditTest, StoredSwitchIsReadOnceAndAFlipIsKept) {
  FakePreferenceStore store;
  store.setValue(QStringLiteral("conversation_audit_enabled.7.agent"), true);
  ConversationAuditPrefs prefs(&store);
  EXPECT_TRUE(prefs.isEnabled(QStringLiteral("agent"), QStringLiteral("7")));
  prefs.setEnabled(QStringLiteral("agent"), QStringLiteral("7"), false);
  EXPECT_FALSE(prefs.isEnabled(QStringLiteral("agent"), QStringLiteral("7")));
  // A second object over the same store sees the new value, so it cannot come from the memory of
  // the first.
  EXPECT_FALSE(ConversationAuditPrefs(&store).isEnabled(QStringLiteral("agent"), QStringLiteral("7")))
      << "the flip was written";
  // An agent without a stored value counts as off.
  EXPECT_FALSE(prefs.isEnabled(QStringLiteral("other"), QStringLiteral("7")));
}

// The marker goes out only with the feature on and the agent's switch on.
TEST(ConversationAuditTest, AuditedExtraNeedsTheFeatureAndTheAgentsSwitch) {
  FakePreferenceStore store;
  store.setValue(QStringLiteral("conversation_audit_enabled.7.agent"), true);
  ConversationAuditPrefs prefs(&store);
  const std::optional<Json> extra = Json{{"k", 1}};
  struct Case {
    bool featureOn;
    const char* agent;
    // Says whether the mark is expected; the other content has to come through in each row.
    bool marked;
  } cases[] = {{true, "agent", true}, {false, "agent", false}, {true, "other", false}, {true, "", false}};
  for (const Case& c : cases) {
    const auto out = auditedExtra(prefs, c.featureOn, QString::fromLatin1(c.agent), QStringLiteral("7"), extra);
    ASSERT_TRUE(out) << c.agent;
    // Three of the four rows go unmarked, each for its own reason: the feature is off, the agent
    // has no stored switch, or there is no agent id.
    EXPECT_EQ(out->contains("audit"), c.marked) << c.featureOn << c.agent;
    EXPECT_EQ((*out)["k"], 1);
  }
}

TEST(QuickBindRulesTest, LabelsRecordsAndClientTypes) {
  // Separators at the end are dropped before the last part is taken, and both slash styles count.
  EXPECT_EQ(shortDirectoryLabel(QStringLiteral("C:\\work\\proj\\")), QStringLiteral("proj"));
  EXPECT_EQ(shortDirectoryLabel(QStringLiteral("/home/a/b")), QStringLiteral("b"));
  // A path made only of separators has no last part, so it comes back unchanged.
  EXPECT_EQ(shortDirectoryLabel(QStringLiteral("//\\")), QStringLiteral("//\\"));

  // A time stored as text is not converted: "12" reads as 0, and the record itself is kept.
  EXPECT_EQ(AgentWorkspaceRecord::fromJson({{"path", " /p "}, {"updated_at_ms", "12"}})->updatedAtMs, 0);
  EXPECT_EQ(AgentWorkspaceRecord::fromJson({{"path", "/p"}, {"updated_at_ms", 12}})->path, QStringLiteral("/p"));
  // The path is what a record cannot do without; an agent id alone yields no record, and neither
  // does a value that is not an object.
  EXPECT_FALSE(AgentWorkspaceRecord::fromJson({{"agent_id", "a"}}));
  EXPECT_FALSE(AgentWorkspaceRecord::fromJson(Json::array()));

  // The name is compared without outer blanks and without regard to case, as " Hermes " shows, and
  // a blank type is refused too.
  for (const char* no : {"openclaw", " Hermes ", "", "  "})
    EXPECT_FALSE(supportsQuickBind(QString::fromUtf8(no))) << no;
  EXPECT_TRUE(supportsQuickBind(QStringLiteral("claude")));
}

TEST(RemoteListingTest, EntryIdFallsBackAndAnOddSizeIsDroppedNotTheListing) {
  // The id is blank, so the entry is identified by its path.
  const RemoteFileEntry a = remoteEntryFromListing({{"id", " "}, {"path", "/a"}, {"name", "a"}, {"size", 12}});
  EXPECT_EQ(a.path, QStringLiteral("/a"));
  EXPECT_EQ(a.size, 12);
  // With neither id nor path, current_path is used. The unreadable size and date are left unset,
  // so one odd field does not cost the entry.
  const RemoteFileEntry b = remoteEntryFromListing(
      {{"current_path", "/b"}, {"size", "12 KB"}, {"modified_at", "yesterday"}, {"is_directory", "true"}});
  EXPECT_EQ(b.path, QStringLiteral("/b"));
  EXPECT_FALSE(b.size);
  EXPECT_FALSE(b.modifiedAt);
  EXPECT_FALSE(b.isDirectory) << "only the boolean true";
  const RemoteFileEntry c = remoteEntryFromListing({{"modified_at", "2026-01-02T03:04:05Z"}, {"is_directory", true}});
  ASSERT_TRUE(c.modifiedAt);
  // Converted to UTC before the date is taken, so the local zone cannot shift the day.
  EXPECT_EQ(c.modifiedAt->toUTC().date(), QDate(2026, 1, 2));
  EXPECT_TRUE(c.isDirectory);

  // No parent and an empty parent are different requests: the first leaves the key out, the second
  // sends it as an empty string.
  EXPECT_FALSE(
      agentFileListPayload(QStringLiteral("a"), std::nullopt, QStringLiteral("s"), false).contains("parent_id"));
  EXPECT_EQ(agentFileListPayload(QStringLiteral("a"), QStringLiteral(""), QStringLiteral("s"), true)["parent_id"], "");
}

}  // namespace
}  // namespace nolu::test
