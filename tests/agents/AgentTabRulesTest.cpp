// The agents tab's rules without a screen: the category tree (order, cycles,
// orphans), which section an agent lands in, the labels and the online dot,
// and the lines the list shows.
#include "agents/AgentTestFixture.h"
#include "agents/categories/AgentCategoryTree.h"
#include "agents/tab/AgentTabRules.h"
#include "agents/tab/AgentsTabLayout.h"

namespace nolu {
namespace {

// An empty name falls back to the id, so tests that only care about order or nesting can leave the
// name out.
AgentCategory category(const char* id, const char* parent, qint64 sort = 0, const char* name = "") {
  AgentCategory c;
  c.id = QString::fromLatin1(id);
  c.parent_id = QString::fromLatin1(parent);
  c.sort_order = sort;
  c.name = QString::fromLatin1(*name ? name : id);
  return c;
}

// The defaults matter to the sorting tests: agents made without sort or created values tie at 0 on
// both. The owner is the "me" that the layout test passes as its user.
AgentModel agent(const char* id, const char* category = "", qint64 sort = 0, qint64 created = 0) {
  AgentModel a;
  a.id = QString::fromLatin1(id);
  a.agent_name = QString::fromLatin1(id);
  a.category_id = QString::fromLatin1(category);
  a.sort_order = sort;
  a.created_at = created;
  a.owner_id = QStringLiteral("me");
  return a;
}

// Joining id and depth, as in "c1@1", lets a single list comparison check both the order and the
// nesting.
QStringList idsOf(const QList<FlatCategory>& flat) {
  QStringList out;
  for (const FlatCategory& f : flat) out << f.category.id + u'@' + QString::number(f.depth);
  return out;
}

TEST(AgentCategoryTree, PreOrderBySortOrderThenIdAsText) {
  // "10" and "9" tie on sort order 1, and as text "10" comes before "9"; comparing them as numbers
  // would swap them. c1 and c2 tie on 5 and are listed the wrong way round, so input order cannot
  // pass either. g follows its parent c1 before the sibling c2, which makes the walk pre-order.
  const QList<AgentCategory> list = {category("9", "0", 1),   category("10", "0", 1),  category("1", "0", 0),
                                     category("c2", "10", 5), category("c1", "10", 5), category("g", "c1")};
  EXPECT_EQ(idsOf(flattenCategoryTree(list)), (QStringList{"1@0", "10@0", "c1@1", "g@2", "c2@1", "9@0"}));
  const QList<AgentCategoryNode> roots = buildCategoryTree(list);
  ASSERT_EQ(roots.size(), 3);
  ASSERT_EQ(roots[1].children.size(), 2);
  EXPECT_EQ(roots[1].children[0].children[0].category.id, QStringLiteral("g"));
  EXPECT_EQ(roots[1].children[0].children[0].depth, 2);
}

TEST(AgentCategoryTree, CyclesAZeroIdAndOrphansEndWithoutLooping) {
  // "0" under the top level would bring the roots back under itself; a and
  // b are each other's parent; c's parent was deleted.
  const QList<AgentCategory> list = {category("0", "0"),      category("top", "0"),  category("a", "b"),
                                     category("b", "a"),      category("c", "gone"), category("d", "c"),
                                     category("self", "self")};
  const QList<FlatCategory> flat = flattenCategoryTree(list);
  // d is dropped along with c although its own parent is in the list, because the chain above c
  // never reaches the top level. Unreachable categories are left out, not raised to roots.
  EXPECT_EQ(idsOf(flat), (QStringList{"top@0"}));
  EXPECT_EQ(reachableCategoryIds(flat), (QSet<QString>{QStringLiteral("top")}));
}

TEST(AgentCategoryTree, ADropIntoItsOwnSubtreeIsRecognised) {
  const QList<FlatCategory> flat =
      flattenCategoryTree({category("a", "0"), category("b", "a"), category("c", "b"), category("d", "0")});
  // The second argument is the subtree's root and the third the category looked for. The root
  // counts as inside its own subtree, and c is found two levels down.
  EXPECT_TRUE(isInCategorySubtree(flat, "a", "a"));
  EXPECT_TRUE(isInCategorySubtree(flat, "a", "c"));
  // The relation runs one way: b lies under a, so a is not inside b's subtree.
  EXPECT_FALSE(isInCategorySubtree(flat, "b", "a"));
  EXPECT_FALSE(isInCategorySubtree(flat, "a", "d"));
}

TEST(AgentSections, UncategorisedTakesEmptyZeroUnknownAndUnreachableCategories) {
  const QSet<QString> reachable =
      reachableCategoryIds(flattenCategoryTree({category("top", "0"), category("orphan", "deleted-parent")}));
  // "gone" names a category that does not exist, while "orphan" exists but hangs from a deleted
  // parent; both miss the reachable set {top}. The first three agents tie on sort order and
  // creation and are expected in input order.
  const QList<AgentModel> agents = {agent("in-top", "top"), agent("empty", ""), agent("zero", "0"),
                                    agent("gone", "gone"), agent("lost", "orphan", 0, 5)};
  QStringList ids;
  for (const AgentModel& a : uncategorizedAgents(agents, reachable)) ids << a.id;
  EXPECT_EQ(ids, (QStringList{"empty", "zero", "gone", "lost"}));
}

TEST(AgentSections, SameSortOrderGoesByCreationOldestFirst) {
  // "first" is the newest at 99 yet leads with sort order 0, so creation time only decides between
  // equal sort orders: 10 before 20.
  const auto groups =
      groupAgentsByCategory({agent("new", "c", 1, 20), agent("old", "c", 1, 10), agent("first", "c", 0, 99)});
  QStringList ids;
  for (const AgentModel& a : groups.value(QStringLiteral("c"))) ids << a.id;
  EXPECT_EQ(ids, (QStringList{"first", "old", "new"}));
}

TEST(AgentLabels, ProviderAndClientTypeTexts) {
  const auto texts = test::englishTexts();
  struct Case {
    qint64 provider;
    const char* clientType;
    const char* modelProvider;
    QString label;
  };
  // The client type is trimmed and matched without regard to case, so "  CLAUDE " finds its text.
  // An unknown one is shown trimmed with its case kept, and an empty one falls back to the
  // provider's general text.
  const Case cases[] = {
      {2, "", "", texts->text(QStringLiteral("ai_provider_local"))},
      {3, "  CLAUDE ", "", texts->text(QStringLiteral("ai_agent_client_type_claude"))},
      {3, " MyBot ", "", QStringLiteral("MyBot")},
      {3, "", "", texts->text(QStringLiteral("ai_provider_agent_api"))},
      {1, "", "openai", QStringLiteral("openai")},
      {4, "", "", texts->text(QStringLiteral("ai_provider_remote"))},
  };
  for (const Case& c : cases) {
    AgentModel a = agent("a");
    a.provider_type = c.provider;
    a.agent_client_type = QString::fromLatin1(c.clientType);
    a.model_provider = QString::fromLatin1(c.modelProvider);
    EXPECT_EQ(agentProviderLabel(*texts, a), c.label) << c.clientType;
  }
}

TEST(AgentOnline, PresenceWinsOverTheListsFlagForAgentApiAgentsOnly) {
  AgentModel api = agent("api");
  api.provider_type = 3;
  api.online = true;
  // Copied after the online flag is set, so the false expected below comes from the provider type
  // alone.
  AgentModel remote = api;
  remote.provider_type = 1;
  // An empty optional means presence knows nothing about the agent, which leaves the list's flag
  // to decide; false is a real answer and overrides it.
  const AgentPresenceLookup none = [](const QString&) { return std::nullopt; };
  const AgentPresenceLookup offline = [](const QString&) { return std::optional<bool>(false); };
  EXPECT_TRUE(isAgentShownOnline(api, none));
  EXPECT_FALSE(isAgentShownOnline(api, offline));
  EXPECT_FALSE(isAgentShownOnline(remote, none));
  // Without an id the lookup's "offline" is not applied, so the list's flag stands.
  AgentModel noId = api;
  noId.id.clear();
  EXPECT_TRUE(isAgentShownOnline(noId, offline));
}

TEST(AgentsTabLines, BoxesNestAndTheUncategorisedBoxComesLast) {
  const auto texts = test::englishTexts();
  AgentsTabInput in;
  in.userId = QStringLiteral("me");
  in.categories = {category("work", "0", 0, "Work"), category("research", "work", 0, "Research"),
                   category("empty", "0", 1, "Empty"), category("orphan", "deleted", 0, "Orphan")};
  in.own = {agent("w1", "work"), agent("r1", "research"), agent("lost", "orphan"), agent("loose", "")};
  // Its category is not among the user's own, so the agent is expected in the uncategorised box
  // "0".
  AgentModel shared = agent("shared", "someone-elses");
  shared.owner_id = QStringLiteral("other");
  in.shared = {shared};
  in.width = 800;
  QStringList shape;
  for (const AgentTabLine& l : layoutAgentsTab(*texts, in)) {
    QStringList tiles;
    for (const AgentTabTile& t : l.tiles) tiles << t.agent.id;
    // The two-string arg() fills %3 and %4 in one pass, so a percent sign in a section id could
    // not be taken for a placeholder.
    shape << QStringLiteral("%1:%2:%3:%4").arg(l.kind).arg(l.depth).arg(l.sectionId, tiles.join(u','));
  }
  // Each entry reads kind:depth:section:tiles. The research box opens after work's own tiles and
  // ends with its kind 3 line before work's, which is how nesting shows in a flat list. A category
  // without agents gets a kind 2 line in place of tiles, and "orphan" gets no box while its agent
  // moves to "0".
  EXPECT_EQ(shape,
            (QStringList{"0:0:work:", "1:0:work:w1", "0:1:research:", "1:1:research:r1", "3:1:research:", "3:0:work:",
                         "0:0:empty:", "2:0:empty:", "3:0:empty:", "0:0:0:", "1:0:0:lost,loose,shared", "3:0:0:"}));
  // No agents at all: no lines (the empty state), even with categories.
  in.own.clear();
  in.shared.clear();
  EXPECT_TRUE(layoutAgentsTab(*texts, in).isEmpty());
}

TEST(AgentsTabLines, TheHostViewBoxesNamedHostsAndLabelsVoiceAgentsShort) {
  const auto texts = test::englishTexts();
  AgentsTabInput in;
  in.viewMode = 1;
  AgentModel a = agent("a");
  a.host_name = QStringLiteral("box");
  AgentModel voice = agent("voice");
  voice.provider_type = 4;
  AgentModel b = agent("b");
  b.host_name = QStringLiteral("box");
  // The voice agent stands between the two "box" agents, so grouping has to gather a and b across
  // it.
  in.own = {a, voice, b};
  in.width = 800;
  const QList<AgentTabLine> lines = layoutAgentsTab(*texts, in);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].title, QStringLiteral("box"));
  EXPECT_EQ(lines[1].tiles.size(), 2);
  // The agent without a host name comes after the host's box, with depth -1 and no header line
  // before it.
  EXPECT_EQ(lines[3].depth, -1);
  // Provider type 4 gets the short voice text here, whereas agentProviderLabel gives the remote
  // text for the same type.
  EXPECT_EQ(lines[3].tiles[0].label, texts->text(QStringLiteral("ai_provider_voice_short")));
  // Rows wrap at the width.
  EXPECT_EQ(agentTilesPerRow(800, 0), 6);  // (800 - 2 × 16 - 2 × 12 + 8) / (100 + 8)
  // Even without nesting, (100 - 32 - 24 + 8) / 108 is below one, so the count is held at a
  // minimum of 1.
  EXPECT_EQ(agentTilesPerRow(100, 2), 1);
}

}  // namespace
}  // namespace nolu
