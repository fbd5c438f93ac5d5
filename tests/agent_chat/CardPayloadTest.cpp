// The payload rules of each card kind: what reads leniently, what refuses
// the whole card, and the defaults a record fills in.
#include "agent_chat/cards/ChatCard.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <functional>

namespace nolu::test {
namespace {

using T = ChatMessageCardType;

// One row of the table: a payload for a kind, with either a refusal or a card as the expected
// outcome. A row that is not refused and has no check only asks that the payload is accepted and
// gives a card of that kind.
struct PayloadCase {
  const char* name;
  T kind;
  // A plain pointer that owns nothing, so the text behind it must live as long as the table is in
  // use.
  const char* json;
  // None: the payload makes no card. Else a check of the record.
  std::function<void(const ChatMessageCard&)> check;
  // This flag alone decides whether a card is expected. An empty check does not mean a refusal:
  // the "install" row has none and must still be accepted.
  bool refused = false;
};

// Sets the flag and leaves the check empty, so that a refused row cannot carry a check that would
// never run.
PayloadCase refused(const char* name, T kind, const char* json) { return {name, kind, json, {}, true}; }

// Turns a check of one record type into the common signature that the table stores. Rows have to
// name R themselves, because it cannot be deduced from a lambda passed as a std::function.
template <typename R>
std::function<void(const ChatMessageCard&)> expect(std::function<void(const R&)> check) {
  // The check is captured by value, since the returned function is called long after this call has
  // ended.
  return [check](const ChatMessageCard& card) {
    const R* record = card.as<R>();
    // The card must hold a record of type R before it is dereferenced. A failure leaves only this
    // lambda, so the loop goes on with the next row.
    ASSERT_TRUE(record);
    check(*record);
  };
}

// Members without the surrounding braces, to be completed by approvalWith. The blanks around "ls"
// are there for the trimming check.
const char* kApprovalIds = R"("approval_id":"a1","approval_slug":"s","command":" ls ","host":"h")";

// A comma is always put in front of rest, so rest must hold at least one member or the JSON is
// broken.
std::string approvalWith(const char* rest) { return std::string("{") + kApprovalIds + "," + rest + "}"; }

// The payloads go straight to buildCardPayload and not through a link, so the splitting of
// comma-separated decisions that belongs to the plain link form does not happen here.
TEST(CardPayloadTest, EachKindReadsLenientlyAndRefusesWhatBreaksItsRules) {
  // Of the eight decisions, " allow " repeats "allow" once trimmed, "Allow" has the wrong case,
  // "allow-rule:" lacks its number, and null and 3 are no decisions; "allow", "deny" and
  // "allow-rule:12" remain. Among the commands, "allow" has an empty value, "nope" is no decision,
  // and " deny" is trimmed and replaces the earlier "deny".
  const std::string approvalDecisions = approvalWith(
      R"("allowed_decisions":["allow"," allow ","deny","Allow","allow-rule:","allow-rule:12",null,3],)"
      R"("decision_commands":{"deny":" /deny now ","allow":"","nope":"x","allow-rule:7":"r"," deny":"d2"},)"
      R"("expires_in_seconds":30.9,"expires_at_ms":" 45 ")");
  // Optional fields of the wrong shape, here a list of commands and an unreadable number, are left
  // unset and do not cost the whole card.
  const std::string approvalListCommands =
      approvalWith(R"("allowed_decisions":["deny"],"decision_commands":["deny"],"expires_in_seconds":"soon")");
  // Invalid decisions are dropped one by one, and it is the empty list left at the end that
  // refuses the card.
  const std::string approvalOnlyInvalid = approvalWith(R"("allowed_decisions":["Allow","x"])");
  const std::string approvalText = approvalWith(R"("allowed_decisions":"allow")");
  // Some rows point into the strings built above through c_str(). Those strings are named locals
  // because a temporary would be gone before the loop reads the row.
  const PayloadCase cases[] = {
      // user_profile
      {"profile without peer type is a person", T::userProfile, R"({"user_id":"u1","nickname":" Ann "})",
       expect<UserProfileCard>([](const UserProfileCard& c) {
         // Only an absent peer type falls back to 1. The refused rows below show that a null, a 3
         // or an "x" costs the whole card.
         EXPECT_EQ(c.peer_type, 1);
         EXPECT_EQ(c.nickname, QStringLiteral("Ann"));
       })},
      {"profile peer type as text", T::userProfile, R"({"user_id":"u1","nickname":"A","peer_type":"2"})",
       expect<UserProfileCard>([](const UserProfileCard& c) { EXPECT_EQ(c.peer_type, 2); })},
      refused("profile peer type 3", T::userProfile, R"({"user_id":"u1","nickname":"A","peer_type":3})"),
      refused("profile peer type x", T::userProfile, R"({"user_id":"u1","nickname":"A","peer_type":"x"})"),
      refused("profile peer type null", T::userProfile, R"({"user_id":"u1","nickname":"A","peer_type":null})"),
      refused("profile without nickname", T::userProfile, R"({"user_id":"u1"})"),
      // conversation
      {"conversation", T::conversation, R"({"session_id":"s1","session_type":" group ","title":"T","peer_id":7})",
       expect<ConversationCard>([](const ConversationCard& c) { EXPECT_EQ(c.peer_id, QStringLiteral("7")); })},
      refused("conversation type in capitals", T::conversation,
              R"({"session_id":"s1","session_type":"Group","title":"T"})"),
      refused("conversation without title", T::conversation, R"({"session_id":"s1","session_type":"group"})"),
      // exec_approval
      {"approval decisions checked, trimmed, without repeats", T::execApproval, approvalDecisions.c_str(),
       expect<ExecApprovalCard>([](const ExecApprovalCard& c) {
         EXPECT_EQ(c.allowed_decisions, QStringList({"allow", "deny", "allow-rule:12"}));
         // The command for "allow-rule:7" is kept although that decision is not among the allowed
         // ones: keys are checked for their form, not against the list.
         EXPECT_EQ(c.decision_commands, (CardTextPairs{{"deny", "d2"}, {"allow-rule:7", "r"}}));
         EXPECT_EQ(c.command, QStringLiteral("ls"));
         // The fraction of 30.9 is cut off, not rounded.
         EXPECT_EQ(c.expires_in_seconds, 30);
         EXPECT_EQ(c.expires_at_ms, 45);
       })},
      {"approval decision commands as a list are ignored", T::execApproval, approvalListCommands.c_str(),
       expect<ExecApprovalCard>([](const ExecApprovalCard& c) {
         EXPECT_TRUE(c.decision_commands.isEmpty());
         EXPECT_FALSE(c.expires_in_seconds.has_value());
       })},
      refused("approval with only invalid decisions", T::execApproval, approvalOnlyInvalid.c_str()),
      refused("approval decisions as text in the JSON form", T::execApproval, approvalText.c_str()),
      refused("approval without host", T::execApproval,
              R"({"approval_id":"a","approval_slug":"s","command":"c","allowed_decisions":["deny"]})"),
      // exec_status
      {"status", T::execStatus, R"({"status":"resolved-allow-rule","summary":"ok","exit_label":0})",
       expect<ExecStatusCard>([](const ExecStatusCard& c) { EXPECT_EQ(c.exit_label, QStringLiteral("0")); })},
      refused("status in capitals", T::execStatus, R"({"status":"Running","summary":"x"})"),
      refused("status pending", T::execStatus, R"({"status":"pending","summary":"x"})"),
      refused("status without summary", T::execStatus, R"({"status":"running"})"),
      // tool runs
      refused("tool without summary", T::toolExecution, R"({"detail_text":"x"})"),
      {"group keeps valid children in order", T::toolExecutionGroup,
       R"({"children":[{"summary_text":"a"},"x",{"detail_text":"no summary"},{"summary_text":"b"}]})",
       expect<ToolExecutionGroupCard>([](const ToolExecutionGroupCard& c) {
         // The plain text "x" and the child without a summary are skipped, which leaves a and b.
         // The latest child is the last one in this order, not the one with the newest time.
         ASSERT_EQ(c.children.size(), 2);
         EXPECT_EQ(c.latest().summary_text, QStringLiteral("b"));
       })},
      refused("group of refused children", T::toolExecutionGroup, R"({"children":[{"detail_text":"x"}]})"),
      refused("empty group", T::toolExecutionGroup, R"({"children":[]})"),
      // egg_install_status
      {"install", T::eggInstallStatus, R"({"install_id":"i","status":"success","summary":"done"})", {}},
      refused("install succeeded", T::eggInstallStatus, R"({"install_id":"i","status":"succeeded","summary":"d"})"),
      // agent_status
      {"agent status", T::agentStatus, R"({"category":"session","status":"ok","summary":"s","card_instance_id":"c"})",
       expect<AgentStatusCard>([](const AgentStatusCard& c) { EXPECT_EQ(c.card_instance_id, QStringLiteral("c")); })},
      refused("agent status without status", T::agentStatus, R"({"category":"q","summary":"s"})"),
      // agent_question
      {"web-page question drops its questions", T::agentQuestion,
       R"({"request_id":"r","mode":"URL","url":"https://x","questions":[{"header":"h","prompt":"p"}]})",
       expect<AgentQuestionCard>([](const AgentQuestionCard& c) {
         // The mode is matched without regard to case, so "URL" counts. Its questions are thrown
         // away even when valid, yet the next row shows that the questions key itself must be
         // present.
         EXPECT_TRUE(c.isUrlMode());
         EXPECT_TRUE(c.questions.isEmpty());
       })},
      refused("web-page question without the questions key", T::agentQuestion,
              R"({"request_id":"r","mode":"url","url":"https://x"})"),
      refused("web-page question without url", T::agentQuestion, R"({"request_id":"r","mode":"url","questions":[]})"),
      {"question items: skipped ones use no number, options and flags read strictly", T::agentQuestion,
       R"({"request_id":"r","mode":"","expires_at":"x","questions":[{"header":"a","prompt":"p"},)"
       R"({"header":"","prompt":"skipped"},{"header":"b","prompt":"p","index":"7"},)"
       R"({"header":"c","prompt":"p","options":["a"," ",3],"multi_select":"true"},5]})",
       expect<AgentQuestionCard>([](const AgentQuestionCard& c) {
         EXPECT_FALSE(c.isUrlMode()) << "any other mode is a form";
         // An unreadable expires_at becomes 0, unlike the approval's expires_in_seconds, which is
         // left without a value.
         EXPECT_EQ(c.expires_at, 0);
         ASSERT_EQ(c.questions.size(), 3);
         // An item without an index is numbered by its place among the items kept. The one with
         // the empty header uses no number, b brings its own 7, and c is the third kept item, so
         // it gets 3 and not 8.
         EXPECT_EQ(c.questions[0].index, 1);
         EXPECT_EQ(c.questions[1].index, 7);
         EXPECT_EQ(c.questions[2].index, 3);
         // The blank option is dropped and the number 3 becomes text.
         EXPECT_EQ(c.questions[2].options, QStringList({"a", "3"}));
         // The flag must be a real JSON true; the text "true" does not set it.
         EXPECT_FALSE(c.questions[2].multi_select);
       })},
      {"question mode null is a form", T::agentQuestion,
       R"({"request_id":"r","mode":null,"questions":[{"header":"h","prompt":"p","multi_select":true}]})",
       expect<AgentQuestionCard>([](const AgentQuestionCard& c) {
         EXPECT_EQ(c.mode, QStringLiteral("form"));
         EXPECT_TRUE(c.questions[0].multi_select);
       })},
      refused("form question with no item left", T::agentQuestion,
              R"({"request_id":"r","questions":[{"header":"h","prompt":" "}]})"),
      // agent_pairing
      {"pairing hint defaults to the command", T::agentPairing, R"({"pairing_code":"P1"})",
       expect<AgentPairingCard>(
           [](const AgentPairingCard& c) { EXPECT_EQ(c.command_hint, QStringLiteral("/nolu access pair <code>")); })},
      refused("pairing without code", T::agentPairing, R"({"instruction_text":"x"})"),
      // agent_open_session
      {"open session with a starting folder", T::agentOpenSession, R"({"initial_cwd":"/w"})", {}},
      refused("open session with only its instance id", T::agentOpenSession, R"({"card_instance_id":"c"})"),
      // call_owner: never refused
      {"call with decimal text", T::callOwner, R"({"ts":" 1700 "})",
       expect<CallOwnerCard>([](const CallOwnerCard& c) { EXPECT_EQ(c.ts, 1700); })},
      {"call with a fraction", T::callOwner, R"({"ts":17.5})",
       expect<CallOwnerCard>([](const CallOwnerCard& c) { EXPECT_EQ(c.ts, 0); })},
      {"empty call", T::callOwner, R"({})", {}},
      // thinking, progress
      refused("thinking without content", T::thinking, R"({"content":"  "})"),
      {"progress keeps an out-of-range percent", T::progress, R"({"label":"L","percent":150})",
       expect<ProgressCard>([](const ProgressCard& c) { EXPECT_EQ(c.percent, 150); })},
      {"progress percent as text abc", T::progress, R"({"label":"L","percent":"abc"})",
       expect<ProgressCard>([](const ProgressCard& c) { EXPECT_FALSE(c.percent.has_value()); })},
      refused("progress without label", T::progress, R"({"percent":5})"),
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card = buildCardPayload(c.kind, Json::parse(c.json));
    ASSERT_EQ(card.has_value(), !c.refused);
    if (!card) continue;
    EXPECT_EQ(card->type, c.kind);
    // Rows without a check hold an empty function, and calling one would throw.
    if (c.check) c.check(*card);
  }
  // An empty map is accepted for this kind, as the "empty call" row shows, so the refusal can only
  // come from the payload being a list.
  EXPECT_FALSE(buildCardPayload(T::callOwner, Json::array())) << "a payload is a map";
}

TEST(CardPayloadTest, SharedReadersFollowTheirTables) {
  // Fractions are cut towards zero, so -30.9 gives -30 and not -31. Text may have blanks around it
  // or be hexadecimal, as "0x1F" for 31. A number too large for 64 bits gives no value and is not
  // clamped. The ts of a call is stricter than this: 17.5 gives 0 in the table above, not 17.
  const std::pair<Json, std::optional<qint64>> ints[] = {
      {7, 7},       {-30.9, -30},  {" 45 ", 45}, {"0x1F", 31},        {"-12", -12},
      {"soon", {}}, {nullptr, {}}, {true, {}},   {Json::array(), {}}, {"99999999999999999999", {}},
  };
  for (const auto& [value, expected] : ints) EXPECT_EQ(readCardInt(value), expected) << value.dump();

  // The match is exact, without trimming or change of case. " deny" fails here, yet passes inside
  // an approval payload, because the card reader trims each entry before it asks.
  const std::pair<const char*, bool> decisions[] = {
      {"allow", true},
      {"allow-once", true},
      {"allow-always", true},
      {"deny", true},
      {"allow-rule:0", true},
      {"allow-rule:", false},
      {"Allow", false},
      {" deny", false},
      {"allow-rule:1a", false},
      // Digits of other scripts are not decimal digits here.
      {"allow-rule:\xd9\xa3", false},
  };
  for (const auto& [text, ok] : decisions) EXPECT_EQ(isValidApprovalDecision(QString::fromUtf8(text)), ok) << text;

  EXPECT_TRUE(isKnownExecStatus(QStringLiteral("denied")));
  EXPECT_TRUE(isApprovalOutcomeStatus(QStringLiteral("approval-forwarded")));
  EXPECT_FALSE(isApprovalOutcomeStatus(QStringLiteral("finished")));
  EXPECT_TRUE(isKnownEggInstallStatus(QStringLiteral("failed")));
  // The word for a finished install is "success", as the accepted "install" row shows; the similar
  // "succeeded" is refused there too.
  EXPECT_FALSE(isKnownEggInstallStatus(QStringLiteral("succeeded")));
}

}  // namespace
}  // namespace nolu::test
