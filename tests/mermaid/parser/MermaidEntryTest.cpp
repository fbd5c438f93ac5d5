#include <gtest/gtest.h>

#include <QtGlobal>

#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/json/MermaidModelJson.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"
#include "mermaid/parser/text/MermaidRegex.h"

namespace nolu {
namespace {

using mermaid::MermaidRegex;

std::string dump(const ChatMermaidParseResult& r) {
  return r.diagram ? mermaidModelJson(*r.diagram, -1) : "error: " + r.error.value_or(QString()).toStdString();
}

TEST(MermaidEntry, LineEndsAndSurroundingSpaceDoNotChangeTheResult) {
  const QString lf = QStringLiteral("flowchart LR\n  A[Start] --> B{Ok?}\n  B -- yes --> C\n");
  QString crlf = lf;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const std::string expected = dump(parseMermaid(lf));
  EXPECT_EQ(dump(parseMermaid(crlf)), expected);
  EXPECT_EQ(dump(parseMermaid(QStringLiteral("\u3000\n") + lf + QStringLiteral("\u00a0\t"))), expected);
  EXPECT_NE(expected.find("\"kind\":\"flowchart\""), std::string::npos);
}

// Chat text never reaches the developer log, also when a parse fails on it.
TEST(MermaidEntry, AFailedParseLogsNoTextOfTheMessage) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { logged.push_back(m); });
  const char* secrets[] = {"flowchart TD\nA --> secretword[",  "flowchart TD\nsubgraph secretword\nA",
                           "flowchart TD\nend %% secretword",  "secretword",
                           "flowchart TD\nA & --> secretword", "flowchart TD\nA -->"};
  for (const char* source : secrets) EXPECT_FALSE(parseMermaid(QString::fromUtf8(source)).ok()) << source;
  qInstallMessageHandler(previous);
  for (const QString& line : logged) EXPECT_FALSE(line.contains(QStringLiteral("secretword"))) << line.toStdString();
}

// The shared pattern engine: ECMAScript groups and priorities.
TEST(MermaidRegexEngine, GroupsFollowGreedyLazyAndAlternativePriorities) {
  struct Case {
    const char* pattern;
    int options;
    const char16_t* subject;
    bool matches;
    int group;
    const char16_t* text;
  };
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
  };
  for (const Case& c : cases) {
    const ChatMermaidParseResult r = parseMermaid(c.source);
    ASSERT_NE(r.diagram == nullptr, !r.error.has_value()) << c.name;
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error.value_or(QString()).toStdString().substr(0, 200);
      continue;
    }
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_TRUE(r.error->startsWith(*c.error)) << c.name << ": " << r.error->toStdString().substr(0, 200);
  }
}

}  // namespace
}  // namespace nolu
