/*
 * Checks how session records are read from JSON, ordered, renamed and turned into one another.
 * SessionModel::fromJson and Conversation::fromJson are strict and hand back either a record or an
 * error that names the record, the field, the expected type and the type found.
 * SessionSummary::parse is lenient: it gives an optional and bends odd values to defaults.
 * Conversation::toSessionModel joins the two ends, so the last test follows a map through both the
 * reading and the conversion. The tests share no state, and each builds its own records.
 */
#include "sessions/records/Conversation.h"
#include "sessions/records/SessionModel.h"
#include "sessions/records/SessionSummary.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nolu;

namespace {

// A failed parse is recorded as a non-fatal failure and a default record comes back, so the
// calling test runs on and later mismatches may stem from that first error. The streamed message
// is evaluated only when the expectation fails, so error() is not asked of a good result there.
SessionModel session(const Json& map) {
  auto parsed = SessionModel::fromJson(map);
  EXPECT_TRUE(parsed.ok()) << parsed.error().toStdString();
  return parsed.ok() ? *parsed : SessionModel{};
}

}  // namespace

TEST(SessionModelRecordTest, StoreRowsReadWithLenientFlagsAndStrictIntegers) {
  // Flags may be a number or text: 1 is true, "0" is false, and " TRUE " is true despite its
  // blanks and capitals. An integer may also come as text, so "5" is read as 5.
  const SessionModel s = session(Json{{"session_id", "s1"},
                                      {"is_pinned", 1},
                                      {"is_muted", "0"},
                                      {"unread_count", "5"},
                                      {"friend_is_pinned", " TRUE "},
                                      {"updated_at", 12}});
  EXPECT_TRUE(s.is_pinned);
  EXPECT_FALSE(s.is_muted);
  EXPECT_TRUE(s.friend_is_pinned);
  EXPECT_EQ(s.unread_count, 5);
  // The map has no type, and a session without one is private.
  EXPECT_EQ(s.type, QStringLiteral("private"));
  EXPECT_EQ(s.updated_at, 12);  // taken as it stands

  struct Bad {
    Json map;
    const char* error;
  };
  // Each map holds a single bad field, so the message can come from nowhere else. Flags are not
  // read by truthiness: 2 and 0.5 are refused rather than taken as true. The messages are compared
  // whole, so a changed wording or type name breaks these rows.
  const Bad cases[] = {
      {Json{{"is_pinned", 2}}, "SessionModel.is_pinned expects bool/int(0|1), got int"},
      {Json{{"is_muted", "yes"}}, "SessionModel.is_muted expects bool/int(0|1), got String"},
      {Json{{"is_visitor", 0.5}}, "SessionModel.is_visitor expects bool/int(0|1), got double"},
      {Json{{"unread_count", "many"}}, "SessionModel.unread_count expects integer number, got String"},
      {Json{{"updated_at", 1.5}}, "SessionModel.updated_at expects integer number, got double"},
  };
  for (const Bad& c : cases)
    EXPECT_EQ(SessionModel::fromJson(c.map).error(), QString::fromLatin1(c.error)) << c.map.dump();
}

TEST(SessionModelRecordTest, MapRoundTripsExceptTheVisitorFlag) {
  SessionModel s = session(Json{{"session_id", "s1"},
                                {"title", " T "},
                                {"type", "group"},
                                {"peer_type", 2},
                                {"is_pinned", true},
                                {"pinned_at", 5},
                                {"last_message", "hi"}});
  const Json map = s.toMap();
  // Seven keys went in and sixteen come out, so toMap also writes fields that were left at their
  // defaults. A field added to or dropped from the map changes this number.
  EXPECT_EQ(map.size(), 16u);
  EXPECT_FALSE(map.contains("is_visitor"));
  EXPECT_EQ(map["is_pinned"], true);
  // Both sides have been through fromJson, so this shows that the map loses nothing of a parsed
  // record. It does not show whether the blanks in " T " were kept by the first parse.
  EXPECT_EQ(session(map), s);
  // The visitor flag counts in the comparison but is not written to the map, so a record that has
  // it set comes back unequal.
  s.is_visitor = true;
  EXPECT_FALSE(session(s.toMap()) == s);
  // Fields not named in the braces keep their old values, as the session id does on the next line.
  EXPECT_EQ(s.copyWith({.unread_count = 3}).unread_count, 3);
  EXPECT_EQ(s.copyWith({.unread_count = 3}).session_id, QStringLiteral("s1"));
}

TEST(SessionModelRecordTest, ListOrderPinsThenActivityThenPinTimeThenId) {
  auto make = [](const char* id, bool pinned, qint64 updated, qint64 lastTime, qint64 pinnedAt) {
    SessionModel s;
    s.session_id = QString::fromLatin1(id);
    s.is_pinned = pinned;
    s.updated_at = updated;
    s.last_message_time = lastTime;
    s.pinned_at = pinnedAt;
    return s;
  };
  // "b" and "a" differ in nothing but the id, and "b" is listed first. std::sort is not stable, so
  // the expected "a", "b" rests on the id tie-break and not on the input order.
  std::vector<SessionModel> list = {
      make("b", false, 100, 0, 0),    make("a", false, 100, 0, 0),    make("late", false, 100, 500, 0),
      make("p-old", true, 50, 0, 10), make("p-new", true, 50, 0, 20), make("p-active", true, 60, 0, 1),
  };
  // compare is three-way, and a negative result puts x first. The test must stay "< 0": with "<=
  // 0" equal records would each sort before the other, which std::sort does not allow.
  std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return SessionModel::compare(x, y) < 0; });
  QStringList order;
  for (const auto& s : list) order.append(s.session_id);
  // Activity outranks pin time: "p-active" leads with 60 against 50 although its pin time is just
  // 1. "p-new" and "p-old" tie at 50, so the later pin, 20 against 10, goes first. Among the
  // unpinned, "late" wins because its last message at 500 beats the shared update time of 100.
  EXPECT_EQ(order, (QStringList{"p-active", "p-new", "p-old", "late", "a", "b"}));

  std::sort(list.begin(), list.end(),
            [](const auto& x, const auto& y) { return SessionModel::compareByActivity(x, y) < 0; });
  order.clear();
  for (const auto& s : list) order.append(s.session_id);
  // Pins give no precedence here: 500, then 100 twice, then 60, then 50 twice. For the last pair,
  // the later pin time and the smaller id both put "p-new" before "p-old".
  EXPECT_EQ(order, (QStringList{"late", "a", "b", "p-active", "p-new", "p-old"}));
}

TEST(SessionModelRecordTest, AgentRenameFollowsOnlyNamesNobodyChanged) {
  struct Case {
    const char* title;
    const char* nick;
    const char* previous;
    std::optional<std::pair<QString, QString>> expected;  // title, nickname
  };
  // The previous name decides what may be replaced. In the fourth row the title "Old" equals it
  // and may change, while the nickname "Mine" does not and is kept. In the fifth neither matches,
  // and in the last both already read "Nova"; an empty optional then says that there is nothing to
  // update.
  const Case cases[] = {
      {"s1", "", "", std::pair{QStringLiteral("Nova"), QStringLiteral("Nova")}},  // titled with its own id
      {"", "", "", std::pair{QStringLiteral("Nova"), QStringLiteral("Nova")}},
      {"Old", "Old", "Old", std::pair{QStringLiteral("Nova"), QStringLiteral("Nova")}},
      {"Old", "Mine", "Old",
       std::pair{QStringLiteral("Mine"), QStringLiteral("Mine")}},  // title takes the kept nickname
      {"Project", "Mine", "Old", std::nullopt},                     // user's names stay
      {"Nova", "Nova", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SessionModel s;
    s.session_id = QStringLiteral("s1");
    s.title = QString::fromLatin1(c.title);
    s.peer_nickname = QString::fromLatin1(c.nick);
    const auto renamed = SessionModel::withAgentIdentity(s, QStringLiteral("Nova"), QString::fromLatin1(c.previous));
    // Fatal on purpose of the lines below: once both sides agree on having a value, the expected
    // pair can be dereferenced whenever a renamed record exists.
    ASSERT_EQ(renamed.has_value(), c.expected.has_value()) << c.title << "/" << c.nick;
    if (renamed) {
      EXPECT_EQ(renamed->title, c.expected->first);
      EXPECT_EQ(renamed->peer_nickname, c.expected->second);
    }
  }
}

TEST(SessionModelRecordTest, PeerIdentityBackfillOnlyForUnreadPrivateSessionsWithoutPeer) {
  SessionModel s;
  // The blanks matter: the sets further down hold "s1", and the lookups match only if the id is
  // trimmed first.
  s.session_id = QStringLiteral(" s1 ");
  s.unread_count = 1;
  // All conditions hold here: unread messages, the default private type, no peer id, no visitor
  // flag, and an id found in neither set. Each later line breaks exactly one of them, so a wrong
  // result points at its condition.
  EXPECT_TRUE(SessionModel::needsPeerIdentityBackfill(s, {}, {}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s, {QStringLiteral("s1")}, {}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s, {}, {QStringLiteral("s1")}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s.copyWith({.peer_id = QStringLiteral("p")}), {}, {}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s.copyWith({.type = QStringLiteral("group")}), {}, {}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s.copyWith({.is_visitor = true}), {}, {}));
  EXPECT_FALSE(SessionModel::needsPeerIdentityBackfill(s.copyWith({.unread_count = 0}), {}, {}));
}

TEST(SessionSummaryRecordTest, SummariesReadLenientlyAndSkipItemsWithoutId) {
  // An item that is not a map, or whose id is blank after trimming, gives an empty optional
  // instead of an error, which lets a caller skip it.
  EXPECT_FALSE(SessionSummary::parse(Json::array()).has_value());
  EXPECT_FALSE(SessionSummary::parse(Json{{"session_id", "  "}}).has_value());

  const auto s = SessionSummary::parse(Json{{"session_id", " s1 "},
                                            {"title", " T "},
                                            {"session_type", "GROUP"},
                                            {"peer", {{"id", 7}, {"type", "2"}, {"nickname", " N "}}},
                                            {"peer_id", "ignored"},
                                            {"updated_at", 12},
                                            {"unread", -3},
                                            {"last_msg", " hi "},
                                            {"is_pinned", "1"},
                                            {"friend_pinned_at", 1700000000}});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->session_id, QStringLiteral("s1"));
  EXPECT_EQ(s->title, QStringLiteral("T"));
  EXPECT_EQ(s->type, QStringLiteral("group"));
  // The nested peer map wins over the flat peer_id, and its numeric id 7 becomes text.
  EXPECT_EQ(s->peer_id, QStringLiteral("7"));
  EXPECT_EQ(s->peer_type, 2);
  EXPECT_EQ(s->peer_nickname, QStringLiteral("N"));
  // Small times are taken as seconds and stored as milliseconds, so 12 becomes 12000.
  // SessionModel::fromJson does no such scaling and keeps 12.
  EXPECT_EQ(s->updated_at, 12000);
  // A negative count is raised to zero.
  EXPECT_EQ(s->unread, 0);
  // The message text keeps its blanks, whereas the id, the title and the nickname are trimmed.
  EXPECT_EQ(s->last_message, QStringLiteral(" hi "));
  EXPECT_TRUE(s->is_pinned);
  EXPECT_EQ(s->friend_pinned_at, 1700000000000LL);

  const auto flat = SessionSummary::parse(Json{{"session_id", "s2"}, {"peer_id", "p"}, {"peer", "not a map"}});
  // A peer key that is present but not a map still hides the flat peer_id, so the result is empty.
  // Conversation treats the same input differently and falls back to the flat value.
  EXPECT_EQ(flat->peer_id, QString());

  struct TypeCase {
    Json value;
    const char* type;
  };
  // The number 2, the text "2" and "GROUP" mean a group. Other numbers, unknown text and null fall
  // back to private rather than failing.
  const TypeCase types[] = {{"GROUP", "group"}, {"2", "group"},   {2, "group"},        {1, "private"},
                            {3, "private"},     {"x", "private"}, {nullptr, "private"}};
  for (const TypeCase& c : types)
    EXPECT_EQ(sessionTypeFromJson(c.value), QString::fromLatin1(c.type)) << c.value.dump();
}

TEST(ConversationRecordTest, ConversationsReadPeerFallbacksTimesAndFlags) {
  // The unusable peer gives way to the flat peer_id and peer_type. A last_msg_time of 0 counts as
  // missing, which leaves latest_active_at as the source of the time.
  auto c = Conversation::fromJson(Json{{"group_key", "private:2:a1"},
                                       {"latest_session_id", "s9"},
                                       {"peer", "oops"},
                                       {"peer_id", "a1"},
                                       {"peer_type", 2},
                                       {"last_msg_time", 0},
                                       {"latest_active_at", 12},
                                       {"is_visitor", "true"},
                                       {"is_pinned", true},
                                       {"pinned_at", 100000000000LL},
                                       {"is_muted", 1}});
  ASSERT_TRUE(c.ok()) << c.error().toStdString();
  EXPECT_EQ(c->peer_id, QStringLiteral("a1"));
  EXPECT_EQ(c->peer_type, 2);
  EXPECT_FALSE(c->is_visitor);  // a text never counts
  EXPECT_TRUE(c->is_muted);
  EXPECT_EQ(c->pinned_at, 100000000000LL);  // 10^11 is already milliseconds
  // Neither key is in the map: the session type and the thread count both default to 1.
  EXPECT_EQ(c->session_type, 1);
  EXPECT_EQ(c->thread_count, 1);

  const SessionModel s = c->toSessionModel();
  EXPECT_EQ(s.session_id, QStringLiteral("s9"));
  EXPECT_EQ(s.type, QStringLiteral("private"));
  // The activity time 12 is scaled from seconds to 12000 milliseconds. It also fills
  // last_message_time, because the map's own value was 0.
  EXPECT_EQ(s.updated_at, 12000);
  EXPECT_EQ(s.last_message_time, 12000);
  EXPECT_TRUE(s.friend_is_pinned);  // a private entry's pin is the contact's
  EXPECT_FALSE(s.is_pinned);
  // The pin time moves to the contact's side together with the flag.
  EXPECT_EQ(s.friend_pinned_at, 100000000000LL);

  // The unusable conversation_type does not fail the parse, and session_type 2 makes this a group.
  // The flag is_visitor counts as the number 1, although the text "true" did not count above.
  auto group = Conversation::fromJson(Json{{"conversation_type", "x"},
                                           {"session_type", 2},
                                           {"is_pinned", 1},
                                           {"peer", {{"id", "p"}}},
                                           {"peer_id", "ignored"},
                                           {"is_visitor", 1},
                                           {"updated_at", 1700000000000LL},
                                           {"latest_active_at", 0}});
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group->peer_id, QStringLiteral("p"));
  EXPECT_TRUE(group->is_visitor);
  const SessionModel g = group->toSessionModel();
  EXPECT_EQ(g.type, QStringLiteral("group"));
  // For a group the same is_pinned stays on the session itself, the reverse of the private entry.
  EXPECT_TRUE(g.is_pinned);
  EXPECT_FALSE(g.friend_is_pinned);
  // With latest_active_at at 0, updated_at is used, and it is large enough to be taken as
  // milliseconds unchanged.
  EXPECT_EQ(g.updated_at, 1700000000000LL);

  // The error calls the field "type" although the map key is peer_type, so searching for the key
  // will not find this message.
  EXPECT_EQ(Conversation::fromJson(Json{{"peer_type", "agent"}}).error(),
            QStringLiteral("Conversation.type expects integer number, got String"));
  EXPECT_EQ(Conversation::fromJson(Json{{"thread_count", 1.5}}).error(),
            QStringLiteral("Conversation.thread_count expects integer number, got double"));
}
