#pragma once

#include "agents/records/AgentCategory.h"
#include "agents/tab/AgentTabRules.h"
#include "sessions/records/AgentModel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace nolu {

class Translations;

// One agent as its tile shows it.
struct AgentTabTile {
  AgentModel agent;
  int index = 0;           // within its section's wrap (shared agents count)
  QString sectionId;       // the section it sits in; "" in the host view
  QString label;           // the provider label of the tag
  QString mainText;        // the text of the "main" badge (for the main agent)
  QString accessibleName;  // name, tag, online state and "main", as a screen reader reads the tile
  bool online = false;     // the dot (agent-API agents only)
  bool owned = false;
  bool operator==(const AgentTabTile&) const = default;
};

// One line of the tab's list. The category view's boxes nest, so a box is
// drawn by the lines it spans: its header line (the chip on the box's top
// edge), its own tile rows, the lines of its nested boxes, its footer line
// (the bottom edge). `frames` names the boxes a line lies inside, outermost
// first; a header or footer line lists the boxes around its own.
struct AgentTabLine {
  enum Kind { Header, Tiles, Empty, Footer };
  enum Chip { CategoryChip, UncategorizedChip, HostChip, NoChip };

  QString key;  // stable across rebuilds: the list view keeps its items
  Kind kind = Tiles;
  Chip chip = NoChip;
  int depth = 0;  // of the box the line belongs to; -1 outside any box
  QString sectionId;
  QString title;
  QStringList frames;
  QList<AgentTabTile> tiles;
  // The section's category, for chips and drops.
  bool hasChildren = false;
  QString shownParentId;
  QStringList siblingIds;  // the section and its siblings, in display order
  double height = 0;

  bool acceptsAgents() const { return chip != HostChip && !hasChildren && kind != Header; }
  bool operator==(const AgentTabLine&) const = default;
};

// Sizes of the tab's layout (logical pixels).
struct AgentsTabMetrics {
  double listMargin = 16;  // from the list's sides to the top-level boxes
  double boxInset = 12;    // a nested box inside its parent, on each side
  double boxPadding = 12;  // from a box's side to its tiles
  double tileWidth = 100;  // AgentFaceImages::kWidth
  double tileHeight = 88;  // avatar, gap, name
  double topSpacing = 8;   // between tiles and rows at the top level
  double nestedSpacing = 6;
  double headerHeight = 30;
  double footerHeight = 14;
  double gapAfterBox = 12;
  double minTopLevelBox = 60;
  double minNestedBox = 40;
};

struct AgentsTabInput {
  QList<AgentModel> own;
  QList<AgentModel> shared;
  QList<AgentCategory> categories;
  int viewMode = 0;  // 1: by host; any other value: by category
  QString userId;
  AgentPresenceLookup presence;
  double width = 0;
};

// The lines of the category view (boxes in tree order, then the
// uncategorised box when any agent lands there) or the host view (a box per
// host name, then the agents without one).
QList<AgentTabLine> layoutAgentsTab(const Translations& texts, const AgentsTabInput& input,
                                    const AgentsTabMetrics& metrics = {});

// How many tiles fit a row of a box at `depth` in a list `width` wide.
int agentTilesPerRow(double width, int depth, const AgentsTabMetrics& metrics = {});

}  // namespace nolu
