// The card link format: how a message text is recognised as a card, how a
// link splits and decodes, the two payload forms, what the client writes,
// and the question answer link.
#include "agent_chat/cards/CardTexts.h"
#include "agent_chat/cards/ChatCard.h"
#include "core/i18n/Translations.h"
#include "core/text/PercentCodec.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QUrl>

namespace nolu::test {
namespace {

using T = ChatMessageCardType;

// Each text goes through both parseChatMessageCard and parseCardFromMessageLink. The two must
// agree on whether there is a card, so a change to what counts as a card has to reach both. The
// kind is compared for the first one only.
TEST(CardLinkTest, MessageTextsAreCardsOnlyWhenTheWholeTextIsOneCardLink) {
  struct Case {
    const char* name;
    QString text;
    std::optional<T> kind;  // none: no card
  };
  // The markdown form is judged by its outer ends: the text must begin with the link's opening
  // bracket and end with the closing parenthesis of its target. That is why "[a](b) [Card](...)"
  // passes, with "a](b) [Card" taken as the link text, while "see [Card](...)" and "[a [Card](...)
  // b]" fail.
  const Case cases[] = {
      {"bare link", "nolu://card/thinking?content=x", T::thinking},
      {"blanks around a bare link", "  \n nolu://card/thinking?content=x \t", T::thinking},
      {"one markdown link", "[Card](nolu://card/thinking?content=x)", T::thinking},
      {"markdown link text over two lines", "[Card\nline two](nolu://card/thinking?content=x)", T::thinking},
      {"ideographic space around the markdown link",
       QString::fromUtf8("\u3000[Card](nolu://card/thinking?content=x)\u3000"), T::thinking},
      // A blank to the pattern that trimming leaves.
      {"zero-width no-break spaces around the markdown link",
       QString::fromUtf8("\ufeff\t[Card](nolu://card/thinking?content=x)\ufeff"), T::thinking},
      {"a link before the card link", "[a](b) [Card](nolu://card/thinking?content=x)", T::thinking},
      {"a card link inside brackets of words", "[a [Card](nolu://card/thinking?content=x) b]", std::nullopt},
      {"words before the link", "see [Card](nolu://card/thinking?content=x)", std::nullopt},
      {"words after the link", "[Card](nolu://card/thinking?content=x) now", std::nullopt},
      {"a link target with a blank", "[Card](nolu://card/thinking?content=a b)", std::nullopt},
      {"a link target with a bracket", "[Card](nolu://card/thinking?content=a)b)", std::nullopt},
      // The link text swallows the first link; the card is the last one's.
      {"two card lines", "[A](nolu://card/thinking?content=x)\n[B](nolu://card/progress?label=p)", T::progress},
      {"bare prefix", "nolu://card/", std::nullopt},
      {"unknown kind", "nolu://card/x", std::nullopt},
      {"the answer link is no card kind", "nolu://card/agent_question_reply?d=%7B%7D", std::nullopt},
      {"upper-case scheme in a message", "NOLU://CARD/progress?label=a", std::nullopt},
      {"upper-case scheme in a markdown link", "[a](NOLU://CARD/progress?label=a)", std::nullopt},
      {"empty", "   ", std::nullopt},
      {"a bare link whose payload is refused is not tried again", "nolu://card/thinking", std::nullopt},
  };
  for (const Case& c : cases) {
    // The assertions in this loop share their source lines, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    const auto card = parseChatMessageCard(c.text);
    // This has to be an ASSERT: it makes sure both sides are set or both are empty before c.kind
    // is dereferenced below. A failure ends the test, so the later rows are then not run.
    ASSERT_EQ(card.has_value(), c.kind.has_value());
    if (card) {
      EXPECT_EQ(card->type, *c.kind);
    }
    EXPECT_EQ(parseCardFromMessageLink(c.text).has_value(), c.kind.has_value());
  }
  // A bare link handed over directly: the prefix test ignores case.
  const auto upper = parseCardLinkMessage(QStringLiteral("NOLU://CARD/progress?label=a"));
  // The table above has the same upper-case text refused by parseChatMessageCard. Ignoring case is
  // thus a property of this direct call and not of the way a message text is recognised.
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->as<ProgressCard>()->label, QStringLiteral("a"));
}

// Splitting looks at the text alone. A kind such as "p", which names no card, still splits, so
// callers have to check the kind and the payload themselves.
TEST(CardLinkTest, LinksSplitIntoKindAndAnOrderedDecodedQuery) {
  struct Case {
    const char* name;
    QString link;
    std::optional<QString> kind;
    // A list of pairs and not a map, so that the comparison also covers the order in which the
    // keys appear in the link.
    QList<std::pair<QString, QString>> query;
  };
  // In "b=2&amp;a=1&b=3" the "&amp;" counts as a plain separator, giving b=2, a=1, b=3; the second
  // b is then dropped and b stays in front of a. In "&=v&%20=w&k" the first three pieces have an
  // empty key, the third only after decoding and trimming, and k without an equals sign gets an
  // empty value.
  const Case cases[] = {
      {"too short", "nolu://card/", std::nullopt, {}},
      {"fragment only", "nolu://card/#x", std::nullopt, {}},
      {"blank kind", "nolu://card/%20?x=1", std::nullopt, {}},
      {"other scheme", "https://card/progress", std::nullopt, {}},
      {"fragment dropped",
       "nolu://card/progress?label=Build&percent=40#x",
       "progress",
       {{"label", "Build"}, {"percent", "40"}}},
      {"encoded kind", "nolu://card/user%5Fprofile", "user_profile", {}},
      {"html ampersand and first key wins", "nolu://card/p?b=2&amp;a=1&b=3", "p", {{"b", "2"}, {"a", "1"}}},
      {"key decoded and trimmed, value kept", "nolu://card/p?%20label%20=%20x%20", "p", {{"label", " x "}}},
      {"empty pieces and keys skipped", "nolu://card/p?&=v&%20=w&k", "p", {{"k", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = splitCardLink(c.link);
    ASSERT_EQ(parts.has_value(), c.kind.has_value());
    // For a refused link the presence check above is the whole test; the lines below need both
    // optionals to be set.
    if (!parts) continue;
    EXPECT_EQ(parts->kind, *c.kind);
    EXPECT_EQ(parts->query.items, c.query);
  }
}

// A plus sign must become a blank before the percent escapes are decoded: "a+b%2Bc" gives "a b+c",
// and in the other order the escaped plus would be lost as a blank too. A stray percent sign, as
// in "100%+done" or "%zz%4", stays as it is. "%E4%BD" is a three-byte UTF-8 character cut short,
// and it yields one replacement character instead of an error.
TEST(CardLinkTest, ComponentsDecodeStrictlyWhenTheyCanAndLenientlyOtherwise) {
  const std::pair<QString, QString> cases[] = {
      {"100%25+done", "100% done"},
      {"100%+done", "100% done"},
      {"%E4%BD%A0", QString::fromUtf8("\u4F60")},
      {"%E4%BD", QString::fromUtf8("\uFFFD")},
      {"%zz%4", "%zz%4"},
      {"a+b%2Bc", "a b+c"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeCardComponent(in), out) << in.toStdString();
}

TEST(CardLinkTest, TheJsonFormTakesOverAndThePlainFormIsRepaired) {
  // Here d decodes to an empty object, and a thinking card without content is refused. The
  // content=x beside it is not used as a fallback, although the next check shows that it would be
  // enough alone.
  EXPECT_FALSE(parseCardLinkMessage(QStringLiteral("nolu://card/thinking?d=%7B%7D&content=x")))
      << "with d the other parameters are ignored";
  EXPECT_TRUE(parseCardLinkMessage(QStringLiteral("nolu://card/thinking?content=x")));
  // The values decode to an empty text, to "[]" and to "{x". None of them is a JSON object, and
  // only an object can serve as the payload.
  for (const char* bad : {"nolu://card/thinking?d=", "nolu://card/thinking?d=%5B%5D", "nolu://card/thinking?d=%7Bx"})
    EXPECT_FALSE(parseCardLinkMessage(QLatin1String(bad))) << bad;

  // Plain-form allowed decisions become a list before the payload is read.
  EXPECT_EQ(normalizeCardQueryPayload(T::execApproval, Json{{"allowed_decisions", "allow, deny,,allow"}}),
            (Json{{"allowed_decisions", {"allow", "deny", "allow"}}}));
  // The splitting is tied to the exec_approval kind. Under any other key owner, here progress, the
  // same text must pass through unchanged.
  EXPECT_EQ(normalizeCardQueryPayload(T::progress, Json{{"allowed_decisions", "a,b"}}),
            (Json{{"allowed_decisions", "a,b"}}));
  const auto approval = parseCardLinkMessage(QStringLiteral(
      "nolu://card/exec_approval?approval_id=a1&approval_slug=s&command=ls&host=h&allowed_decisions=allow,%20deny,,"
      "allow"));
  // Normalising only splits, trims and drops empty pieces, so the repeated "allow" is still in its
  // list above. The repeat goes when the payload is read, which leaves "allow" and "deny" here.
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->as<ExecApprovalCard>()->allowed_decisions, QStringList({"allow", "deny"}));
  // In the JSON form a comma-separated text is not split.
  EXPECT_FALSE(parseCardLinkMessage(
      QStringLiteral("nolu://card/exec_approval?d=") +
      QString::fromLatin1(QUrl::toPercentEncoding(
          R"({"approval_id":"a","approval_slug":"s","command":"c","host":"h","allowed_decisions":"allow"})"))));
}

// Each link is written the way the client writes it, so reading it and
// writing its payload back gives the same bytes.
TEST(CardLinkTest, EveryKindRoundTripsByteForByteInItsLinkForm) {
  struct Case {
    T kind;
    QString link;
  };
  // The rows whose payload holds a list (exec_approval, tool_execution_group, agent_question) are
  // in the d form, the others in the plain form. Equal bytes need the same key order, upper-case
  // hex digits and the right blank: "+" in the plain form as in "Read+a.txt", but "%20" in the d
  // form as in "ls%20-la".
  const Case cases[] = {
      {T::userProfile,
       "nolu://card/user_profile?user_id=u1&peer_type=2&nickname=Ada+L.&avatar_url=https%3A%2F%2Fa%2Fb"},
      {T::conversation, "nolu://card/conversation?session_id=s1&session_type=group&title=Team"},
      {T::execApproval,
       "nolu://card/exec_approval?d=%7B%22approval_id%22%3A%22a1%22%2C%22approval_slug%22%3A%22s%22%2C%22command%22%3A%"
       "22ls%20-la%22%2C%22host%22%3A%22h%22%2C%22allowed_decisions%22%3A%5B%22allow-once%22%2C%22deny%22%5D%7D"},
      {T::execStatus, "nolu://card/exec_status?status=resolved-deny&summary=Denied&approval_id=a1"},
      {T::toolExecution, "nolu://card/tool_execution?summary_text=Read+a.txt&detail_text=12+lines"},
      {T::toolExecutionGroup,
       "nolu://card/tool_execution_group?d=%7B%22children%22%3A%5B%7B%22summary_text%22%3A%22a%22%7D%2C%7B%22summary_"
       "text%22%3A%22b%22%7D%5D%7D"},
      {T::eggInstallStatus, "nolu://card/egg_install_status?install_id=i1&status=failed&summary=No&error_code=E1"},
      {T::agentStatus, "nolu://card/agent_status?category=question&status=done&summary=Ok&reference_id=q1"},
      {T::agentQuestion,
       "nolu://card/agent_question?d=%7B%22request_id%22%3A%22q1%22%2C%22questions%22%3A%5B%7B%22header%22%3A%22"
       "%E9%A2%9C%E8%89%B2%22%2C%22prompt%22%3A%22Which%3F%22%7D%5D%7D"},
      {T::agentPairing, "nolu://card/agent_pairing?pairing_code=P-1"},
      {T::agentOpenSession, "nolu://card/agent_open_session?card_instance_id=c1&initial_cwd=%2Fhome%2Fa"},
      {T::callOwner, "nolu://card/call_owner?agent_name=Bot&session_id=s1&ts=1700000000000"},
      {T::thinking, "nolu://card/thinking?content=%E6%80%9D%E8%80%83+it"},
      {T::progress, "nolu://card/progress?label=50%25+done&percent=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.toStdString());
    // Wrapping the link in a markdown link also proves that the written form survives message
    // recognition, which refuses a target holding a blank or a closing parenthesis.
    const auto card = parseChatMessageCard(QStringLiteral("[x](") + c.link + QLatin1Char(')'));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->type, c.kind);
    // The position of a record type among the record's alternatives must equal the number of its
    // kind in the enum. Whoever adds or moves a kind has to make the same change in both places.
    EXPECT_EQ(int(card->record.index()), int(c.kind)) << "the record is of the card's kind";
    // The link is written from the payload in data, not from the typed record, so this comparison
    // also shows that reading keeps the payload's keys and their order.
    EXPECT_EQ(buildCardLink(card->type, card->data), c.link);
  }
}

// The writer does not check the payload against the rules of its kind; it only chooses a form and
// encodes. Some payloads here would be refused when read back.
TEST(CardLinkTest, TheWriterPicksTheFormAndLeavesEmptyValuesOut) {
  EXPECT_EQ(buildCardLink(T::progress, Json{{"label", "50% done"}, {"percent", 3}}),
            QStringLiteral("nolu://card/progress?label=50%25+done&percent=3"));
  // An empty text and a null are left out together with their keys, so the last three entries
  // leave no trace in the link.
  EXPECT_EQ(buildCardLink(T::conversation, Json{{"session_id", "s1"},
                                                {"session_type", "group"},
                                                {"title", "Team"},
                                                {"peer_id", ""},
                                                {"peer_nickname", nullptr},
                                                {"avatar_url", ""}}),
            QStringLiteral("nolu://card/conversation?session_id=s1&session_type=group&title=Team"));
  // Keys keep the order in which they were given, "ok" before "n", and are not sorted. Flags and
  // negative numbers are written as plain text.
  EXPECT_EQ(buildCardLink(T::callOwner, Json{{"ok", true}, {"n", -2}}),
            QStringLiteral("nolu://card/call_owner?ok=true&n=-2"));
  // With nothing to write there is no question mark either. The reader refuses this very link, as
  // the first test shows, because a thinking card needs content.
  EXPECT_EQ(buildCardLink(T::thinking, Json::object()), QStringLiteral("nolu://card/thinking"));
  // A list anywhere: the JSON form, blanks as %20, other text as it is.
  EXPECT_EQ(buildCardLink(T::agentQuestion, Json{{"a b", Json::array({"é"})}}),
            QStringLiteral("nolu://card/agent_question?d=%7B%22a%20b%22%3A%5B%22%C3%A9%22%5D%7D"));
}

TEST(CardLinkTest, SharingASessionWritesThePlainLinkOrRefusesTheArgument) {
  // The label comes from the same translation lookup as the message under test, so the expected
  // text does not depend on the language in use.
  const QString label = QStringLiteral("[") + i18n("chat_message_card_conversation_label") + QStringLiteral("] ");
  struct Case {
    const char* name;
    QString sid, type, title, peerId, peerName, avatar;
    QString link;         // when written
    QString badArgument;  // when refused
    QString why;
  };
  // Id and title are trimmed before they are checked and written: " s1 " becomes "s1", and a title
  // of blanks counts as empty. The session type must match exactly, so "Group" is refused and not
  // lowered. Empty peer fields leave no key in the link.
  const Case cases[] = {
      {"group without peer fields",
       " s1 ",
       "group",
       " Team ",
       "",
       "",
       "",
       "nolu://card/conversation?session_id=s1&session_type=group&title=Team",
       {},
       {}},
      {"private with encoded fields",
       "s2",
       "private",
       "Bob & Co",
       "u7",
       "Bob Ü",
       "https://x/a?b=1",
       "nolu://card/conversation?session_id=s2&session_type=private&title=Bob+%26+Co&peer_id=u7&peer_nickname=Bob+%"
       "C3%9C&avatar_url=https%3A%2F%2Fx%2Fa%3Fb%3D1",
       {},
       {}},
      {"empty id", "  ", "group", "Team", "", "", "", {}, "sessionId", "must not be empty"},
      {"blank title", "s1", "group", "   ", "", "", "", {}, "title", "must not be empty"},
      {"type in capitals", "s1", "Group", "Team", "", "", "", {}, "sessionType", "must be group or private"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = buildConversationCard(c.sid, c.type, c.title, c.peerId, c.peerName, c.avatar);
    // The result holds either an error or a message, and this branch handles the rows that are
    // refused.
    if (const auto* error = std::get_if<CardArgumentError>(&result)) {
      EXPECT_EQ(error->argument, c.badArgument);
      EXPECT_EQ(error->message, c.why);
      // Catches a refusal of a row that expects a link. The opposite mistake, a message where a
      // refusal is due, shows in the content comparison below, because such a row has an empty
      // link.
      EXPECT_TRUE(c.link.isEmpty());
      continue;
    }
    const auto& message = std::get<OutgoingCardMessage>(result);
    EXPECT_EQ(message.content, "[" + label + c.title.trimmed() + "](" + c.link + ")");
    EXPECT_TRUE(message.extra.empty());
    // What a receiver reads back from the message.
    const auto card = parseChatMessageCard(message.content);
    ASSERT_TRUE(card);
    const auto* conversation = card->as<ConversationCard>();
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->session_id, c.sid.trimmed());
    EXPECT_EQ(conversation->sessionTitle(), c.title.trimmed());
    EXPECT_EQ(conversation->peer_nickname, c.peerName);
    EXPECT_EQ(conversation->avatar_url, c.avatar);
  }
  // A profile card always writes peer_type, in its fixed key order.
  const auto profile = cardMarkdownLink(UserProfileCard{QStringLiteral("u1"), QStringLiteral("Ann"), {}, 7});
  // The 7 given above does not reach the link, which carries peer_type=1, and the empty third
  // field leaves no key. Only the end of the content is compared, which keeps the translated label
  // out of this check.
  EXPECT_TRUE(
      profile.content.endsWith(QStringLiteral("](nolu://card/user_profile?user_id=u1&peer_type=1&nickname=Ann)")));
}

// The answer parser takes a whole message and not a text, so the link is put into an otherwise
// default one.
MessageModel withContent(const QString& content) {
  MessageModel m;
  m.content = content;
  return m;
}

// The path is given with its leading slash, which lets a case add a second slash or a further
// segment. The JSON goes through the form encoding, the one the answer writer uses for its blanks.
QString replyLink(const char* json, const char* path = "/agent_question_reply") {
  return QStringLiteral("nolu://card") + QLatin1String(path) + QStringLiteral("?d=") +
         encodeFormComponent(QString::fromUtf8(json));
}

// An answer is an action, a single value or a list of entries. Each row compares all three, so the
// parts that were not answered must come back empty.
TEST(CardLinkTest, AnswerLinksParseToExactlyOneKindOfAnswer) {
  struct Case {
    const char* name;
    QString link;
    bool parses;
    // Read only when parses is true; for a refused link the loop moves on before these are
    // compared.
    QString action, value;
    QList<std::pair<QString, QString>> entries;
  };
  // In the map row, b is dropped for its blank value, " a " is trimmed and replaces the earlier a,
  // the number 7 becomes text and "x" is skipped, leaving a=2 and c=7. Two rules differ from card
  // links: the last d wins here where splitCardLink keeps the first key, and "%FF" refuses the
  // link where decodeCardComponent would put in a replacement character.
  const Case cases[] = {
      {"accept wins over a response",
       replyLink(R"({"request_id":" r1 ","action":"accept","response":{"type":"single","value":"x"}})"),
       true,
       "accept",
       "",
       {}},
      {"cancel", replyLink(R"({"request_id":"r1","action":"cancel"})"), true, "cancel", "", {}},
      {"single value trimmed",
       replyLink(R"({"request_id":"r1","response":{"type":"single","value":" yes "}})"),
       true,
       "",
       "yes",
       {}},
      {"map entries: empties dropped, a later key replaces",
       replyLink(R"({"request_id":"r1","response":{"type":"map","entries":[{"key":"a","value":"1"},)"
                 R"({"key":"b","value":" "},{"key":" a ","value":"2"},{"key":"c","value":7},"x"]}})"),
       true,
       "",
       "",
       {{"a", "2"}, {"c", "7"}}},
      {"map whose entries are all empty",
       replyLink(R"({"request_id":"r1","response":{"type":"map","entries":[{"key":"a","value":""}]}})"),
       false,
       {},
       {},
       {}},
      {"unknown action and no response", replyLink(R"({"request_id":"r1","action":"maybe"})"), false, {}, {}, {}},
      {"other response type", replyLink(R"({"request_id":"r1","response":{"type":"list"}})"), false, {}, {}, {}},
      {"empty request id", replyLink(R"({"request_id":" ","action":"accept"})"), false, {}, {}, {}},
      {"not an object", replyLink(R"(["r1"])"), false, {}, {}, {}},
      {"two path segments",
       replyLink(R"({"request_id":"r1","action":"accept"})", "/agent_question_reply/extra"),
       false,
       {},
       {},
       {}},
      {"an empty segment is dropped",
       replyLink(R"({"request_id":"r1","action":"accept"})", "//agent_question_reply"),
       true,
       "accept",
       {},
       {}},
      {"last d wins",
       replyLink(R"({"request_id":"r1","action":"cancel"})") +
           "&d=" + encodeFormComponent(QStringLiteral(R"({"request_id":"r2","action":"accept"})")),
       true,
       "accept",
       {},
       {}},
      {"escapes that are not UTF-8", QStringLiteral("nolu://card/agent_question_reply?d=%FF"), false, {}, {}, {}},
      {"other host", QStringLiteral("nolu://open/agent_question_reply?d=%7B%7D"), false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = parseAgentQuestionReplyLink(withContent(c.link));
    ASSERT_EQ(reply.has_value(), c.parses);
    // A refused link has no fields to compare, and the lines below dereference the result.
    if (!reply) continue;
    EXPECT_EQ(reply->action, c.action);
    EXPECT_EQ(reply->value, c.value);
    EXPECT_EQ(reply->entries, c.entries);
  }
}

TEST(CardLinkTest, TheAnswerWriterRefusesAnAnswerWithoutIdOrContentAndIsReadBack) {
  // The id is trimmed before it is written, and the empty action leaves no "action" key in the
  // JSON.
  const auto written = buildAgentQuestionReplyLink(QStringLiteral(" r1 "), QString(),
                                                   Json{{"type", "single"}, {"value", "Blue & green"}});
  ASSERT_TRUE(std::holds_alternative<QString>(written));
  // Blanks inside d are written as "+" here, while buildCardLink writes them as "%20" in its JSON
  // form. The two writers must not be merged without keeping that difference.
  EXPECT_EQ(std::get<QString>(written),
            QStringLiteral("nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22r1%22%2C%22response%22%3A%7B%22"
                           "type%22%3A%22single%22%2C%22value%22%3A%22Blue+%26+green%22%7D%7D"));
  const auto read = parseAgentQuestionReplyLink(withContent(std::get<QString>(written)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->requestId, QStringLiteral("r1"));
  EXPECT_EQ(read->value, QStringLiteral("Blue & green"));
  // The answer link is a control text, never a card.
  EXPECT_FALSE(parseChatMessageCard(std::get<QString>(written)));

  // An action is enough without a response, and it is trimmed like the id.
  const auto accept = buildAgentQuestionReplyLink(QStringLiteral("r1"), QStringLiteral(" accept "), std::nullopt);
  EXPECT_EQ(parseAgentQuestionReplyLink(withContent(std::get<QString>(accept)))->action, QStringLiteral("accept"));

  // The action is valid, so the refusal can only come from the id, which is empty once trimmed.
  const auto noId = buildAgentQuestionReplyLink(QStringLiteral(" "), QStringLiteral("accept"), std::nullopt);
  EXPECT_EQ(std::get<CardArgumentError>(noId).argument, QStringLiteral("requestId"));
  // The id is valid here; what is refused is that both the action and the response are absent.
  const auto nothing = buildAgentQuestionReplyLink(QStringLiteral("r1"), QString(), std::nullopt);
  EXPECT_EQ(std::get<CardArgumentError>(nothing).message, QStringLiteral("response or action required"));
}

}  // namespace
}  // namespace nolu::test
