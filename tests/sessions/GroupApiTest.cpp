// The group administration calls: what each sends, and how every shape of
// reply reads (a reply without a code is a refusal, not a success).
#include "core/i18n/Translations.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/group/GroupApi.h"
#include "support/CannedHttpClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>

namespace nolu {
namespace {

using test::CannedHttpClient;
using test::CannedReply;

// Replies are written as raw JSON text, which keeps the number 0 and the text "0" easy to tell
// apart in the tables below.
Json groupBody(const char* text) { return Json::parse(text); }

// Success takes status 200, a code of 0 (number or text) and a map as data. A nonzero code in the
// body is handed on as it is, and other replies get a code made on the client's side.
TEST(GroupApi, ACodeResultReadsEveryShapeOfReply) {
  struct Case {
    const char* name;
    CannedReply reply;
    qint64 code;
  };
  // For an error status the body's code counts only if it is not 0: 403 with 40031 stays 40031,
  // but 403 with code 0 becomes 4003. 404 without a body gives 4004. Status 0 stands for no reply
  // at all and ends as 50001.
  const Case cases[] = {
      {"code 0 with data", {200, groupBody(R"({"code":0,"data":{}})")}, 0},
      {"code as the text 0", {200, groupBody(R"({"code":"0","data":{"all_members_muted":true}})")}, 0},
      {"no code at all", {200, groupBody(R"({"data":{}})")}, 50001},
      {"code 0 without data", {200, groupBody(R"({"code":0})")}, 50001},
      {"code 0 with a list as data", {200, groupBody(R"({"code":0,"data":[]})")}, 50001},
      {"a business code", {200, groupBody(R"({"code":40031,"msg":"off"})")}, 40031},
      {"201 is no reply of this call", {201, groupBody(R"({"code":0,"data":{}})")}, 50001},
      {"a body that is no map", {200, Json("fine")}, 50001},
      {"403 with code 0", {403, groupBody(R"({"code":0})")}, 4003},
      {"403 with a business code", {403, groupBody(R"({"code":40031,"msg":"no"})")}, 40031},
      {"404 without a body", {404, Json()}, 4004},
      {"500 without a code", {500, groupBody(R"({"msg":"down"})")}, 50001},
      {"no reply", {0, Json()}, 50001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedHttpClient http;
    http.queue(c.reply);
    GroupApi api(http.client());
    EXPECT_EQ(QCoro::waitFor(api.setAllMuted(true, QStringLiteral(" s1 "))).code, c.code);
    // A refusal is not retried: each case sends exactly one request.
    ASSERT_EQ(http.sent().size(), 1);
    EXPECT_EQ(http.sent().first().path, QStringLiteral("/sessions/speaking/all_muted"));
    // The session id was passed as " s1 " and goes out trimmed. Comparing the dumped text checks
    // the order of the keys as well as their values.
    EXPECT_EQ(http.bodyOf(0).dump(), R"({"session_id":"s1","all_members_muted":true})");
  }
}

// These calls return the data or nothing, with no code to tell why. They are stricter than the
// code results above: the text "0" is a success there and a refusal here.
TEST(GroupApi, TheDataCallsNeedTheNumberZeroAndADataMap) {
  struct Case {
    const char* name;
    CannedReply reply;
    bool data;
  };
  const Case cases[] = {
      {"number 0", {200, groupBody(R"({"code":0,"data":{"removed_count":1}})")}, true},
      {"text 0", {200, groupBody(R"({"code":"0","data":{}})")}, false},
      {"no code", {200, groupBody(R"({"data":{}})")}, false},
      {"no data", {200, groupBody(R"({"code":0})")}, false},
      {"an error status", {403, groupBody(R"({"code":0,"data":{}})")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedHttpClient http;
    // The same reply answers all three calls below, so one row of the table covers each of them.
    http.answerAll(c.reply);
    GroupApi api(http.client());
    EXPECT_EQ(QCoro::waitFor(api.setMemberRole(QStringLiteral("u2"), 2, QStringLiteral("s1"))).has_value(), c.data);
    EXPECT_EQ(QCoro::waitFor(api.transferOwner(QStringLiteral("u2"), QStringLiteral("s1"))).has_value(), c.data);
    EXPECT_EQ(QCoro::waitFor(api.removeMembers({QStringLiteral("u2")}, {1}, QStringLiteral("s1"))).has_value(), c.data);
  }
}

// An id of spaces counts as missing, whether it names the session or the member. Calls with a code
// result answer 10003, and those that return data answer with nothing.
TEST(GroupApi, BlankIdsSendNothing) {
  CannedHttpClient http;
  GroupApi api(http.client());
  const QString blank = QStringLiteral("   ");
  EXPECT_EQ(QCoro::waitFor(api.setInviteSetting(true, blank)).code, 10003);
  EXPECT_EQ(QCoro::waitFor(api.setAllMuted(true, blank)).code, 10003);
  EXPECT_EQ(QCoro::waitFor(api.leaveGroup(blank)).code, 10003);
  EXPECT_EQ(QCoro::waitFor(api.setMemberSpeaking(true, std::nullopt, blank, 1, QStringLiteral("s"))).code, 10003);
  EXPECT_EQ(QCoro::waitFor(api.setAgentReceiveMode(3, QStringLiteral("a"), 2, blank)).code, 10003);
  EXPECT_FALSE(QCoro::waitFor(api.transferOwner(blank, QStringLiteral("s"))));
  EXPECT_FALSE(QCoro::waitFor(api.setMemberRole(QStringLiteral("u"), 2, blank)));
  // A member list holding only blank ids counts as empty, even though the session id is given.
  EXPECT_FALSE(QCoro::waitFor(api.removeMembers({blank}, {1}, QStringLiteral("s"))));
  const AddMembersResult add = QCoro::waitFor(api.addMembers({blank}, {1}, QStringLiteral("s")));
  EXPECT_EQ(add.code, 10003);
  EXPECT_EQ(add.message, i18n("session_error_session_id_required"));
  // This client takes a function that returns the HTTP client, not the client itself. The lambda
  // refers to `http`, which therefore has to outlive `actions`.
  SessionActionsClient actions([&http] { return http.client(); });
  EXPECT_EQ(QCoro::waitFor(actions.setMyGroupNickname(blank, QStringLiteral("n"))).code, 10003);
  // Checked once at the end, this covers every call above: each was refused before a request was
  // made.
  EXPECT_TRUE(http.sent().isEmpty());
}

// The replies do not matter here, so the results are dropped. Request n belongs to the n-th call,
// so a call added or moved shifts the indexes of the bodies and paths below.
TEST(GroupApi, BodiesCarryOnlyWhatIsGivenInTheirOrder) {
  CannedHttpClient http;
  GroupApi api(http.client());
  SessionActionsClient actions([&http] { return http.client(); });
  // The first argument becomes can_speak_when_all_muted and the second is_speak_muted. An unset
  // one leaves its key out, while false is sent as a value; with both unset the request still goes
  // out with the ids alone.
  QCoro::waitFor(api.setMemberSpeaking(std::nullopt, std::nullopt, QStringLiteral("u2"), 1, QStringLiteral("s")));
  QCoro::waitFor(api.setMemberSpeaking(std::nullopt, true, QStringLiteral("u2"), 1, QStringLiteral("s")));
  QCoro::waitFor(api.setMemberSpeaking(false, std::nullopt, QStringLiteral("u2"), 1, QStringLiteral("s")));
  // The call takes no member type and sends 1 whatever the id is.
  QCoro::waitFor(api.setMemberRole(QStringLiteral("a1"), 2, QStringLiteral("s")));
  QCoro::waitFor(actions.setMyGroupNickname(QStringLiteral("s"), QStringLiteral("  Nick  ")));
  // Ids and types are paired by position, so a blank id is dropped along with its type. Types 1,
  // 1, 2 become 1, 2; dropping the id alone would give "a1" the type 1.
  QCoro::waitFor(api.addMembers({QStringLiteral(" u3 "), QStringLiteral(""), QStringLiteral("a1")}, {1, 1, 2},
                                QStringLiteral("s")));
  QCoro::waitFor(api.setAgentReceiveMode(3, QStringLiteral("a1"), 2, QStringLiteral("s")));
  ASSERT_EQ(http.sent().size(), 7);
  EXPECT_EQ(http.bodyOf(0).dump(), R"({"session_id":"s","member_id":"u2","member_type":1})");
  EXPECT_EQ(http.bodyOf(1).dump(), R"({"session_id":"s","member_id":"u2","member_type":1,"is_speak_muted":true})");
  EXPECT_EQ(http.bodyOf(2).dump(),
            R"({"session_id":"s","member_id":"u2","member_type":1,"can_speak_when_all_muted":false})");
  EXPECT_EQ(http.bodyOf(3).dump(), R"({"session_id":"s","member_id":"a1","member_type":1,"role":2})")
      << "only people hold roles";
  EXPECT_EQ(http.bodyOf(4).dump(), R"({"session_id":"s","nickname":"  Nick  "})") << "the nickname as typed";
  EXPECT_EQ(http.bodyOf(5).dump(), R"({"session_id":"s","member_ids":["u3","a1"],"member_types":[1,2]})");
  EXPECT_EQ(http.bodyOf(6).dump(), R"({"session_id":"s","member_id":"a1","member_type":2,"agent_receive_mode":3})");
  EXPECT_EQ(http.paths(),
            (QStringList{"/sessions/members/speaking", "/sessions/members/speaking", "/sessions/members/speaking",
                         "/sessions/members/role", "/sessions/members/nickname", "/sessions/members/add",
                         "/sessions/members/agent_receive"}));
}

// Five replies are queued first and used up in order by the five calls below, so the two sequences
// must stay in step.
TEST(GroupApi, AddingMembersHandsBackTheDataOrTheTextToShow) {
  CannedHttpClient http;
  GroupApi api(http.client());
  http.queue(CannedHttpClient::ok(Json{{"added_count", 2}}));
  http.queue({200, groupBody(R"({"code":40032,"msg":"too many"})")});
  http.queue({200, groupBody(R"({"code":0})")});
  http.queue({403, groupBody(R"({"code":40033,"msg":"refuses invitations"})")});
  http.queue({200, groupBody(R"({"data":{"added_count":1}})")});
  const QStringList ids{QStringLiteral("u2")};
  const QList<qint64> types{1};
  const AddMembersResult ok = QCoro::waitFor(api.addMembers(ids, types, QStringLiteral("s")));
  // The next line reads through the optional, so the test has to stop here if it is empty.
  ASSERT_TRUE(ok.data);
  EXPECT_EQ((*ok.data)["added_count"], 2);
  EXPECT_TRUE(ok.message.isEmpty());
  const AddMembersResult refused = QCoro::waitFor(api.addMembers(ids, types, QStringLiteral("s")));
  EXPECT_EQ(refused.code, 40032);
  EXPECT_EQ(refused.message, QStringLiteral("too many"));
  EXPECT_FALSE(refused.data);
  // Code 0 without data is no success. The server sent no message, so the text comes from the
  // translations.
  const AddMembersResult noData = QCoro::waitFor(api.addMembers(ids, types, QStringLiteral("s")));
  EXPECT_EQ(noData.code, 50001);
  EXPECT_EQ(noData.message, i18n("session_error_invalid_response_data"));
  // The 403 does not hide the body: its code and message reach the caller unchanged.
  const AddMembersResult forbidden = QCoro::waitFor(api.addMembers(ids, types, QStringLiteral("s")));
  EXPECT_EQ(forbidden.code, 40033);
  EXPECT_EQ(forbidden.message, QStringLiteral("refuses invitations"));
  // The reply does carry data, but without a code it is dropped, so a caller that looks only at
  // `data` cannot take the members as added.
  const AddMembersResult noCode = QCoro::waitFor(api.addMembers(ids, types, QStringLiteral("s")));
  EXPECT_EQ(noCode.code, 50001);
  EXPECT_FALSE(noCode.data);
}

}  // namespace
}  // namespace nolu
