/*
 * Checks the Mermaid parser from its entry point, and the pattern engine on its own. Most tests
 * pass sources to parseMermaid and look either at the text dump makes of the result or at the pair
 * of model and error, of which exactly one must be set. The log test and the time zone test change
 * state of the whole process, the Qt message handler and TZ, and put it back before they examine
 * what they gathered.
 */
#include <gtest/gtest.h>

#include <QtGlobal>
#include <ctime>

#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/json/MermaidModelJson.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"
#include "mermaid/parser/text/MermaidRegex.h"

namespace nolu {
namespace {

using mermaid::MermaidRegex;

// Turns either outcome into one string, so that two parses compare with a plain equality. The JSON
// is compact, which the searches for pieces such as "kind":"flowchart" rely on.
std::string dump(const ChatMermaidParseResult& r) {
  return r.diagram ? mermaidModelJson(*r.diagram, -1) : "error: " + r.error.value_or(QString()).toStdString();
}

TEST(MermaidEntry, LineEndsAndSurroundingSpaceDoNotChangeTheResult) {
  const QString lf = QStringLiteral("flowchart LR\n  A[Start] --> B{Ok?}\n  B -- yes --> C\n");
  QString crlf = lf;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const std::string expected = dump(parseMermaid(lf));
  EXPECT_EQ(dump(parseMermaid(crlf)), expected);
  // The ideographic space U+3000 and the no-break space U+00A0 must be trimmed like ASCII space.
  EXPECT_EQ(dump(parseMermaid(QStringLiteral("\u3000\n") + lf + QStringLiteral("\u00a0\t"))), expected);
  // Without this the comparisons above would also hold if all three parses gave the same error.
  EXPECT_NE(expected.find("\"kind\":\"flowchart\""), std::string::npos);
}

// Chat text never reaches the developer log, also when a parse fails on it.
TEST(MermaidEntry, AFailedParseLogsNoTextOfTheMessage) {
  // A message handler is a plain function pointer, so the lambda cannot capture; a static list is
  // within its reach without that. It is cleared because it survives a repeated run in the same
  // process.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { logged.push_back(m); });
  // Every source must fail to parse, and all but the last carry the word the log is searched for.
  const char* secrets[] = {"flowchart TD\nA --> secretword[",  "flowchart TD\nsubgraph secretword\nA",
                           "flowchart TD\nend %% secretword",  "secretword",
                           "flowchart TD\nA & --> secretword", "flowchart TD\nA -->"};
  for (const char* source : secrets) EXPECT_FALSE(parseMermaid(QString::fromUtf8(source)).ok()) << source;
  qInstallMessageHandler(previous);
  for (const QString& line : logged) EXPECT_FALSE(line.contains(QStringLiteral("secretword"))) << line.toStdString();
}

// The shared pattern engine: ECMAScript groups and priorities.
TEST(MermaidRegexEngine, GroupsFollowGreedyLazyAndAlternativePriorities) {
  // Group 0 is the whole match. Group and text are not looked at when matches is false.
  struct Case {
    const char* pattern;
    int options;
    const char16_t* subject;
    bool matches;
    int group;
    const char16_t* text;
  };
  // In "id [a] b]" the greedy group runs on to the last bracket and gives "a] b", while the lazy
  // group before the colon stops at "key". Of two alternatives only the one taken has text: "|x|"
  // fills group 1, a bare label group 2. The last rows pin ECMAScript rules: $ does not match
  // before a final line break, a dot stops at U+2028, and U+0085 is no white space.
  const Case cases[] = {
      {"^(\\S+)\\s*\\[(.+)\\]\\s*$", 0, u"id [a] b]", true, 2, u"a] b"},
      {"^(.+?)\\s*:\\s*(.*)$", 0, u"key :  value: more", true, 1, u"key"},
      {"^(.+?)\\s*:\\s*(.*)$", 0, u"key :  value: more", true, 2, u"value: more"},
      {"^(flowchart|graph)\\s+(TD|TB|BT|LR|RL)\\s*$", MermaidRegex::ignoreCase, u"GRAPH lr ", true, 2, u"lr"},
      {"^(flowchart|graph)\\s+(TD|TB|BT|LR|RL)\\s*$", 0, u"graph lr", false, 0, u""},
      {"^--\\s*(?:\\|([^|]+)\\||([^|]+?))\\s*(-{2,}>|-{3,})", 0, u"-- a b ---> c", true, 2, u"a b"},
      {"^--\\s*(?:\\|([^|]+)\\||([^|]+?))\\s*(-{2,}>|-{3,})", 0, u"-- |x| --> c", true, 1, u"x"},
      {"^[A-Za-z0-9_]+@(?=[-=<])", 0, u"e1@-->", true, 0, u"e1@"},
      {"^[A-Za-z0-9_]+@(?=[-=<])", 0, u"e1@x", false, 0, u""},
      {"<br\\s*/?\\s*>", MermaidRegex::ignoreCase, u"a<BR />b", true, 0, u"<BR />"},
      {"a{2,3}", 0, u"caaaa", true, 0, u"aaa"},
      {"a{2,3}?", 0, u"caaaa", true, 0, u"aa"},
      {"x$", 0, u"x\n", false, 0, u""},
      {".+", 0, u"ab\u2028cd", true, 0, u"ab"},
      {"[^,}]+", 0, u"  v , w", true, 0, u"  v "},
      {"\\s", 0, u"a\u0085b", false, 0, u""},
  };
  for (const Case& c : cases) {
    const MermaidRegex re(c.pattern, c.options);
    const auto m = re.search(QStringView(c.subject));
    const std::string label = std::string(c.pattern) + " on " + QString::fromUtf16(c.subject).toStdString();
    // Stops the test on a wrong match result, since the group's text would then mean nothing.
    ASSERT_EQ(m.matched(), c.matches) << label;
    if (c.matches) {
      EXPECT_EQ(m.text(c.group), QString::fromUtf16(c.text)) << label;
    }
  }
}

// Sources built to make a parser work hard: each returns one result, and the
// fans and nestings that would grow without bound are refused.
TEST(MermaidHostile, HostileSourcesEndInOneBoundedResult) {
  auto repeat = [](const char* unit, int times, const char* head = "", const char* tail = "") {
    QString s = QString::fromUtf8(head);
    const QString u = QString::fromUtf8(unit);
    for (int i = 0; i < times; ++i) s += u;
    return s + QString::fromUtf8(tail);
  };
  // Each side names 3001 nodes, 3000 numbered and one bare, so a single statement asks for 3001
  // times 3001, about nine million edges. It has to be refused, not built.
  QString fan = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 3000; ++i) fan += QStringLiteral("a%1&").arg(i);
  fan += QStringLiteral("a --> ");
  for (int i = 0; i < 3000; ++i) fan += QStringLiteral("b%1&").arg(i);
  fan += QStringLiteral("b");
  struct Case {
    const char* name;
    QString source;
    std::optional<QString> error;  // absent: a model
  };
  const std::vector<Case> cases = {
      {"a chain of unlabelled links", repeat("a -- ", 15000, "flowchart TD\n", "a"), std::nullopt},
      {"a chain of dotted links", repeat("a -. ", 25000, "flowchart TD\n", "a"),
       QStringLiteral("invalid mermaid edge statement: ")},
      {"nested subgraphs", repeat("subgraph s\n", 10000, "flowchart TD\n", "a\n"),
       QStringLiteral("flowchart subgraphs nested too deeply")},
      {"a fan of every pair", fan, QStringLiteral("mermaid flowchart has too many edges")},
      {"an unclosed quote", repeat("a --> b\n", 12000, "flowchart TD\nx['\n"),
       QStringLiteral("invalid mermaid node statement: ")},
      {"open brackets", repeat("[", 100000, "flowchart TD\na"), QStringLiteral("invalid mermaid node statement: ")},
      {"open parentheses", repeat("(", 100000, "flowchart TD\na"), QStringLiteral("invalid mermaid node statement: ")},
      {"a long arrow", repeat("-", 100000, "flowchart TD\na ", "> b"), std::nullopt},
      {"many bar labels", repeat("a -->|x| ", 12000, "flowchart TD\n", "a"), std::nullopt},
      {"only separators", repeat(";", 100000), QStringLiteral("empty mermaid")},
      {"line-break tags", repeat("<br>", 25000, "flowchart TD\na[", "]"), std::nullopt},
      {"nested loops", repeat("loop x\n", 14000, "sequenceDiagram\nA->>B: m\n"),
       QStringLiteral("sequence group not closed")},
      {"dividers in deep groups", repeat("alt x\nelse\n", 8000, "sequenceDiagram\nA->>B: m\n"),
       QStringLiteral("sequence group not closed")},
      {"nested composite blocks", repeat("block:b\n", 12000, "block-beta\n"),
       QStringLiteral("block diagram nested too deeply")},
      {"a staircase mindmap",
       [] {
         // Each line is indented one space more than the last and so becomes its child: 440 levels
         // with the root, for about 97,000 spaces of text.
         QString s = QStringLiteral("mindmap\nroot\n");
         for (int i = 1; i < 440; ++i) s += QString(i, u' ') + QStringLiteral("n\n");
         return s;
       }(),
       QStringLiteral("mindmap nested too deeply")},
      {"a staircase treemap",
       [] {
         // The same staircase without a separate root line: indents 0 to 439 make 440 levels.
         QString s = QStringLiteral("treemap\n");
         for (int i = 0; i < 440; ++i) s += QString(i, u' ') + QStringLiteral("n: 1\n");
         return s;
       }(),
       QStringLiteral("treemap nested too deeply")},
      {"many commits", repeat("commit\n", 14000, "gitGraph\n"),
       QStringLiteral("git graph has too many commits or branches")},
      {"many branches",
       [] {
         QString s = QStringLiteral("gitGraph\ncommit\n");
         for (int i = 0; i < 9000; ++i) s += QStringLiteral("branch b%1\n").arg(i);
         return s;
       }(),
       QStringLiteral("git graph has too many commits or branches")},
      {"a huge gantt duration", repeat("t :2024-01-01, 99999999999999999999y\n", 2500, "gantt\n"),
       QStringLiteral("unsupported gantt task: ")},
      {"a long gantt chain",
       [] {
         // Each task starts where the one before it ends. 4000 tasks of 1,000,000 days reach four
         // billion days, more than a signed 32-bit number holds, and the result must still be a
         // model.
         QString s = QStringLiteral("gantt\nt0 :t0, 2024-01-01, 1000000d\n");
         for (int i = 1; i < 4000; ++i) s += QStringLiteral("t :t%1, after t%2, 1000000d\n").arg(i).arg(i - 1);
         return s;
       }(),
       std::nullopt},
      {"a wide numeric axis", repeat("x-axis T -1e308 --> 1e308\n", 4000, "xychart\n"), std::nullopt},
      {"a long state line", repeat("a", 100000, "stateDiagram\nx --> ", " : label"), std::nullopt},
      {"a long class relation", repeat(" ", 100000, "classDiagram\nA", "-- B"), std::nullopt},
      {"a long requirement relation", repeat("- ", 50000, "requirementDiagram\nelement e\n}\na"), std::nullopt},
      {"radar curves", repeat("curve c{1, 2, 3}, ", 5000, "radar\naxis a, b, c\n"), std::nullopt},
      {"a long sankey line", repeat("\"\"", 50000, "sankey\n\"", "\",b,1"), std::nullopt},
  };
  for (const Case& c : cases) {
    const ChatMermaidParseResult r = parseMermaid(c.source);
    // Stops here if both or neither are set, as the checks below read one or the other.
    ASSERT_NE(r.diagram == nullptr, !r.error.has_value()) << c.name;
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error.value_or(QString()).toStdString().substr(0, 200);
      continue;
    }
    ASSERT_TRUE(r.error) << c.name;
    // Only the start is compared, so what follows a text such as "invalid mermaid node statement:
    // " is left open. The message on failure is cut to 200 characters, because the sources are
    // very long.
    EXPECT_TRUE(r.error->startsWith(*c.error)) << c.name << ": " << r.error->toStdString().substr(0, 200);
  }
}

// Task days are calendar days: the clock change of the local zone moves no
// task, whichever zone the chat runs in.
TEST(MermaidGantt, TasksAcrossAClockChangeDoNotDependOnTheTimeZone) {
  // In Berlin 31 March 2024 has 23 hours and 27 October 25. Spring covers 30 and 31 March, so next
  // must start on 1 April; autumn spans 49 hours there and must still count as 2 days.
  const QString source = QStringLiteral(
      "gantt\nsection s\nspring :a, 2024-03-30, 2d\nnext :after a, 1d\nautumn :2024-10-26, 2024-10-28\n");
  // A null value means that TZ was not set, which differs from set but empty; the restore below
  // removes the variable in the first case.
  const QByteArray saved = qgetenv("TZ");
  std::vector<std::string> dumps;
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    qputenv("TZ", zone);
    // Makes the C library read TZ again; without it the zone of an earlier round could stay in
    // effect.
    tzset();
    dumps.push_back(dump(parseMermaid(source)));
  }
  if (saved.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", saved);
  }
  tzset();
  for (const std::string& d : dumps) EXPECT_EQ(d, dumps.front());
  // Equal dumps could also be equal errors, so one more parse, now in the restored zone, shows
  // that the source gives a model.
  const auto r = parseMermaid(source);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(dumps.front().find("\"name\":\"next\",\"start\":\"2024-04-01\""), std::string::npos);
  EXPECT_NE(dumps.front().find("\"name\":\"autumn\",\"start\":\"2024-10-26\",\"durationDays\":2"), std::string::npos);
}

}  // namespace
}  // namespace nolu
