/*
 * Holds a table of mermaid samples and turns each row into a chat message of its own. The demo
 * agent asks isRequest first and then posts what messages() returns, in table order. No state is
 * kept, so each request yields the same twenty messages, and a new kind needs only another row.
 */
#include "DevDemoDiagramKinds.h"

namespace nolu::dev {

namespace {

// Both members point to string literals, which live as long as the program, so nothing has to be
// freed.
struct DemoDiagram {
  // Appears only in the sentence above the drawing, as in "A pie diagram:"; the kind that mermaid
  // draws is set by the first line of the source. It is read as Latin-1, so it should stay plain
  // ASCII.
  const char* name;
  // Has to end with a line break, because the closing fence is appended directly after it. The
  // text starts right behind the opening delimiter, so the block has no blank first line. The
  // named delimiter mmd matters too: the XY sample contains a bracket followed by a quote, which
  // would end a plain raw string early.
  const char* source;
};

// One diagram of each kind, as the agent would write them.
const DemoDiagram kDiagrams[] = {
    {"flowchart", R"mmd(flowchart TD
  A[Ask the agent] --> B{Plan ready?}
  B -->|yes| C([Run the steps])
  B -->|no| D[(Notes)]
  C --> E((Done))
  D -.-> A
)mmd"},
    {"sequence", R"mmd(sequenceDiagram
  participant U as User
  participant A as Agent
  U->>A: Plan the release
  A-->>U: Here is the plan
  Note over U,A: both agree
)mmd"},
    {"class", R"mmd(classDiagram
  class Animal {
    +String name
    +int age
    +eat() void
  }
  class Duck {
    +swim()
  }
  class Zoo
  class Keeper
  Animal <|-- Duck
  Zoo *-- Animal
  Zoo o-- Keeper
  Keeper ..> Animal : feeds
  Duck ..|> Animal
)mmd"},
    {"state", R"mmd(stateDiagram-v2
  [*] --> Draft
  Draft --> Review : submit
  Review --> Draft : changes
  Review --> Done : approve
  Done --> [*]
)mmd"},
    {"ER", R"mmd(erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE-ITEM : contains
  CUSTOMER }|..|{ DELIVERY-ADDRESS : uses
  PRODUCT |o--o{ LINE-ITEM : "listed in"
)mmd"},
    {"gantt", R"mmd(gantt
  title Release plan
  dateFormat YYYY-MM-DD
  section Build
  Parser      :p1, 2024-03-01, 3d
  Views       :v1, 2024-03-03, 4d
  section Check
  Review      :2024-03-06, 2d
  Ship        :s1, 2024-03-08, 1d
)mmd"},
    {"pie", R"mmd(pie title Where the time went
  "Reading" : 42
  "Writing" : 28
  "Review" : 18
  "Meetings" : 12
)mmd"},
    {"quadrant", R"mmd(quadrantChart
  title Reach and engagement
  x-axis Low Reach --> High Reach
  y-axis Low Engagement --> High Engagement
  quadrant-1 Expand
  quadrant-2 Promote
  quadrant-3 Re-evaluate
  quadrant-4 Improve
  Campaign A: [0.3, 0.6]
  Campaign B: [0.45, 0.23]
  Campaign C: [0.57, 0.69]
  Campaign D: [0.78, 0.34]
  Campaign E: [0.9, 0.9]
)mmd"},
    {"requirement", R"mmd(requirementDiagram
  requirement test_req {
    id: 1
    text: the test text.
    risk: high
    verifymethod: test
  }
  designConstraint speed {
    id: 2
    text: answers within a second
  }
  element test_entity {
    type: simulation
    docRef: reqs/test_entity
  }
  test_entity - satisfies -> test_req
  speed - refines -> test_req
)mmd"},
    {"git graph", R"mmd(gitGraph
  commit id: "init"
  branch develop
  checkout develop
  commit id: "feat-a"
  commit id: "feat-b"
  checkout main
  commit id: "hotfix" tag: "v1.0.1"
  merge develop
  branch docs
  checkout docs
  commit id: "guide"
  checkout main
  merge docs tag: "v1.1"
)mmd"},
    {"mindmap", R"mmd(mindmap
  root((Release))
    Parser
      Flowchart
      Charts
    Views
      Cards
      Zoom
    Tests
)mmd"},
    {"timeline", R"mmd(timeline
  title Project history
  section Start
    2023 : Idea : First prototype
    2024 : Beta
  section Growth
    2025 : Launch : Ten thousand users
    2026 : Agents
)mmd"},
    {"journey", R"mmd(journey
  title A day with the agent
  section Morning
    Read the summary: 5: Me
    Answer the questions: 3: Me, Agent
  section Afternoon
    Fix the build: 1: Me
    Ship: 4: Me, Agent, Team
)mmd"},
    {"sankey", R"mmd(sankey-beta
Solar,Grid,60
Wind,Grid,40
Grid,Homes,55
Grid,Industry,35
Grid,Losses,10
)mmd"},
    {"XY", R"mmd(xychart-beta
  title "Sales revenue"
  x-axis [jan, feb, mar, apr, may, jun]
  y-axis "Revenue (in $)" 4000 --> 11000
  bar [5000, 6000, 7500, 8200, 9500, 10500]
)mmd"},
    {"block", R"mmd(block-beta
  columns 1
  block:front:3
    a["Client"] b(("Gateway")) c[("Store")]
  end
  block:workers:2
    d["Worker one"] e["Worker two"]
  end
  a --> b
  b --> c
  b -- "jobs" --> d
)mmd"},
    {"packet", R"mmd(packet-beta
  title TCP header
  0-15: "Source Port"
  16-31: "Destination Port"
  32-63: "Sequence Number"
  64-95: "Acknowledgment Number"
  96-99: "Offset"
  100-105: "Reserved"
  106-111: "Flags"
  112-127: "Window"
)mmd"},
    {"kanban", R"mmd(kanban
  todo[To do]
    t1[Write the views]@{ assigned: 'ana', priority: 'High' }
    t2[Review the layout]@{ ticket: 'NL-12' }
  doing[In progress]
    t3[Zoom and export]@{ priority: 'Very Low' }
  done[Done]
)mmd"},
    {"radar", R"mmd(radar-beta
  title Skills
  axis speed["Speed"], power["Power"], range["Range"], cost["Cost"], comfort["Comfort"]
  curve a["Model A"]{4, 3, 5, 2, 4}
  curve b["Model B"]{2, 5, 3, 4, 3}
  max 5
  min 0
  ticks 5
)mmd"},
    {"treemap", R"mmd(treemap-beta
"Products"
  "Phones": 50
  "Laptops": 30
  "Tablets": 10
"Services"
  "Support": 25
  "Cloud": 40
"Other": 8
)mmd"},
};

}  // namespace

// The plural asks for the whole set, while "diagram" alone gets the single flowchart from
// DevDemoDiagram. Since the plural contains the singular, answer() has to make this test before it
// calls replyText. Case and position do not matter: "Show all DIAGRAMS" matches.
bool DevDemoDiagramKinds::isRequest(const QString& content) {
  return content.trimmed().toLower().contains(QLatin1String("diagrams"));
}

QStringList DevDemoDiagramKinds::messages() {
  QStringList out;
  for (const DemoDiagram& d : kDiagrams) {
    // Name and source are filled in by one arg() call. With two chained calls, a percent sign
    // followed by a digit in a source could be taken for a marker; in a single pass the inserted
    // text is not searched again.
    out << QStringLiteral("A %1 diagram:\n\n```mermaid\n%2```\n")
               .arg(QString::fromLatin1(d.name), QString::fromUtf8(d.source));
  }
  return out;
}

}  // namespace nolu::dev
