/*
 * Flattens the agent lists and the category tree into one list of lines with ready heights, so a
 * plain list view can draw nested boxes by stacking them. layoutAgentsTab joins own and shared
 * agents, own first, and a builder groups them by category or by host. Both paths cut tiles into
 * rows with addRows and make box edges with edge, appending to the same list, so the order of
 * appends is the order on screen. The builder holds references to its inputs and must not outlive
 * the call.
 */
#include "agents/tab/AgentsTabLayout.h"

#include "core/i18n/Translations.h"

#include <cmath>

namespace nolu {
namespace {

struct TabLayoutBuilder {
  const Translations& texts;
  const AgentsTabInput& input;
  const AgentsTabMetrics& m;
  QList<AgentTabLine> lines;

  double spacingAt(int depth) const { return depth > 0 ? m.nestedSpacing : m.topSpacing; }

  void addRows(const QString& sectionId, int depth, const QStringList& frames, const QList<AgentTabTile>& tiles,
               const QString& keyPrefix) {
    // Never below 1, so the loop always advances. With 7 tiles and 3 per row, rows start at 0, 3
    // and 6, and the last holds one tile.
    const int perRow = agentTilesPerRow(input.width, depth, m);
    // Each row carries the gap below it in its own height: 88 + 8 = 96 at the top level with the
    // default metrics.
    const double rowHeight = m.tileHeight + spacingAt(depth);
    for (qsizetype start = 0, row = 0; start < tiles.size(); start += perRow, ++row) {
      AgentTabLine line;
      // The key uses the row number, not the tiles in it, so a row whose agents change is updated
      // in place rather than replaced.
      line.key = keyPrefix + QStringLiteral("|r") + QString::number(row);
      line.kind = AgentTabLine::Tiles;
      line.depth = depth;
      line.sectionId = sectionId;
      line.frames = frames;
      line.tiles = tiles.mid(start, perRow);
      line.height = rowHeight;
      lines.append(std::move(line));
    }
  }

  AgentTabTile tileOf(const AgentModel& agent, int index, const QString& sectionId, bool hostView) const {
    AgentTabTile t;
    t.agent = agent;
    t.index = index;
    t.sectionId = sectionId;
    t.label = hostView && agent.provider_type == 4 ? texts.text(QStringLiteral("ai_provider_voice_short"))
                                                   : agentProviderLabel(texts, agent);
    if (agent.is_main) t.mainText = texts.text(QStringLiteral("ai_agent_status_main"));
    t.online = isAgentShownOnline(agent, input.presence);
    t.owned = isOwnedAgent(agent, input.userId);
    // Only provider type 3 has its label and online state read out. A main agent of that type
    // reads as name, label, state, main.
    QStringList spoken{agent.agent_name};
    if (agent.provider_type == 3)
      spoken << t.label
             << texts.text(t.online ? QStringLiteral("ai_agent_status_online")
                                    : QStringLiteral("ai_agent_status_offline"));
    if (agent.is_main) spoken << t.mainText;
    t.accessibleName = spoken.join(QStringLiteral(", "));
    return t;
  }

  QList<AgentTabTile> tilesOf(const QList<AgentModel>& agents, const QString& sectionId, bool hostView) const {
    QList<AgentTabTile> out;
    out.reserve(agents.size());
    // The index counts through the whole section and does not restart per row, because addRows
    // slices the list only afterwards.
    for (qsizetype i = 0; i < agents.size(); ++i) out.append(tileOf(agents[i], int(i), sectionId, hostView));
    return out;
  }

  AgentTabLine edge(AgentTabLine::Kind kind, AgentTabLine::Chip chip, const QString& key, int depth,
                    const QString& sectionId, const QStringList& frames) const {
    AgentTabLine line;
    line.key = key;
    line.kind = kind;
    line.chip = chip;
    line.depth = depth;
    line.sectionId = sectionId;
    line.frames = frames;
    // The gap under a box is part of its footer, and only outside nesting: 14 + 12 = 26 at depth 0
    // but 14 deeper, by default.
    line.height = kind == AgentTabLine::Header ? m.headerHeight : m.footerHeight + (depth <= 0 ? m.gapAfterBox : 0.0);
    return line;
  }

  // Relies on the flattened tree listing a parent directly before its whole subtree: a stack of
  // open boxes then tells which footers are due before the next header.
  void byCategory(const QList<AgentModel>& combined) {
    const QList<FlatCategory> flat = flattenCategoryTree(input.categories);
    const QSet<QString> reachable = reachableCategoryIds(flat);
    const QHash<QString, QList<AgentModel>> groups = groupAgentsByCategory(combined);
    QStringList rootIds;
    QHash<QString, QStringList> childIdsOf;
    for (const FlatCategory& f : flat) {
      if (f.depth == 0) rootIds.append(f.category.id);
      childIdsOf.insert(f.category.id, f.childIds);
    }
    struct Open {
      QString id;
      int depth;
    };
    std::vector<Open> open;
    QStringList frames;
    // Closes boxes, innermost first, until only `depth` stay open. The frame goes before the
    // footer is built, so a footer names just the boxes around it. For A at depth 0, B at depth 1,
    // then C at depth 0, reaching C emits B's footer with frames [A], then A's with none.
    auto closeTo = [&](int depth) {
      while (int(open.size()) > depth) {
        const Open top = open.back();
        open.pop_back();
        frames.removeLast();
        AgentTabLine footer =
            edge(AgentTabLine::Footer, AgentTabLine::NoChip, QStringLiteral("f|") + top.id, top.depth, top.id, frames);
        lines.append(std::move(footer));
      }
    };
    for (const FlatCategory& f : flat) {
      closeTo(f.depth);
      const QString sectionId = f.category.id.trimmed();
      AgentTabLine header = edge(AgentTabLine::Header, AgentTabLine::CategoryChip, QStringLiteral("h|") + f.category.id,
                                 f.depth, sectionId, frames);
      header.title = f.category.name;
      header.hasChildren = f.hasChildren;
      header.shownParentId = f.shownParentId;
      header.siblingIds = f.depth == 0 ? rootIds : childIdsOf.value(f.shownParentId);
      lines.append(header);
      open.push_back({f.category.id, f.depth});
      // Added after the header is built and before the rows, so the header lies outside its own
      // frame while tiles and nested boxes lie inside it.
      frames.append(sectionId);
      const QList<AgentModel> agents = groups.value(sectionId);
      addRows(sectionId, f.depth, frames, tilesOf(agents, sectionId, false), QStringLiteral("t|") + f.category.id);
      // An empty top-level box stays tall enough to drop into.
      if (agents.isEmpty() && !f.hasChildren && f.depth == 0) {
        // The spacer fills what header and footer leave of the minimum: 60 - 30 - 14 = 16 by
        // default. The gap after the box is not counted.
        const double rest = m.minTopLevelBox - m.headerHeight - m.footerHeight;
        if (rest > 0) {
          AgentTabLine spacer;
          spacer.key = QStringLiteral("e|") + f.category.id;
          spacer.kind = AgentTabLine::Empty;
          spacer.depth = f.depth;
          spacer.sectionId = sectionId;
          spacer.frames = frames;
          spacer.height = rest;
          lines.append(std::move(spacer));
        }
      }
    }
    closeTo(0);
    // The flags a section's lines carry for drops.
    QHash<QString, const AgentTabLine*> headers;
    // These pointers refer into `lines`, so nothing may be appended until the loop below has
    // finished with them.
    for (const AgentTabLine& l : lines)
      if (l.kind == AgentTabLine::Header) headers.insert(l.sectionId, &l);
    for (AgentTabLine& l : lines) {
      if (l.kind == AgentTabLine::Header) continue;
      if (const AgentTabLine* h = headers.value(l.sectionId)) {
        l.hasChildren = h->hasChildren;
        l.shownParentId = h->shownParentId;
        l.siblingIds = h->siblingIds;
      }
    }

    // Runs after the flags are copied, so the uncategorised lines keep hasChildren false and no
    // siblings.
    const QList<AgentModel> loose = uncategorizedAgents(combined, reachable);
    if (loose.isEmpty()) return;
    const QString id = QString::fromLatin1(kUncategorizedSectionId);
    AgentTabLine header =
        edge(AgentTabLine::Header, AgentTabLine::UncategorizedChip, QStringLiteral("h|uncategorized"), 0, id, {});
    header.title = texts.text(QStringLiteral("ai_agents_uncategorized"));
    lines.append(std::move(header));
    addRows(id, 0, {id}, tilesOf(loose, id, false), QStringLiteral("t|uncategorized"));
    AgentTabLine footer =
        edge(AgentTabLine::Footer, AgentTabLine::NoChip, QStringLiteral("f|uncategorized"), 0, id, {});
    footer.chip = AgentTabLine::UncategorizedChip;
    lines.append(std::move(footer));
  }

  void byHost(const QList<AgentModel>& combined) {
    QList<AgentModel> hostless;
    for (const auto& [host, agents] : groupAgentsByHost(combined)) {
      // Agents without a host are held back until the loop ends, so they come last wherever their
      // group stands.
      if (host.isEmpty()) {
        hostless = agents;
        continue;
      }
      const QString box = QStringLiteral("host:") + host;
      AgentTabLine header = edge(AgentTabLine::Header, AgentTabLine::HostChip, QStringLiteral("h|") + box, 0, box, {});
      header.title = host;
      lines.append(std::move(header));
      QList<AgentTabTile> tiles = tilesOf(agents, QString(), true);
      addRows(box, 0, {box}, tiles, QStringLiteral("t|") + box);
      // Walks back over the rows just added and stops at this box's header. HostChip makes
      // acceptsAgents false, so these rows refuse drops.
      for (qsizetype i = lines.size() - 1; i >= 0 && lines[i].kind == AgentTabLine::Tiles; --i)
        lines[i].chip = AgentTabLine::HostChip;
      AgentTabLine footer = edge(AgentTabLine::Footer, AgentTabLine::HostChip, QStringLiteral("f|") + box, 0, box, {});
      lines.append(std::move(footer));
    }
    // Depth -1 means no box: no frames, no box padding and no edges. An empty list adds no rows.
    addRows(QString(), -1, {}, tilesOf(hostless, QString(), true), QStringLiteral("t|nohost"));
    for (AgentTabLine& l : lines)
      if (l.depth < 0) l.chip = AgentTabLine::HostChip;
  }
};

}  // namespace

// A row of n tiles has n - 1 gaps, so adding one spacing to the free width turns the fit into a
// plain division. With defaults, width 400 at depth 0 leaves 400 - 32 - 24 = 344, and 352 / 108
// gives 3 tiles. Each nesting level takes another 24. A width too small for one tile, or zero,
// still gives 1.
int agentTilesPerRow(double width, int depth, const AgentsTabMetrics& m) {
  const int boxes = depth < 0 ? 0 : depth;
  double avail = width - 2 * m.listMargin - 2 * boxes * m.boxInset;
  if (depth >= 0) avail -= 2 * m.boxPadding;
  const double spacing = depth > 0 ? m.nestedSpacing : m.topSpacing;
  const int fit = int(std::floor((avail + spacing) / (m.tileWidth + spacing)));
  return std::max(1, fit);
}

QList<AgentTabLine> layoutAgentsTab(const Translations& texts, const AgentsTabInput& input,
                                    const AgentsTabMetrics& metrics) {
  QList<AgentModel> combined = input.own;
  combined.append(input.shared);
  TabLayoutBuilder b{texts, input, metrics, {}};
  // Without any agent there are no lines at all, even if categories exist, so empty category boxes
  // appear only once some agent is present.
  if (combined.isEmpty()) return {};
  if (input.viewMode == 1) {
    b.byHost(combined);
  } else {
    b.byCategory(combined);
  }
  return b.lines;
}

}  // namespace nolu
