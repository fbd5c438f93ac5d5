// Local inference: the event stream's lines, the endpoint rule, the streaming
// client against the development back end's completions endpoint, and the
// relay through the app's own messaging assembly: the answer streams into the
// open chat and reaches the service in numbered chunks and a finish, also
// across a cut link.
#include "SendTestFixture.h"
#include "core/text/Utf8.h"
#include "im/localinference/LocalInferenceRelay.h"
#include "im/localinference/LocalLlmService.h"
#include "im/localinference/SseLineSplitter.h"
#include "im/streams/InboundStreams.h"

#include <QTcpServer>
#include <random>

using namespace nolu;
using namespace nolu::test;

namespace {

// Lines come from addBytes() as chunks arrive and from close() at the end, and both are gathered
// in order. A read that turns out malformed gives none of its lines, not even good ones before the
// bad bytes: "ok" is lost when it shares the read with C3 28. It stays when the bad byte comes
// only with the next read, since it was handed out before.
TEST(LocalInferenceLines, TheSplitterJoinsLinesAndCharactersAcrossChunks) {
  // Cutting these four bytes as 1 + 2 + 1 leaves no chunk with a whole character, so the splitter
  // has to carry bytes over twice.
  const QByteArray globe = QString::fromUtf8("\xF0\x9F\x8C\x8D").toUtf8();  // four bytes
  struct Case {
    const char* name;
    QList<QByteArray> chunks;
    QStringList lines;  // every line, the closing ones included
    bool fails;
  } cases[] = {
      {"a line across two chunks", {"data: a", "bc\n\n"}, {"data: abc", ""}, false},
      {"a character across chunks",
       {"x" + globe.left(1), globe.mid(1, 2), globe.mid(3) + "\n"},
       {"x" + QString::fromUtf8(globe)},
       false},
      {"carriage returns stay", {"a\r\nb\r\n"}, {"a\r", "b\r"}, false},
      {"the last line without a break", {"one\ntwo"}, {"one", "two"}, false},
      {"an empty chunk", {""}, {}, false},
      {"malformed UTF-8", {"ok\n\xC3\x28\n"}, {}, true},
      {"a truncated character at the end", {"ok\n" + globe.left(2)}, {"ok"}, true},
      {"a character cut into single bytes",
       {"a", globe.left(1), globe.mid(1, 1), globe.mid(2, 1), globe.mid(3, 1), "b\n"},
       {"a" + QString::fromUtf8(globe) + "b"},
       false},
      {"a line break and its carriage return in two reads", {"a\r", "\nb\r\n"}, {"a\r", "b\r"}, false},
      {"many lines in one read, the last one open", {"a\nb\n\nc", "d\n"}, {"a", "b", "", "cd"}, false},
      {"an overlong form", {"a\n\xC0\xAF\n"}, {}, true},
      {"a surrogate", {"a\n\xED\xA0\x80\n"}, {}, true},
      {"past U+10FFFF", {"a\n\xF4\x90\x80\x80\n"}, {}, true},
      {"a broken sequence completed by the next read", {"ok\n\xE2\x82", "\x28\n"}, {"ok"}, true},
      {"a byte order mark opening the stream",
       {"\xEF\xBB\xBF"
        "a\n"},
       {"a"},
       false},
      {"a byte order mark cut across the first reads",
       {"\xEF", "\xBB",
        "\xBF"
        "a\n"},
       {"a"},
       false},
      {"U+FEFF later in the stream is text, at the start of a read too",
       {"a\n",
        "\xEF\xBB\xBF"
        "b\n"},
       {"a", QStringLiteral("\uFEFFb")},
       false},
  };
  // The bound on a line that waits for its end counts characters (UTF-16
  // units), not bytes.
  const qsizetype bound = SseLineSplitter::kMaxPendingChars;
  // This text takes three bytes for each UTF-16 unit, so it is three times the bound in bytes and
  // exactly the bound in units. A byte count would refuse it.
  QByteArray han;
  for (qsizetype i = 0; i < bound; ++i) han += "\xE4\xBD\xA0";
  const struct {
    const char* name;
    QList<QByteArray> chunks;
    bool fails;
  } bounds[] = {
      {"a waiting line at the bound", {QByteArray(bound, 'x')}, false},
      {"one character past it", {QByteArray(bound, 'x'), "y"}, true},
      {"as many characters of three bytes each", {han.left(han.size() / 2), han.mid(han.size() / 2)}, false},
      {"past it only when the line's break never came", {QByteArray(bound + 1, 'x') + "\n"}, false},
  };
  for (const auto& b : bounds) {
    // close() is not called here: the flag is wanted while the line still waits for its break.
    SseLineSplitter s;
    for (const QByteArray& chunk : b.chunks) s.addBytes(chunk);
    EXPECT_EQ(s.failed(), b.fails) << b.name;
  }
  for (const Case& c : cases) {
    SseLineSplitter s;
    QStringList lines;
    for (const QByteArray& chunk : c.chunks) lines += s.addBytes(chunk);
    // Only the end of the stream tells a truncated character from one whose other bytes are still
    // on the way, so failed() is read after close().
    lines += s.close();
    EXPECT_EQ(s.failed(), c.fails) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// However the network cuts a stream, its read gives what reading the whole
// text at once gives: the same answer, or the same failure.
TEST(LocalInferenceLines, TheStreamReadsTheSameHoweverItsBytesAreCut) {
  // The malformed entry must stay last, because the loop below recognises it by its index. The
  // other entries are well-formed UTF-8, with or without content, so each of them may stand
  // anywhere in a stream.
  const QByteArray pool[] = {
      R"(data: {"choices":[{"index":0,"delta":{"content":"tok "}}]})",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x8C\x8D\"}}]}",
      R"(data: {"choices":[{"delta":{"content":"a\"b\\n \u00e9 \ud83c\udf0d"}}]})",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\xEF\xBB\xBF"
      "x\"}}]}",
      "\xC2\xA0"
      "data: {\"choices\":[{\"delta\":{\"content\":\"nb\"}}]}",
      ": keep-alive",
      "event: message",
      "",
      "data: [DONE]",
      R"(data: {"choices":[{"delta":{"role":"assistant"}}]})",
      R"(data: {"choices":[{"delta":{"content":5}}]})",
      R"(data: {"n":1.5e3,"choices":[{"delta":{"content":"e"}}]})",
      "data: {not json",
      "data: {\"choices\":[{\"delta\":{\"content\":\"cut\xC3",  // malformed UTF-8: the stream fails
  };
  // The seed is constant, so the same streams and cuts come up in each run and a failure can be
  // repeated.
  std::mt19937 random(98);
  for (int round = 0; round < 400; ++round) {
    // Rounds 0, 7, 14 and so on up to 399 open with a byte order mark, which makes 58 of the 400.
    QByteArray stream = round % 7 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const int lines = 1 + int(random() % 12);
    for (int i = 0; i < lines; ++i) {
      const std::size_t pick = random() % std::size(pool);
      // The malformed line is one of 14 entries and is kept one time in four, so about one pick in
      // 56 spoils its stream. Without this, many of the longer streams would fail and leave no
      // text to compare. A skipped pick adds no line break either.
      if (pick == std::size(pool) - 1 && random() % 4 != 0) continue;  // few streams fail
      stream += pool[pick];
      // The last line gets its break only about half the time; the others end in a line that
      // close() has to hand over.
      if (i + 1 < lines || random() % 2) stream += random() % 3 == 0 ? "\r\n" : "\n";
    }
    // The whole text at once.
    const QByteArray body = stream.startsWith("\xEF\xBB\xBF") ? stream.mid(3) : stream;
    // The reference is built without the splitter: one opening byte order mark is dropped, the
    // rest is checked, decoded and split in one go. Splitting at the line feed leaves a carriage
    // return on the line, which parseSseLine trims.
    const bool wellFormed = isWellFormedUtf8(body);
    QString whole;
    if (wellFormed) {
      for (const QString& line : decodeUtf8(body).split(u'\n'))
        if (const auto delta = LocalLlmService::parseSseLine(line)) whole += *delta;
    }
    // The same bytes in reads of 1 to 40 bytes.
    SseLineSplitter splitter;
    QString read;
    const auto readLine = [&read](QByteArrayView line) {
      LocalLlmService::appendSseDelta(line, read);
      return true;
    };
    for (qsizetype at = 0; at < stream.size();) {
      // The read is cut to what is left, so the last one ends exactly at the stream's size: with 7
      // bytes to go, a draw of 30 gives 7.
      const qsizetype n = std::min<qsizetype>(1 + qsizetype(random() % 40), stream.size() - at);
      splitter.addBytes(QByteArrayView(stream).sliced(at, n), readLine);
      at += n;
    }
    splitter.close(readLine);
    // Text is compared only for well-formed streams. In a failing one, how much was read before
    // the failure depends on where the cuts fell.
    ASSERT_EQ(splitter.failed(), !wellFormed) << stream.toStdString();
    if (wellFormed) {
      ASSERT_EQ(read, whole) << stream.toStdString();
    }
  }
}

TEST(LocalInferenceLines, OnlyADeltaWithContentIsText) {
  // The delta is taken from the first choice alone, and a JSON error anywhere in the line rejects
  // it, even behind the content: a trailing comma, a number such as 01, or text after the closing
  // brace. Content that is not a string becomes its JSON text, so 5 gives "5", while null and the
  // empty string give nothing. The space after "data:" is required. Unicode spaces around the line
  // are trimmed, but a byte order mark in front is not.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {R"(data: {"choices":[{"delta":{"content":"hi"}}]})", QStringLiteral("hi")},
      {"  data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r", QStringLiteral("x")},
      {R"(data:{"choices":[{"delta":{"content":"hi"}}]})", std::nullopt},
      {": keep-alive", std::nullopt},
      {"event: message", std::nullopt},
      {"data: [DONE]", std::nullopt},
      {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", std::nullopt},
      {R"(data: {"choices":[]})", std::nullopt},
      {"data: {not json", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":"a"}}]} and more)", std::nullopt},
      {R"(data: {"id":"c1","choices":[{"index":0,"delta":{"content":"ok"},"finish_reason":null}],"created":1})",
       QStringLiteral("ok")},
      {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", QStringLiteral("a")},
      {R"(data: {"choices":[1,{"delta":{"content":"b"}}]})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"x":{"content":"no"}}}]})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":5}}]})", QStringLiteral("5")},
      {R"(data: {"choices":[{"delta":{"content":null}}]})", std::nullopt},
      {R"(data: [{"choices":[{"delta":{"content":"a"}}]}])", std::nullopt},
      // Escapes, pairs and the grammar's edges, as the full parser reads them.
      {R"(data: {"choices":[{"delta":{"content":"a\"b\\c\nd \u00e9 \ud83c\udf0d \/"}}]})",
       QStringLiteral("a\"b\\c\nd é 🌍 /")},
      {R"(data: {"choices":[{"delta":{"content":"\ud83c"}}]})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":"\udf0d"}}]})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":"\x"}}]})", std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"a\tb\"}}]}", std::nullopt},
      {R"(data: {"cho\u0069ces":[{"delta":{"content":"k"}}]})", QStringLiteral("k")},
      {R"(data: {"choices":[{"delta":{"content":"a","content":"b"}}]})", QStringLiteral("b")},
      {R"(data: {"choices":[{"delta":{"content":"a"}},]})", std::nullopt},
      {R"(data: {"n":01,"choices":[{"delta":{"content":"a"}}]})", std::nullopt},
      {R"(data: {"n":-0.5,"t":true,"f":false,"z":null,"choices":[{"delta":{"content":"n"}}]})", QStringLiteral("n")},
      {R"(data: {"n":1.5e3,"choices":[{"delta":{"content":"e"}}]})", QStringLiteral("e")},
      {R"(data: {"n":12345678901234567890123,"choices":[{"delta":{"content":"big"}}]})", QStringLiteral("big")},
      {R"(data: {"n":1e999,"choices":[{"delta":{"content":"inf"}}]})", std::nullopt},
      {R"(data: {"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],"choices":[{"delta":{"content":"d"}}]})",
       QStringLiteral("d")},
      {R"(data: {"choices":{"0":{"delta":{"content":"no"}}}})", std::nullopt},
      {R"(data: {"choices":[{"delta":{"content":{"t":1}}}]})", QStringLiteral(R"({"t":1})")},
      // Long runs, read eight bytes at a time up to the quote, escape or control.
      {R"(data: {"choices":[{"delta":{"content":"0123456789abcdef\"q\u00e9 0123456789abcdefgh"}}]})",
       QStringLiteral("0123456789abcdef\"q\u00E9 0123456789abcdefgh")},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"0123456789ab\tcdef0123456789\"}}]}", std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"0123456789abcdef\x1F\"}}]}", std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\x7F\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 x\"}}]}",
       QStringLiteral("\u007F\u00E9\u00E9\u00E9\u00E9\u00E9 x")},
      // Text beyond ASCII, raw and at the line's edges (a Unicode space is trimmed).
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x8C\x8D\"}}]}",
       QStringLiteral("\u4F60\u597D \U0001F30D")},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\xEF\xBB\xBFx\"}}]}", QStringLiteral("\uFEFFx")},
      {"\xC2\xA0"
       "data: {\"choices\":[{\"delta\":{\"content\":\"nb\"}}]}\xE3\x80\x80",
       QStringLiteral("nb")},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\xC3\xA9", std::nullopt},
      {"\xEF\xBB\xBF"
       "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}",
       std::nullopt},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"a\\u00e9\xC3\xA9\\n\"}}]}", QStringLiteral("a\u00E9\u00E9\n")},
  };
  for (const auto& [line, delta] : cases) {
    EXPECT_EQ(LocalLlmService::parseSseLine(decodeUtf8(line)), delta) << line;
    // The stream's own read, over the received bytes, gives the same.
    QString fromBytes = QStringLiteral("before");
    // The text starts as "before" to show that a delta is appended and never replaces what is
    // there, and that a line without one leaves the text untouched.
    const bool found = LocalLlmService::appendSseDelta(QByteArrayView(line), fromBytes);
    EXPECT_EQ(found, delta.has_value()) << line;
    EXPECT_EQ(fromBytes, QStringLiteral("before") + delta.value_or(QString())) << line;
  }
  // One trailing slash goes; of two, one stays before "/v1".
  EXPECT_EQ(LocalLlmService::trimTrailingSlash(QStringLiteral(" http://h:1/ ")), QStringLiteral("http://h:1"));
  EXPECT_EQ(LocalLlmService::trimTrailingSlash(QStringLiteral("http://h:1//")), QStringLiteral("http://h:1/"));
}

// The stream's reader keeps the bytes around the last content it read whole:
// each line, read right after a line of that shape, gives what the line read
// alone gives (a string that closes early, a bad escape or a control
// character, another shape, lines that are no events).
TEST(LocalInferenceLines, TheStreamsReaderGivesWhatEachLineGivesAlone) {
  const QByteArray shape = R"(data: {"id":"c1","choices":[{"index":0,"delta":{"content":"%1"}}],"created":7})";
  // The middle goes in as raw bytes without escaping. That lets a case close the string early and
  // bring its own members: a","content":"b gives two content members, of which the last one
  // counts.
  const auto shaped = [&shape](const char* middle) { return QByteArray(shape).replace("%1", middle); };
  // A middle that ends in a single backslash escapes the quote meant to close the string, so the
  // text runs on into the bytes behind it; with two backslashes the quote closes as usual. A
  // reader that matched only the known bytes before and after the text would take both for
  // complete strings.
  const QByteArray lines[] = {
      shaped("tok "),
      shaped(""),
      shaped(R"(a\"b\\ \u00e9 \ud83c\udf0d \/)"),
      shaped("\xE4\xBD\xA0 \xF0\x9F\x8C\x8D"),
      shaped(R"(a","content":"b)"),
      shaped(R"(a"}}],"choices":[{"delta":{"content":"z)"),
      shaped(R"(a"},"delta":{"content":"q)"),
      shaped(R"(\ud83c)"),
      shaped(R"(\x)"),
      shaped("a\tb"),
      shaped(R"(a\)"),
      shaped(R"(a\\)"),
      shaped(R"(")"),
      shaped("tok \r"),
      shaped("tok ") + "\r",
      "  " + shaped("sp") + "  ",
      "\xC2\xA0" + shaped("nb"),
      shaped("tok ").replace("data: ", "data:"),
      shaped("tok ").replace(R"("created":7)", R"("created":8)"),
      shaped("tok ").replace(R"("created":7)", R"("created":1e9)"),
      shaped("tok ").replace(R"("content":"tok ")", R"("content":5)"),
      shaped("tok ").replace(R"("created":7)", R"("created":7,"choices":[{"delta":{"content":"late"}}])"),
      R"(data: {"choices":[{"delta":{"content":"other"}}]})",
      R"(data: {"choices":[{"delta":{"role":"assistant"}}]})",
      R"(data: {"choices":[{"delta":{"content":{"t":1}}}]})",
      ": keep-alive",
      "data: [DONE]",
      "",
  };
  // Every line after every other: each shape is the one the reader holds.
  for (const QByteArray& learned : lines) {
    for (const QByteArray& line : lines) {
      // A fresh reader for each pair holds nothing but what the first line taught it. That line's
      // text goes to a string of its own, since only the second line is compared.
      SseDeltaReader reader;
      QString ignored;
      reader.append(learned, ignored);
      QString alone = QStringLiteral("before");
      QString read = alone;
      const bool found = LocalLlmService::appendSseDelta(QByteArrayView(line), alone);
      EXPECT_EQ(reader.append(line, read), found) << learned.toStdString() << " then " << line.toStdString();
      EXPECT_EQ(read, alone) << learned.toStdString() << " then " << line.toStdString();
    }
  }
  // A stream of one shape gives its whole text.
  SseDeltaReader reader;
  QString text;
  // One reader takes all five lines. The empty content in the middle adds nothing and must not
  // disturb the lines after it.
  for (const char* word : {"one ", "two ", R"(th\"ree)", "", " \xE5\xA5\xBD"}) reader.append(shaped(word), text);
  EXPECT_EQ(text, QStringLiteral("one two th\"ree \u597D"));
}

// Texts longer than a word, in a stream of one shape: plain runs of any
// length, and a quote, escape, control character or text beyond ASCII at
// each place in the run, read as each line alone reads them; lines cut short
// inside the bytes around the text are no events of that shape.
TEST(LocalInferenceLines, LongTextsOfTheKnownShapeReadAsEachLineAlone) {
  const QByteArray shape = R"(data: {"choices":[{"index":0,"delta":{"content":"%1"}}],"id":"c1"})";
  const auto shaped = [&shape](const QByteArray& middle) { return QByteArray(shape).replace("%1", middle); };
  QList<QByteArray> lines;
  // Sizes 1 to 19 lie below, on and beyond 8 and 16, the places where a reader that goes eight
  // bytes at a time changes from whole words to the remainder.
  for (int size = 1; size <= 19; ++size) {
    const QByteArray run(size, 'a');
    lines.append(shaped(run));
    // Each odd piece is put at every offset, before the first letter and behind the last one
    // included. A run of n letters has n + 1 places, so the six pieces give 1254 lines over all
    // sizes. Behind the last letter, a lone backslash takes the closing quote with it.
    for (const QByteArray& odd : {QByteArray("\""), QByteArray("\\n"), QByteArray("\t"), QByteArray("\x01"),
                                  QByteArray("\xC3\xA9"), QByteArray("\\")})
      for (int at = 0; at <= size; ++at) lines.append(shaped(QByteArray(run).insert(at, odd)));
  }
  const QByteArray whole = shaped("abcdefghijkl");
  // The cuts at 1, 6, 11 and so on fall in the bytes before the text, in the text and in the bytes
  // after it. The full length is left out, so each of these lines lacks at least its closing
  // brace.
  for (qsizetype cut = 1; cut < whole.size(); cut += 5) lines.append(whole.first(cut));
  lines.append(whole + "\r");
  lines.append(whole + "\r\r");
  lines.append(whole + " ");
  for (const QByteArray& line : lines) {
    SseDeltaReader reader;
    QString read;
    // Teaches the reader the shape; its text is then overwritten, so that both sides start from
    // "before".
    reader.append(shaped("learn"), read);
    read = QStringLiteral("before");
    QString alone = read;
    const bool found = LocalLlmService::appendSseDelta(QByteArrayView(line), alone);
    EXPECT_EQ(reader.append(line, read), found) << line.toStdString();
    EXPECT_EQ(read, alone) << line.toStdString();
  }
}

TEST(LocalInferenceLines, OnlyThisMachineOrTheAgentsOwnEndpointIsUsed) {
  const struct {
    const char* endpoint;
    const char* configured;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:11434", "", true},
      {"http://localhost:8080/", "", true},
      {"https://[::1]:8443", "", true},
      {"http://127.9.9.9:1", "", true},
      {"http://192.168.1.20:11434", "", false},
      {"http://192.168.1.20:11434/", "http://192.168.1.20:11434", true},
      {"http://example.com", "", false},
      {"http://127.0.0.1.example.com", "", false},
      {"http://user@127.0.0.1:80", "", false},
      {"file:///etc/passwd", "", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAllowedLocalEndpoint(QString::fromLatin1(c.endpoint), QString::fromLatin1(c.configured)), c.allowed)
        << c.endpoint;
}

// Adds to the end-to-end fixture an agent that belongs to alice_ and a private session of the two.
// The tests write into that session and follow the answer on two sides: in the chat window and in
// the relays the development server records.
class LocalInference : public SendEndToEnd {
 protected:
  void SetUp() override {
    SendEndToEnd::SetUp();
    // A fatal failure in the base SetUp() only returns from that function. Without this check the
    // lines below would use a server or user that may not have been set up.
    if (HasFatalFailure()) return;
    agent_ = server_->agents()->addAgent(alice_, QStringLiteral("Local Llama"), 2);
    ASSERT_FALSE(agent_.isEmpty());
    local_ = msg().createSession(QStringLiteral("private"), {alice_, agent_});
    // The tests that step in while an answer is streaming raise the first value to 20 themselves.
    li().setStreamPacing(1, 23);
  }
  dev::DevLocalInference& li() { return *server_->localInference(); }
  QString base() const { return server_->localInference()->endpoint(); }

  // Waits in real time while the manual clock moves 20 ms each 5 ms.
  bool pump(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
      if (elapsed.elapsed() > timeoutMs) return false;
      // qWait runs the event loop, which sockets and timers need to make progress. The limit above
      // counts real time, while the manual clock runs up to four times as fast: a 500 ms time-out
      // on that clock is over after 25 rounds, about 125 ms of real waiting. Tests that check such
      // a time-out use QTest::qWaitFor and move the clock themselves.
      QTest::qWait(5);
      clock_.advance(20);
    }
    return true;
  }
  // Gives a copy of the first match in window order, so it stays usable when the window changes,
  // but it does not follow later updates; callers ask again in each round. It is empty until the
  // agent has a row.
  std::optional<MessageModel> agentAnswer() {
    for (const MessageModel& m : window().messageWindow())
      if (m.sender_id == agent_ && m.msg_type == 1) return m;
    return std::nullopt;
  }
  // The return type has to be void for ASSERT_TRUE. A failure ends this helper only, and the
  // calling test goes on.
  void send(const QString& text) {
    ASSERT_TRUE(QCoro::waitFor(road().sendTextMessage({.content = text, .sessionId = local_})));
  }

  // Errors and completions share one counter, so a request that reports both, or either one twice,
  // shows as 2. The optionals alone would hide a repeated report.
  struct Outcome {
    QStringList deltas;
    std::optional<QString> error;
    std::optional<QString> done;
    int ends = 0;
  };
  // The callbacks share ownership of the record, so one that comes late, after the test has gone
  // on to its next case, still writes to a living object and not into the new case's record.
  LocalLlmCallbacks recordInto(std::shared_ptr<Outcome> out) {
    return {.onDelta = [out](const QString& d) { out->deltas << d; },
            .onError =
                [out](const QString& e) {
                  out->error = e;
                  ++out->ends;
                },
            .onDone =
                [out](const QString& t) {
                  out->done = t;
                  ++out->ends;
                }};
  }

  QString agent_;
  QString local_;
};

TEST_F(LocalInference, TheClientStreamsAWholeAnswerAndReportsEachFailureOnce) {
  LocalLlmService llm(clock_, *sharedNetworkAccessManager(), 500);
  li().setAnswer(QStringLiteral("Grüße aus dem Modell, 你好 🌍 and more"));
  const QList<LocalChatMessage> messages{{QStringLiteral("user"), QStringLiteral("hi")}};
  const struct {
    const char* name;
    QString endpoint;
    std::optional<QString> errorStart;  // none: the whole answer
  } cases[] = {
      {"the base", base(), std::nullopt},
      {"one trailing slash", base() + u'/', std::nullopt},
      {"an error status, whatever its body", base() + QStringLiteral("/elsewhere"), QStringLiteral("HTTP 404: ")},
      {"nothing listens", QStringLiteral("http://127.0.0.1:1"), QStringLiteral("connection error: ")},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Outcome>();
    llm.streamChat(c.endpoint, messages, QStringLiteral("dev-local"), QStringLiteral("s1"), recordInto(out));
    ASSERT_TRUE(pump([&] { return out->ends > 0; })) << c.name;
    // The wait above stops at the first report. These 20 ms give a second one time to arrive
    // before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(out->ends, 1) << c.name;
    if (c.errorStart) {
      ASSERT_TRUE(out->error) << c.name;
      EXPECT_TRUE(out->error->startsWith(*c.errorStart)) << c.name << ": " << out->error->toStdString();
    } else {
      EXPECT_EQ(out->done, QStringLiteral("Grüße aus dem Modell, 你好 🌍 and more")) << c.name;
      // The final text has to equal the deltas put together, so a caller may use either. More than
      // three deltas show that the answer came in pieces and not as one block at the end.
      EXPECT_EQ(out->deltas.join(QString()), out->done.value_or(QString())) << c.name;
      EXPECT_GT(out->deltas.size(), 3) << c.name;
    }
    // All cases use the session "s1", so each request must have released it before the next one
    // starts.
    EXPECT_FALSE(llm.isRunning(QStringLiteral("s1"))) << c.name;
  }
  // Every case sends the same model and messages, so it does not matter which of them was the last
  // to reach the endpoint.
  const Json body = li().lastCompletionBody();
  EXPECT_EQ(body.value("model", Json()), "dev-local");
  EXPECT_EQ(body.value("stream", Json()), true);
  EXPECT_EQ(body["messages"], (Json::array({{{"role", "user"}, {"content", "hi"}}})));
}

TEST_F(LocalInference, AStalledEndpointEndsInATimeOutAndACancelKeepsWhatArrived) {
  LocalLlmService llm(clock_, *sharedNetworkAccessManager(), 500);
  li().setStall(true);
  auto stalled = std::make_shared<Outcome>();
  llm.streamChat(base(), {{QStringLiteral("user"), QStringLiteral("hi")}}, QStringLiteral("m"), QStringLiteral("s1"),
                 recordInto(stalled));
  // The manual clock must stand still during this wait. pump() would move it 20 ms a round and
  // could use up the 500 ms before the test gets to measure them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !stalled->deltas.isEmpty(); }, kWaitMs)) << "the first piece arrives";
  clock_.advance(400);
  QTest::qWait(30);
  EXPECT_EQ(stalled->ends, 0) << "still within the idle time-out";
  // 400 + 200 = 600 ms without a new piece is past the limit of 500 given to the service; the 400
  // before were not.
  clock_.advance(200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stalled->ends > 0; }, kWaitMs));
  EXPECT_EQ(stalled->error, QStringLiteral("connection timeout"));
  EXPECT_FALSE(stalled->done);

  // A cancel of a session's request: what arrived is its answer.
  auto cancelled = std::make_shared<Outcome>();
  llm.streamChat(base(), {{QStringLiteral("user"), QStringLiteral("hi")}}, QStringLiteral("m"), QStringLiteral("s2"),
                 recordInto(cancelled));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelled->deltas.isEmpty(); }, kWaitMs));
  // A cancel ends through onDone with the text so far and not through onError, so the caller keeps
  // a partial answer.
  llm.cancel(QStringLiteral("s2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->ends > 0; }, kWaitMs));
  EXPECT_EQ(cancelled->done, cancelled->deltas.join(QString()));
  EXPECT_FALSE(cancelled->error);
}

TEST_F(LocalInference, TheAnswerStreamsIntoTheChatAndReachesTheServiceWhole) {
  connectLink();
  enter(local_);
  ims().clearReceived();
  send(QStringLiteral("what is two and two?"));
  // The agent's row can be in the chat while its text is still growing, so its presence is not
  // enough: the status tells that the answer is complete.
  ASSERT_TRUE(pump([&] {
    const auto a = agentAnswer();
    return a && a->status == QStringLiteral("success") && !a->content.isEmpty();
  }));
  const MessageModel shown = *agentAnswer();
  EXPECT_TRUE(shown.content.contains(QStringLiteral("what is two and two?"))) << shown.content.toStdString();
  EXPECT_TRUE(shown.content.endsWith(QStringLiteral("你好，世界 🌍"))) << "split characters decoded whole";
  // The chat can be finished before the last frames have reached the server, hence a second wait.
  // The relay is looked up again each time, as value() returns a copy.
  ASSERT_TRUE(pump([&] { return li().relays().value(shown.msg_id).finalContent.has_value(); }));
  const dev::DevLocalInference::Relay relay = li().relays().value(shown.msg_id);
  EXPECT_EQ(*relay.finalContent, shown.content);
  EXPECT_EQ(relay.chunkText, shown.content) << "every delta relayed";
  ASSERT_FALSE(relay.chunkSeqs.isEmpty());
  // The numbers start at 1 and follow the order of arrival. Had chunk 2 of three been lost, the
  // list would read 1, 3 and fail at index 1; a chunk taken twice fails in the same way.
  for (int i = 0; i < relay.chunkSeqs.size(); ++i) EXPECT_EQ(relay.chunkSeqs[i], i + 1) << "no gaps";
  EXPECT_EQ(li().startCount(), 1);
  // The completion had the system prompt and the question from the store.
  const Json asked = li().lastCompletionBody()["messages"];
  EXPECT_EQ(asked.front().value("role", Json()), "system");
  EXPECT_EQ(asked.back(), (Json{{"role", "user"}, {"content", "what is two and two?"}}));
  EXPECT_FALSE(im_->features().localInference.hasActiveRun(local_));

  // The stored reply after a restart, on both sides.
  startClient();
  const auto stored = QCoro::waitFor(db_->getMessageByMsgId(shown.msg_id));
  ASSERT_TRUE(stored.hasValue() && stored.value().has_value());
  EXPECT_EQ(QString::fromStdString(stored.value()->value("content", std::string())), shown.content);
  const Json onServer = msg().messageById(shown.msg_id);
  EXPECT_EQ(QString::fromStdString(onServer.value("content", std::string())), shown.content);
}

TEST_F(LocalInference, ALinkCutBeforeTheFinishDeliversTheRestOnceItIsBack) {
  li().setStreamPacing(20, 23);
  connectLink();
  enter(local_);
  send(QStringLiteral("tell me slowly"));
  // The first chunk reached the service: the link goes away until the
  // answer has finished here.
  const quint16 port = ims().port();
  // A relay with a chunk proves that the start was acknowledged and text is flowing, so the cut
  // falls between the start and the finish.
  ASSERT_TRUE(pump([&] {
    for (const auto& r : li().relays())
      if (!r.chunkSeqs.isEmpty()) return true;
    return false;
  }));
  // The model's answer comes over HTTP and not over this link, so it runs on to its end here while
  // the relay to the service stands still.
  ims().close();
  ASSERT_TRUE(pump([&] {
    const auto a = agentAnswer();
    return a && a->status == QStringLiteral("success");
  }));
  const MessageModel shown = *agentAnswer();
  // The answer is complete on this side, but the service has no finish for it; the relay keeps it
  // as undelivered until the link is back.
  EXPECT_EQ(im_->features().localInference.undeliveredCount(), 1);
  EXPECT_FALSE(li().relays().value(shown.msg_id).finalContent);

  // The server returns on the port it had before, where the reconnecting client looks for it.
  ASSERT_EQ(ims().listen(port), port);
  ASSERT_TRUE(awaitReconnect());
  ASSERT_TRUE(pump([&] { return li().relays().value(shown.msg_id).finalContent.has_value(); }));
  const dev::DevLocalInference::Relay relay = li().relays().value(shown.msg_id);
  EXPECT_EQ(*relay.finalContent, shown.content);
  EXPECT_EQ(relay.chunkText, shown.content) << "the tail too";
  // The numbering runs on across the cut: what is sent after the reconnect continues the count and
  // neither starts again at 1 nor repeats a chunk.
  for (int i = 0; i < relay.chunkSeqs.size(); ++i) EXPECT_EQ(relay.chunkSeqs[i], i + 1);
  EXPECT_EQ(im_->features().localInference.undeliveredCount(), 0);
}

TEST_F(LocalInference, ALateAcknowledgementMovesTheStreamingReplyWholeToItsId) {
  // The first start's acknowledgement is held; the second start is answered
  // and the answer streams under its id until the held one arrives late.
  li().setStreamPacing(20, 23);
  connectLink();
  enter(local_);
  li().holdNextStartAck();
  send(QStringLiteral("are you there?"));
  // Both counts are needed: the start has arrived, and its acknowledgement is held back and not
  // still on its way.
  ASSERT_TRUE(pump([&] { return li().startCount() == 1 && li().heldStartAcks() == 1; }));
  // Moves the clock by the whole time-out in one step, after which the relay sends its second
  // start.
  clock_.advance(LocalInferenceRelay::kStartAckTimeoutMs);
  ASSERT_TRUE(pump([&] {
    for (const auto& r : li().relays())
      if (!r.chunkSeqs.isEmpty()) return true;
    return false;
  }));
  QString first;  // the id the held acknowledgement names
  // Each start has its own entry on the server. Only the second has received chunks by now, so the
  // entry without any belongs to the held start.
  for (auto it = li().relays().cbegin(); it != li().relays().cend(); ++it)
    if (it->chunkSeqs.isEmpty()) first = it.key();
  ASSERT_FALSE(first.isEmpty());
  // Collects all rows of the agent, where agentAnswer() stops at the first. A placeholder left
  // behind under the other id would show as a second row.
  const auto agentRows = [&] {
    QList<MessageModel> rows;
    for (const MessageModel& m : window().messageWindow())
      if (m.sender_id == agent_) rows.append(m);
    return rows;
  };
  ASSERT_TRUE(pump([&] { return agentRows().size() == 1; })) << "the reply streams under the second id";
  const QString second = agentRows().front().msg_id;
  EXPECT_NE(second, first);
  // Released while the answer is still streaming, so the reply has to change its id with part of
  // its text already shown and relayed.
  li().releaseHeldStartAcks();
  ASSERT_TRUE(pump([&] {
    const auto a = agentAnswer();
    return a && a->status == QStringLiteral("success");
  }));

  const QList<MessageModel> rows = agentRows();
  ASSERT_EQ(rows.size(), 1) << "one reply in the chat, no stale placeholder";
  EXPECT_EQ(rows.front().msg_id, first);
  EXPECT_TRUE(rows.front().content.contains(QStringLiteral("are you there?")));
  InboundStreams& streams = im_->features().streams;
  EXPECT_FALSE(streams.isKnownStreamMessage(second));
  EXPECT_FALSE(streams.isKnownStreamMessage(first)) << "the stream ended under its new id";
  ASSERT_TRUE(pump([&] { return li().relays().value(first).finalContent.has_value(); }));
  const dev::DevLocalInference::Relay relay = li().relays().value(first);
  EXPECT_EQ(*relay.finalContent, rows.front().content);
  // Part of the text had already gone out under the second id. The first id still has to hold all
  // of it with numbers from 1, so that part is sent once more under the new id.
  EXPECT_EQ(relay.chunkText, rows.front().content) << "the whole answer under the new id";
  for (int i = 0; i < relay.chunkSeqs.size(); ++i) EXPECT_EQ(relay.chunkSeqs[i], i + 1);
  EXPECT_FALSE(li().relays().value(second).finalContent) << "nothing finishes the abandoned id";
  const auto stored = QCoro::waitFor(db_->getMessageByMsgId(second));
  // The outer check tells that the query itself worked, the inner one whether there is a row.
  // Without the outer one, a database error could pass for "no row".
  ASSERT_TRUE(stored.hasValue());
  EXPECT_FALSE(stored.value().has_value()) << "no stored row under the old id";
}

TEST_F(LocalInference, StartsWithoutAnswerEndAfterThreeAndARefusedEndpointIsNeverAsked) {
  connectLink();
  enter(local_);
  li().dropNextStartAcks(3);
  send(QStringLiteral("anyone?"));
  LocalInferenceRelay& relay = im_->features().localInference;
  ASSERT_TRUE(pump([&] { return li().startCount() == 1; }));
  EXPECT_TRUE(relay.isInFlight(local_));
  clock_.advance(LocalInferenceRelay::kStartAckTimeoutMs);
  // From here on the clock moves only by the explicit steps, so each further start answers exactly
  // one time-out. pump() would add time of its own and blur which step caused it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return li().startCount() == 2; }, kWaitMs));
  clock_.advance(LocalInferenceRelay::kStartAckTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return li().startCount() == 3; }, kWaitMs));
  // The third time-out is the last: the relay gives up and clears its state for the session, and
  // the start count stays at 3.
  clock_.advance(LocalInferenceRelay::kStartAckTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.isInFlight(local_); }, kWaitMs));
  EXPECT_EQ(li().startCount(), 3);
  EXPECT_EQ(relay.pendingStartCount(), 0);
  EXPECT_FALSE(agentAnswer()) << "nothing shown";
  // The model is asked only once a start has been acknowledged, so three starts without an answer
  // cause no completion request.
  EXPECT_EQ(li().completionRequests(), 0);

  // A hint naming another host of the network: no start, no request.
  li().setEndpoint(QStringLiteral("http://192.0.2.10:11434"));
  send(QStringLiteral("and now?"));
  // There is no condition to wait for when nothing should happen, so the test allows a short time
  // on both clocks. The expected 3 starts are those of the first part.
  QTest::qWait(100);
  clock_.advance(100);
  EXPECT_EQ(li().startCount(), 3);
  EXPECT_FALSE(relay.isInFlight(local_));
  EXPECT_EQ(li().completionRequests(), 0);
}

}  // namespace
