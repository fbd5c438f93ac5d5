#pragma once

#include <QPointF>
#include <QSizeF>
#include <vector>

namespace nolu {

// A layered graph layout: cycles broken by reversing back edges, longest-path
// layers balanced towards short edges, long edges split by dummies, crossings
// reduced by median sweeps with neighbour swaps from a depth-first first
// order, and cross-axis positions pulled towards neighbours without overlap.
struct LayeredGraph {
  std::vector<QSizeF> sizes;               // per node
  std::vector<std::pair<int, int>> edges;  // from, to (indices into sizes)
  // Per edge (none: all 0): the room along the flow it needs below its
  // source's layer (a label drawn there), and above its target's (a frame it
  // enters there); the gaps there are at least this, whatever the level
  // separation.
  std::vector<qreal> gaps;
  std::vector<qreal> gapsBefore;
};

struct LayeredLayoutSettings {
  int orientation = 1;  // 1 top to bottom, 2 bottom to top, 3 left to right, 4 right to left
  qreal nodeSeparation = 72;
  qreal levelSeparation = 28;
  QPointF shift;
  int iterations = 10;
};

// What the layout decided beyond the nodes' places: each node's layer (0
// first along the flow), and for each edge of the graph the points its line
// passes through in the layers between its ends, from its first end to its
// second (none between neighbouring layers, or for a dropped edge).
struct LayeredLayoutDetail {
  std::vector<int> layers;
  std::vector<std::vector<QPointF>> bends;
};

// The top-left corner of every node.
std::vector<QPointF> layOutLayeredGraph(const LayeredGraph& graph, const LayeredLayoutSettings& settings,
                                        LayeredLayoutDetail* detail = nullptr);

// Crossings between consecutive layers of a finished layout, counted on the
// straight segments between box centres along the flow (for benchmarks).
long long countLayeredCrossings(const LayeredGraph& graph, const std::vector<QPointF>& positions, int orientation);

}  // namespace nolu
