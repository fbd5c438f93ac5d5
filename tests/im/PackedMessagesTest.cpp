/*
 * Checks that a list of messages packed into one byte buffer comes back the same, and that a
 * damaged buffer is refused. The tests build messages, run them through packMessages and
 * unpackMessages, and hand each original and its copy to expectSameMessage, which uses
 * expectSameText for texts and sameJson for the extra map. These helpers are stricter than the
 * plain == of Qt and Json, so a change of null state or number kind on the way shows up. No state
 * is shared between the tests.
 */
#include "im/window/PackedMessages.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using nolu::Json;
using nolu::MessageModel;
using nolu::packMessages;
using nolu::unpackMessages;

namespace {

// Equal values of the same kinds all the way down (Json's own == takes 7,
// 7u and 7.0 as equal), reals bit for bit.
::testing::AssertionResult sameJson(const Json& a, const Json& b, const std::string& at = "extra") {
  if (a.type() != b.type())
    return ::testing::AssertionFailure() << at << ": kind " << a.type_name() << " vs " << b.type_name();
  // The kinds are equal from here on, so each branch may read both sides as the same kind. The
  // path in at grows with each level, so a failure names the spot, such as extra.list[1].
  switch (a.type()) {
    case Json::value_t::object: {
      // The sizes must match before the walk: ib moves in step with the loop over a and has no end
      // check of its own.
      if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": " << a.size() << " vs " << b.size();
      auto ib = b.get_ref<const Json::object_t&>().begin();
      for (const auto& [key, value] : a.get_ref<const Json::object_t&>()) {
        if (key != ib->first) return ::testing::AssertionFailure() << at << ": key " << key << " vs " << ib->first;
        if (auto r = sameJson(value, ib->second, at + "." + key); !r) return r;
        ++ib;
      }
      return ::testing::AssertionSuccess();
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return ::testing::AssertionFailure() << at << ": " << a.size() << " vs " << b.size();
      for (std::size_t i = 0; i < a.size(); ++i)
        if (auto r = sameJson(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
      return ::testing::AssertionSuccess();
    case Json::value_t::number_float: {
      // Compared as bytes because 0.0 == -0.0 holds for doubles; a lost sign on the "real" value
      // below would pass an ordinary comparison.
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0 ? ::testing::AssertionSuccess()
                                                : ::testing::AssertionFailure() << at << ": " << x << " vs " << y;
    }
    case Json::value_t::binary:
      // The subtype counts as well: "blob" and "blob_typed" below hold the same three bytes and
      // differ only in the subtype 42.
      return a.get_binary() == b.get_binary() && a.get_binary().has_subtype() == b.get_binary().has_subtype()
                 ? ::testing::AssertionSuccess()
                 : ::testing::AssertionFailure() << at << ": binary values differ";
    default:
      return a == b ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << at << ": " << a.dump() << " vs " << b.dump();
  }
}

// Texts compared with their null state: a null text is not an empty one.
void expectSameText(const QString& a, const QString& b, const char* field) {
  EXPECT_EQ(a, b) << field;
  // Qt's == takes QString() and "" as equal, so the line above would let a null text come back as
  // an empty one.
  EXPECT_EQ(a.isNull(), b.isNull()) << field;
}

// An ASSERT in here leaves only this function: the remaining fields of that message go unchecked,
// and the calling loop goes on with the next message.
void expectSameMessage(const MessageModel& a, const MessageModel& b) {
  expectSameText(a.msg_id, b.msg_id, "msg_id");
  expectSameText(a.session_id, b.session_id, "session_id");
  expectSameText(a.sender_id, b.sender_id, "sender_id");
  expectSameText(a.content, b.content, "content");
  EXPECT_EQ(a.sender_type, b.sender_type);
  EXPECT_EQ(a.msg_type, b.msg_type);
  EXPECT_EQ(a.created_at, b.created_at);
  EXPECT_EQ(a.is_deleted, b.is_deleted);
  EXPECT_EQ(a.is_revoked, b.is_revoked);
  EXPECT_EQ(a.is_thinking, b.is_thinking);
  for (auto field : {&MessageModel::client_msg_id, &MessageModel::status, &MessageModel::agent_delivery_status,
                     &MessageModel::quoted_message_id}) {
    // Both sides must be set or unset alike before the next line dereferences them. A field that
    // is set to a null text differs from one that is not set.
    ASSERT_EQ((a.*field).has_value(), (b.*field).has_value());
    if ((a.*field)) expectSameText(*(a.*field), *(b.*field), "optional text");
  }
  ASSERT_EQ(a.visible_to.has_value(), b.visible_to.has_value());
  if (a.visible_to) {
    EXPECT_EQ(*a.visible_to, *b.visible_to);
  }
  EXPECT_TRUE(sameJson(a.extra, b.extra));
}

// Three messages that pull in different directions: all defaults, everything filled in with
// extreme values, and fields that are set but empty. A new field of MessageModel needs a value
// here and a check in expectSameMessage, or its loss would go unnoticed.
std::vector<MessageModel> variedMessages() {
  std::vector<MessageModel> out;
  out.emplace_back();  // every field at its default (null texts, an empty map)
  MessageModel full;
  full.msg_id = QStringLiteral("1234567890123");
  full.session_id = QStringLiteral("s1");
  full.sender_id = QStringLiteral("me");
  full.sender_type = 2;
  full.msg_type = 4;
  // The zero character would end a C string early, and the lone surrogate 0xD800 has no valid
  // UTF-8 form. The content therefore survives only if its UTF-16 units are kept as they are, with
  // an explicit length.
  full.content = QStringLiteral("| a | b |\n|---|---|\n$$x^2$$ 😀 ") + QChar(0) + QChar(0xD800) + u'\n';
  full.is_deleted = true;
  full.is_revoked = true;
  full.is_thinking = true;
  // The smallest 64-bit value needs both the full width and the sign.
  full.created_at = std::numeric_limits<qint64>::min();
  full.client_msg_id = QString();  // set, but a null text
  full.status = QStringLiteral("");
  full.agent_delivery_status = QStringLiteral("failed_delegate");
  full.quoted_message_id = QStringLiteral("99");
  full.visible_to = QStringList{QStringLiteral("7"), QString(), QStringLiteral("名前")};
  std::vector<std::uint8_t> bytes{0, 1, 255};
  // Holds each kind of value next to its near twin: 7 beside 7.0, an empty object beside null, an
  // empty text beside a filled one. The largest unsigned value does not fit a signed 64-bit
  // number, so signed and unsigned must be kept apart.
  full.extra = Json{{"attachments", Json::array({Json{{"media_url", "https://example.com/a.png"}, {"size", 7}}})},
                    {"zeta_first", Json::object()},
                    {"unsigned", std::numeric_limits<std::uint64_t>::max()},
                    {"signed", -7},
                    {"seven", 7},
                    {"seven_real", 7.0},
                    {"real", -0.0},
                    {"flag", false},
                    {"none", nullptr},
                    {"text", "naïve — 漢字"},
                    {"empty", ""},
                    {"list", Json::array({1, "two", Json::array(), nullptr})}};
  full.extra["blob"] = Json::binary(bytes);
  full.extra["blob_typed"] = Json::binary(bytes, 42);
  out.push_back(full);
  MessageModel empty;
  empty.msg_id = QStringLiteral("");
  empty.content = QStringLiteral("");
  // A list that is set but empty, as opposed to the unset one of the default message.
  empty.visible_to = QStringList{};
  // The parser stores 5 as unsigned and -5 as signed, while the 7 built from an int above is
  // signed. Positive numbers of both kinds thus go through the packing.
  empty.extra = Json::parse(R"({"n": 5, "m": -5, "r": 5.5})");  // as read from the wire
  out.push_back(empty);
  return out;
}

}  // namespace

TEST(PackedMessagesTest, EveryFieldAndEveryJsonKindComesBackExactly) {
  const std::vector<MessageModel> messages = variedMessages();
  const auto back = unpackMessages(packMessages(messages));
  ASSERT_TRUE(back.has_value());
  // The loop indexes both lists with one counter, so a shorter result has to stop the test here.
  ASSERT_EQ(back->size(), messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    expectSameMessage(messages[i], (*back)[i]);
  }
  // Nothing at all packs too.
  const auto none = unpackMessages(packMessages({}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// All 200 messages share a session id, and two senders take turns. Message 6, for example, has id
// 1006, comes from alice and carries an attachment, as every tenth after it does; a mix-up of
// repeated texts or neighbouring rows would show in the comparison.
TEST(PackedMessagesTest, AWindowOfRepeatedIdsComesBackInOrder) {
  std::vector<MessageModel> window;
  for (int i = 0; i < 200; ++i) {
    MessageModel m;
    m.msg_id = QString::number(1000 + i);
    m.session_id = QStringLiteral("s42");
    m.sender_id = i % 2 ? QStringLiteral("bob") : QStringLiteral("alice");
    m.content = QStringLiteral("message %1").arg(i);
    m.created_at = 1700000000000 + i;
    if (i % 10 == 6) m.extra["attachments"] = Json::array({Json{{"attachment_type", "image"}}});
    window.push_back(m);
  }
  const auto back = unpackMessages(packMessages(window));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), window.size());
  for (std::size_t i = 0; i < window.size(); ++i) {
    SCOPED_TRACE(i);
    expectSameMessage(window[i], (*back)[i]);
  }
}

TEST(PackedMessagesTest, ABufferNotMadeWholeByPackingIsRefused) {
  const QByteArray packed = packMessages(variedMessages());
  // Cut anywhere short of its end, or with a byte more, it reads as none.
  for (qsizetype n = 0; n < packed.size(); ++n) EXPECT_FALSE(unpackMessages(packed.left(n)).has_value()) << n;
  EXPECT_FALSE(unpackMessages(packed + '\0').has_value());
  // A count past what the buffer could hold.
  QByteArray huge = packed;
  const quint32 count = std::numeric_limits<quint32>::max();
  // Overwrites the first four bytes, where the packed form is expected to keep its message count.
  // With all bits set the value is 4294967295 in either byte order. The test relies on this
  // layout, so a header placed before the count would make it damage something else.
  std::memcpy(huge.data(), &count, sizeof count);
  EXPECT_FALSE(unpackMessages(huge).has_value());
}
