/*
 * Checks how the arguments for opening a chat or an account page are read, cleaned and written
 * back, and how route keys, peers and session order are worked out from them. The tests call the
 * functions directly on literal values, without a server or a store. Blank or malformed input is
 * expected to give a fallback or an empty result, not an error. The last test joins the parts: a
 * group key yields a peer, the peer finds a session in a list, and both lead back to a route key.
 */
#include "im/sessionargs/ChatSessionArguments.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

// Sets just the fields that route keys, session lookup and ordering are tested with; the others
// keep the model's defaults.
SessionModel session(const QString& id, const QString& type, const QString& peer, qint64 peerType, bool pinned,
                     qint64 updated) {
  SessionModel s;
  s.session_id = id;
  s.type = type;
  s.peer_id = peer;
  s.peer_type = peerType;
  s.is_pinned = pinned;
  s.updated_at = updated;
  return s;
}

TEST(ChatSessionArgumentsTest, ReadsArgumentsBeforeParametersAndNormalisesTheType) {
  // Both maps hold a type, so "GROUP" must win over "private" and come out in lower case.
  const QVariantMap arguments{{"session_id", " s1 "}, {"title", "  "}, {"type", "GROUP"}};
  const QVariantMap parameters{{"title", "From route"}, {"type", "private"}};
  const ChatSessionArguments a = ChatSessionArguments::read(arguments, parameters);
  EXPECT_EQ(a.session_id, QStringLiteral("s1"));
  EXPECT_EQ(a.title, QStringLiteral("From route")) << "a blank argument falls back to the route parameter";
  EXPECT_EQ(a.type, QStringLiteral("group"));
  // A type that is neither private nor group is treated like a missing one.
  EXPECT_EQ(ChatSessionArguments::read({{"type", "channel"}}, {}).type, QStringLiteral("private"));
  EXPECT_EQ(ChatSessionArguments::read({}, {}).type, QStringLiteral("private"));
  EXPECT_EQ(ChatSessionArguments::read({{"session_id", "s1\n/../x"}}, {}).session_id, QString())
      << "a deep link's id with control characters opens nothing";
}

TEST(ChatSessionArgumentsTest, AvatarMembersSkipBlankIdsAndStopAtNine) {
  QVariantList members;
  for (int i = 1; i <= 12; ++i) {
    members.append(QVariantMap{{"member_id", i == 2 ? QStringLiteral(" ") : QString::number(i)},
                               {"member_type", 1},
                               {"display_name", QStringLiteral("M%1").arg(i)}});
  }
  // The non-map entry lands between ids 1 and 2. Skipped entries take no place under the limit: of
  // the 11 usable ids the first nine are kept, which ends the list at 10, not 9.
  members.insert(1, QStringLiteral("not a map"));
  const QList<MentionMember> parsed = parseInitialGroupAvatarMembers({{"initial_group_avatar_members", members}});
  QStringList ids;
  for (const MentionMember& m : parsed) ids.append(m.member_id);
  EXPECT_EQ(ids, (QStringList{"1", "3", "4", "5", "6", "7", "8", "9", "10"}));

  ChatSessionArguments a;
  a.session_id = QStringLiteral("g1");
  a.type = QStringLiteral("group");
  EXPECT_FALSE(a.toArguments().contains("initial_group_avatar_members")) << "only when there are members";
  a.initial_group_avatar_members = parsed;
  // Round trip through both maps. Index 1 holds M3 because the blank second id was dropped before
  // the members were written out.
  const ChatSessionArguments back = ChatSessionArguments::read(a.toArguments(), a.toParameters());
  EXPECT_EQ(back.initial_group_avatar_members.size(), 9);
  EXPECT_EQ(back.initial_group_avatar_members[1].display_name, QStringLiteral("M3"));
}

TEST(ChatSessionArgumentsTest, RouteKeysAndPeerIds) {
  // Only a private session with a peer gets a type-and-peer key; a blank peer or a group falls
  // back to the session id, even when the group carries a peer.
  EXPECT_EQ(sessionRouteKey(session("s1", " Private ", " u7 ", 1, false, 0)), QStringLiteral("private:1:u7"));
  EXPECT_EQ(sessionRouteKey(session("s2", "private", " ", 2, false, 0)), QStringLiteral("session:s2"));
  EXPECT_EQ(sessionRouteKey(session("s3", "group", "u7", 1, false, 0)), QStringLiteral("session:s3"));
  const struct {
    const char* key;
    // The peer is everything after the second colon, so "u:42" keeps its own colon, while
    // "private:1" has no third part to give.
    const char* peer;
  } keys[] = {{"private:1:u:42", "u:42"}, {" private:2: a1 ", "a1"}, {"private:1", ""}, {"session:s9", ""}, {"", ""}};
  for (const auto& k : keys)
    EXPECT_EQ(peerIdFromGroupKey(QString::fromUtf8(k.key)), QString::fromUtf8(k.peer)) << k.key;
}

TEST(ChatSessionArgumentsTest, PickPeerMemberPrefersTheWantedTypeAndSkipsTheUser) {
  // The ids are compared after trimming, so " me " is still the user. The number 2.0 has to read
  // as type 2, or the first check would fall back to u2.
  const Json members = Json::parse(R"([{"member_id":" me "},{"member_id":""},"x",
      {"member_id":"u2","member_type":"1","nickname":" Ann "},{"member_id":"a1","member_type":2.0}])");
  EXPECT_EQ(pickPeerMember(members, QStringLiteral("me"), 2)->member_id, QStringLiteral("a1"));
  // Type 0 asks for no particular kind and gives the first usable member. Type 3 below matches
  // nobody and ends at the same member instead of finding none.
  const auto anyone = pickPeerMember(members, QStringLiteral("me"), 0);
  EXPECT_EQ(anyone->member_id, QStringLiteral("u2"));
  EXPECT_EQ(anyone->nickname, QStringLiteral("Ann"));
  EXPECT_EQ(pickPeerMember(members, QStringLiteral("me"), 3)->member_id, QStringLiteral("u2"));
  EXPECT_FALSE(pickPeerMember(Json::object(), QStringLiteral("me"), 0).has_value());
}

TEST(ChatSessionArgumentsTest, KeywordsAndOrder) {
  // Keywords are compared trimmed and without case, and the first spelling is the one kept.
  EXPECT_EQ(dedupeKeywords({" Cat", "", "cat ", "dog", "CAT", "  "}), (QStringList{"Cat", "dog"}));
  // A negative result puts the first session earlier: the pin outweighs the time, 1 against 9.
  // Equal pins and times compare as 0 even though the ids differ.
  const SessionModel pinnedOld = session("a", "group", {}, 0, true, 1);
  const SessionModel newer = session("b", "group", {}, 0, false, 9);
  EXPECT_LT(compareSessionsByPinAndTime(pinnedOld, newer), 0);
  EXPECT_GT(compareSessionsByPinAndTime(session("c", "group", {}, 0, false, 2), newer), 0);
  EXPECT_EQ(compareSessionsByPinAndTime(session("c", "group", {}, 0, false, 9), newer), 0);
}

TEST(ChatSessionArgumentsTest, AccountInfoArgumentsFindTheSessionAndTheRouteKey) {
  AccountInfoArguments a = AccountInfoArguments::read({{"group_key", "private:1:u:42"}}, {});
  EXPECT_EQ(a.peerId, QStringLiteral("u:42"));
  // The peer was derived from the group key, and this flag keeps that apart from a peer_id passed
  // explicitly.
  EXPECT_FALSE(a.peerIdGiven);
  EXPECT_EQ(a.peerType, 1) << "missing peer type";
  EXPECT_EQ(AccountInfoArguments::read({{"peer_type", "agent"}}, {}).peerType, 2) << "unreadable peer type";
  EXPECT_EQ(AccountInfoArguments::read({{"peer_type", "2"}}, {}).peerType, 2);

  // s1 and s2 share a peer, so only the pin can put s2 first, as s1 is newer. s3 is the newest of
  // all but belongs to no peer.
  const QList<SessionModel> sessions = {session("s1", "private", "u:42", 1, false, 50),
                                        session("s2", "private", "u:42", 1, true, 10),
                                        session("s3", "group", {}, 0, false, 99)};
  EXPECT_EQ(a.loadSession(sessions)->session_id, QStringLiteral("s2")) << "the pinned one comes first";
  // An explicit session id outranks the group key, which alone would have led to s2.
  AccountInfoArguments byId = AccountInfoArguments::read({{"session_id", "s1"}, {"group_key", "private:1:u:42"}}, {});
  EXPECT_EQ(byId.loadSession(sessions)->session_id, QStringLiteral("s1"));
  // No listed session has peer a1, so the key is built from the given peer and type, which also
  // win over the group key.
  AccountInfoArguments agent =
      AccountInfoArguments::read({{"peer_id", "a1"}, {"peer_type", 2}, {"group_key", "session:s9"}}, {});
  EXPECT_EQ(agent.routeKey(sessions), QStringLiteral("private:2:a1"));
  AccountInfoArguments bySession = AccountInfoArguments::read({{"session_id", "s3"}}, {});
  EXPECT_EQ(bySession.routeKey(sessions), QStringLiteral("session:s3"));
  EXPECT_EQ(AccountInfoArguments::read({}, {}).routeKey(sessions), QString());
}

}  // namespace
