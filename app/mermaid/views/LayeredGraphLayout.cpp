#include "mermaid/views/LayeredGraphLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace nolu {

namespace {

struct Work {
  // Per node (real ones first, then dummies): layer, size along the cross
  // axis and along the flow axis.
  std::vector<int> layer;
  std::vector<qreal> cross;
  std::vector<qreal> flow;
  std::vector<std::vector<int>> up;    // predecessors in the layer above
  std::vector<std::vector<int>> down;  // successors in the layer below
  std::vector<std::vector<int>> layers;
};

// Reverses the edges that close a cycle (found by an iterative depth-first
// walk in node order), drops self-loops and repeats.
std::vector<std::pair<int, int>> acyclicEdges(int n, const std::vector<std::pair<int, int>>& edges) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(n));
  for (auto [a, b] : edges) {
    if (a != b && a >= 0 && b >= 0 && a < n && b < n) out[std::size_t(a)].push_back(b);
  }
  std::vector<int> state(static_cast<std::size_t>(n), 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::pair<int, int>> result;
  std::vector<std::pair<int, std::size_t>> stack;
  for (int s = 0; s < n; ++s) {
    if (state[std::size_t(s)] != 0) continue;
    stack.push_back({s, 0});
    state[std::size_t(s)] = 1;
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      if (next < out[std::size_t(v)].size()) {
        const int w = out[std::size_t(v)][next++];
        if (state[std::size_t(w)] == 1) {
          result.push_back({w, v});
        } else {
          result.push_back({v, w});
          if (state[std::size_t(w)] == 0) {
            state[std::size_t(w)] = 1;
            stack.push_back({w, 0});
          }
        }
      } else {
        state[std::size_t(v)] = 2;
        stack.pop_back();
      }
    }
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

long long crossingsBetween(const std::vector<int>& upper, const std::vector<std::vector<int>>& down,
                           const std::vector<int>& rankOf) {
  // Pairs of edges whose ends come in opposite orders: count by insertion
  // into a sorted list of lower ranks (layers here are small per pair).
  std::vector<int> ends;
  for (int u : upper) {
    std::vector<int> mine;
    for (int v : down[std::size_t(u)]) mine.push_back(rankOf[std::size_t(v)]);
    std::sort(mine.begin(), mine.end());
    ends.insert(ends.end(), mine.begin(), mine.end());
  }
  // Inversions by merge sort.
  long long count = 0;
  std::vector<int> buffer(ends.size());
  for (std::size_t width = 1; width < ends.size(); width *= 2) {
    for (std::size_t lo = 0; lo + width < ends.size(); lo += 2 * width) {
      const std::size_t mid = lo + width;
      const std::size_t hi = std::min(lo + 2 * width, ends.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (ends[j] < ends[i]) {
          count += static_cast<long long>(mid - i);
          buffer[k++] = ends[j++];
        } else {
          buffer[k++] = ends[i++];
        }
      }
      while (i < mid) buffer[k++] = ends[i++];
      while (j < hi) buffer[k++] = ends[j++];
      std::copy(buffer.begin() + long(lo), buffer.begin() + long(hi), ends.begin() + long(lo));
    }
  }
  return count;
}

long long totalCrossings(const Work& w) {
  std::vector<int> rankOf(w.layer.size(), 0);
  for (const auto& l : w.layers) {
    for (std::size_t i = 0; i < l.size(); ++i) rankOf[std::size_t(l[i])] = int(i);
  }
  long long total = 0;
  for (std::size_t k = 0; k + 1 < w.layers.size(); ++k) total += crossingsBetween(w.layers[k], w.down, rankOf);
  return total;
}

// The weighted median of sorted neighbour positions: the middle one, or
// between the two middle ones leaning towards the side that is packed tighter.
qreal medianOf(std::vector<qreal>& p) {
  std::sort(p.begin(), p.end());
  const std::size_t n = p.size(), m = n / 2;
  if (n % 2 == 1) return p[m];
  if (n == 2) return (p[0] + p[1]) / 2;
  const qreal left = p[m - 1] - p[0], right = p[n - 1] - p[m];
  if (left + right <= 0) return (p[m - 1] + p[m]) / 2;
  return (p[m - 1] * right + p[m] * left) / (left + right);
}

// Crossings between the edges of v and of w to one neighbouring layer when v
// stands left of w.
long long pairCrossings(const std::vector<int>& nv, const std::vector<int>& nw, const std::vector<int>& rankOf) {
  long long c = 0;
  for (int a : nv) {
    for (int b : nw) c += rankOf[std::size_t(a)] > rankOf[std::size_t(b)];
  }
  return c;
}

// Swaps neighbours in a layer while that removes crossings with the layers
// above and below.
void transpose(Work& w, std::vector<int>& rankOf) {
  for (int pass = 0; pass < 4; ++pass) {
    bool improved = false;
    for (auto& l : w.layers) {
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        const int v = l[i], x = l[i + 1];
        const auto& uv = w.up[std::size_t(v)];
        const auto& ux = w.up[std::size_t(x)];
        const auto& dv = w.down[std::size_t(v)];
        const auto& dx = w.down[std::size_t(x)];
        const long long now = pairCrossings(uv, ux, rankOf) + pairCrossings(dv, dx, rankOf);
        const long long swapped = pairCrossings(ux, uv, rankOf) + pairCrossings(dx, dv, rankOf);
        if (swapped < now) {
          std::swap(l[i], l[i + 1]);
          rankOf[std::size_t(v)] = int(i + 1);
          rankOf[std::size_t(x)] = int(i);
          improved = true;
        }
      }
    }
    if (!improved) break;
  }
}

// The first order of every layer: nodes in the order a depth-first walk from
// the sources meets them, so that what hangs together starts together.
void initialOrder(Work& w, int realCount) {
  std::vector<char> seen(w.layer.size(), 0);
  for (auto& l : w.layers) l.clear();
  std::vector<int> stack;
  const auto walk = [&](int s) {
    stack.push_back(s);
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      if (seen[std::size_t(v)]) continue;
      seen[std::size_t(v)] = 1;
      w.layers[std::size_t(w.layer[std::size_t(v)])].push_back(v);
      const auto& d = w.down[std::size_t(v)];
      for (auto it = d.rbegin(); it != d.rend(); ++it) {
        if (!seen[std::size_t(*it)]) stack.push_back(*it);
      }
    }
  };
  for (int v = 0; v < realCount; ++v) {
    if (w.up[std::size_t(v)].empty()) walk(v);
  }
  for (int v = 0; v < int(w.layer.size()); ++v) walk(v);
}

void orderLayers(Work& w, int iterations, int realCount) {
  initialOrder(w, realCount);
  std::vector<int> rankOf(w.layer.size(), 0);
  const auto refresh = [&](const std::vector<int>& l) {
    for (std::size_t i = 0; i < l.size(); ++i) rankOf[std::size_t(l[i])] = int(i);
  };
  for (const auto& l : w.layers) refresh(l);
  transpose(w, rankOf);
  auto best = w.layers;
  long long bestCount = totalCrossings(w);
  // Median sweeps, down and up in turn, each followed by neighbour swaps;
  // the best order seen is kept. The walk starts again from the best after
  // a few sweeps without gain.
  int stale = 0;
  for (int it = 0; it < iterations && bestCount > 0; ++it) {
    const bool downward = it % 2 == 0;
    const int count = int(w.layers.size());
    for (int s = 1; s < count; ++s) {
      const int k = downward ? s : count - 1 - s;
      auto& l = w.layers[std::size_t(k)];
      std::vector<std::pair<qreal, int>> keyed;
      keyed.reserve(l.size());
      std::vector<qreal> p;
      for (std::size_t i = 0; i < l.size(); ++i) {
        const int v = l[i];
        const auto& nb = downward ? w.up[std::size_t(v)] : w.down[std::size_t(v)];
        qreal key = qreal(i);
        if (!nb.empty()) {
          p.clear();
          for (int u : nb) p.push_back(qreal(rankOf[std::size_t(u)]));
          key = medianOf(p);
        }
        keyed.push_back({key, v});
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = keyed[i].second;
      refresh(l);
    }
    transpose(w, rankOf);
    const long long c = totalCrossings(w);
    if (c < bestCount) {
      bestCount = c;
      best = w.layers;
      stale = 0;
    } else if (++stale >= 4) {
      w.layers = best;
      for (const auto& l : w.layers) refresh(l);
      stale = 0;
    }
  }
  w.layers = best;
}

// Moves each node, within the layers its edges allow, to the layer that
// makes its edges shortest (towards the side with more edges): fewer and
// shorter long edges than longest-path layers alone.
void balanceLayers(std::vector<int>& layer, const std::vector<std::pair<int, int>>& edges, int n) {
  std::vector<std::vector<int>> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
  for (auto [a, b] : edges) {
    out[std::size_t(a)].push_back(b);
    in[std::size_t(b)].push_back(a);
  }
  for (int pass = 0; pass < 8; ++pass) {
    bool moved = false;
    for (int v = 0; v < n; ++v) {
      const auto& iv = in[std::size_t(v)];
      const auto& ov = out[std::size_t(v)];
      if (iv.size() == ov.size()) continue;
      int lo = 0, hi = std::numeric_limits<int>::max();
      for (int p : iv) lo = std::max(lo, layer[std::size_t(p)] + 1);
      for (int q : ov) hi = std::min(hi, layer[std::size_t(q)] - 1);
      const int want = iv.size() > ov.size() ? lo : hi;
      if (want == std::numeric_limits<int>::max() || want == layer[std::size_t(v)] || lo > hi) continue;
      layer[std::size_t(v)] = want;
      moved = true;
    }
    if (!moved) break;
  }
}

// Places the nodes of one layer as near to their wished centres as their
// order and the separation allow (a pool-adjacent-violators fit).
void placeLayer(const std::vector<int>& l, const std::vector<qreal>& wish, const std::vector<qreal>& cross, qreal sep,
                int realCount, std::vector<qreal>& centre) {
  // Offsets make the problem one of non-decreasing values. The points long
  // edges pass through keep a narrower gap (the gap a layer's boxes keep
  // inside it) than boxes between themselves.
  const qreal narrow = std::min<qreal>(sep, 28);
  std::vector<qreal> offset(l.size(), 0);
  for (std::size_t i = 1; i < l.size(); ++i) {
    const bool boxes = l[i - 1] < realCount && l[i] < realCount;
    offset[i] =
        offset[i - 1] + cross[std::size_t(l[i - 1])] / 2 + (boxes ? sep : narrow) + cross[std::size_t(l[i])] / 2;
  }
  struct Block {
    qreal sum;
    int count;
    std::size_t first;
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < l.size(); ++i) {
    blocks.push_back({wish[i] - offset[i], 1, i});
    while (blocks.size() > 1) {
      Block& b = blocks.back();
      Block& a = blocks[blocks.size() - 2];
      if (a.sum / a.count <= b.sum / b.count) break;
      a.sum += b.sum;
      a.count += b.count;
      blocks.pop_back();
    }
  }
  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    const std::size_t end = bi + 1 < blocks.size() ? blocks[bi + 1].first : l.size();
    const qreal value = blocks[bi].sum / blocks[bi].count;
    for (std::size_t i = blocks[bi].first; i < end; ++i) centre[std::size_t(l[i])] = value + offset[i];
  }
}

void assignCross(Work& w, qreal sep, int realCount, std::vector<qreal>& centre) {
  centre.assign(w.layer.size(), 0);
  for (const auto& l : w.layers) {
    std::vector<qreal> wish(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) wish[i] = 0;
    placeLayer(l, wish, w.cross, sep, realCount, centre);
  }
  // Sweeps down and up, each node wishing for the mean of its neighbours
  // on both sides (dummies count, so long edges straighten).
  for (int round = 0; round < 8; ++round) {
    const bool downward = round % 2 == 0;
    const int count = int(w.layers.size());
    for (int s = 0; s < count; ++s) {
      const int k = downward ? s : count - 1 - s;
      const auto& l = w.layers[std::size_t(k)];
      std::vector<qreal> wish(l.size());
      for (std::size_t i = 0; i < l.size(); ++i) {
        const int v = l[i];
        qreal sum = 0;
        int n = 0;
        for (int u : w.up[std::size_t(v)]) sum += centre[std::size_t(u)], ++n;
        for (int u : w.down[std::size_t(v)]) sum += centre[std::size_t(u)], ++n;
        wish[i] = n > 0 ? sum / n : centre[std::size_t(v)];
      }
      placeLayer(l, wish, w.cross, sep, realCount, centre);
    }
  }
}

}  // namespace

std::vector<QPointF> layOutLayeredGraph(const LayeredGraph& graph, const LayeredLayoutSettings& settings,
                                        LayeredLayoutDetail* detail) {
  const int n = int(graph.sizes.size());
  if (detail) {
    detail->layers.assign(std::size_t(n), 0);
    detail->bends.assign(graph.edges.size(), {});
  }
  if (n == 0) return {};
  const bool horizontal = settings.orientation == 3 || settings.orientation == 4;
  const bool reversed = settings.orientation == 2 || settings.orientation == 4;
  const auto edges = acyclicEdges(n, graph.edges);

  Work w;
  w.layer.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const QSizeF s = graph.sizes[std::size_t(i)];
    w.cross.push_back(horizontal ? s.height() : s.width());
    w.flow.push_back(horizontal ? s.width() : s.height());
  }
  // Longest-path layers in a topological order, then each node moved to the
  // layer that makes its edges shortest.
  std::vector<std::vector<int>> out(static_cast<std::size_t>(n));
  std::vector<int> indegree(static_cast<std::size_t>(n), 0);
  for (auto [a, b] : edges) {
    out[std::size_t(a)].push_back(b);
    ++indegree[std::size_t(b)];
  }
  std::vector<int> queue;
  for (int i = 0; i < n; ++i) {
    if (indegree[std::size_t(i)] == 0) queue.push_back(i);
  }
  for (std::size_t qi = 0; qi < queue.size(); ++qi) {
    const int v = queue[qi];
    for (int b : out[std::size_t(v)]) {
      w.layer[std::size_t(b)] = std::max(w.layer[std::size_t(b)], w.layer[std::size_t(v)] + 1);
      if (--indegree[std::size_t(b)] == 0) queue.push_back(b);
    }
  }
  balanceLayers(w.layer, edges, n);
  {
    // Layers no node is left in close up.
    std::vector<int> used = w.layer;
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (int& l : w.layer) l = int(std::lower_bound(used.begin(), used.end(), l) - used.begin());
  }
  // Long edges through dummies of no size; each edge's chain is kept to hand
  // its points back.
  w.up.resize(static_cast<std::size_t>(n));
  w.down.resize(static_cast<std::size_t>(n));
  auto link = [&](int a, int b) {
    w.down[std::size_t(a)].push_back(b);
    w.up[std::size_t(b)].push_back(a);
  };
  std::vector<std::vector<int>> chains(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [a, b] = edges[e];
    int from = a;
    for (int k = w.layer[std::size_t(a)] + 1; k < w.layer[std::size_t(b)]; ++k) {
      const int d = int(w.layer.size());
      w.layer.push_back(k);
      w.cross.push_back(0);
      w.flow.push_back(0);
      w.up.emplace_back();
      w.down.emplace_back();
      link(from, d);
      chains[e].push_back(d);
      from = d;
    }
    link(from, b);
  }
  const int layerCount = *std::max_element(w.layer.begin(), w.layer.end()) + 1;
  w.layers.resize(static_cast<std::size_t>(layerCount));
  orderLayers(w, settings.iterations, n);

  std::vector<qreal> centre;
  assignCross(w, settings.nodeSeparation, n, centre);
  qreal minEdge = 0;
  bool first = true;
  for (int v = 0; v < n; ++v) {
    const qreal left = centre[std::size_t(v)] - w.cross[std::size_t(v)] / 2;
    minEdge = first ? left : std::min(minEdge, left);
    first = false;
  }
  // Layer depth along the flow: the thickest node of each layer.
  std::vector<qreal> thickness(static_cast<std::size_t>(layerCount), 0);
  for (int v = 0; v < n; ++v) {
    auto& t = thickness[std::size_t(w.layer[std::size_t(v)])];
    t = std::max(t, w.flow[std::size_t(v)]);
  }
  std::vector<qreal> gap(static_cast<std::size_t>(layerCount), settings.levelSeparation);
  for (std::size_t e = 0; e < graph.gaps.size() && e < graph.edges.size(); ++e) {
    const auto [a, b] = graph.edges[e];
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    const int la = w.layer[std::size_t(a)], lb = w.layer[std::size_t(b)];
    if (la < lb) gap[std::size_t(la)] = std::max(gap[std::size_t(la)], graph.gaps[e]);
  }
  for (std::size_t e = 0; e < graph.gapsBefore.size() && e < graph.edges.size(); ++e) {
    const auto [a, b] = graph.edges[e];
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    const int la = w.layer[std::size_t(a)], lb = w.layer[std::size_t(b)];
    if (la < lb) gap[std::size_t(lb) - 1] = std::max(gap[std::size_t(lb) - 1], graph.gapsBefore[e]);
  }
  std::vector<qreal> start(static_cast<std::size_t>(layerCount), 0);
  for (int k = 1; k < layerCount; ++k) {
    start[std::size_t(k)] = start[std::size_t(k - 1)] + thickness[std::size_t(k - 1)] + gap[std::size_t(k - 1)];
  }
  const qreal total = start.back() + thickness.back();

  // Top-left corners (a dummy's is its point).
  const auto placeOf = [&](int v) {
    const int k = w.layer[std::size_t(v)];
    const qreal crossPos = centre[std::size_t(v)] - w.cross[std::size_t(v)] / 2 - minEdge;
    // Nodes are centred in their layer's band.
    qreal flowPos = start[std::size_t(k)] + (thickness[std::size_t(k)] - w.flow[std::size_t(v)]) / 2;
    if (reversed) flowPos = total - flowPos - w.flow[std::size_t(v)];
    return (horizontal ? QPointF(flowPos, crossPos) : QPointF(crossPos, flowPos)) + settings.shift;
  };
  std::vector<QPointF> result(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) result[std::size_t(v)] = placeOf(v);
  if (detail) {
    for (int v = 0; v < n; ++v) detail->layers[std::size_t(v)] = w.layer[std::size_t(v)];
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
      const auto [a, b] = graph.edges[i];
      if (a == b || a < 0 || b < 0 || a >= n || b >= n) continue;
      const bool forward = std::binary_search(edges.begin(), edges.end(), std::pair<int, int>{a, b});
      const auto it =
          std::lower_bound(edges.begin(), edges.end(), forward ? std::pair<int, int>{a, b} : std::pair<int, int>{b, a});
      if (it == edges.end() || *it != (forward ? std::pair<int, int>{a, b} : std::pair<int, int>{b, a})) continue;
      auto& bends = detail->bends[i];
      for (int d : chains[std::size_t(it - edges.begin())]) bends.push_back(placeOf(d));
      if (!forward) std::reverse(bends.begin(), bends.end());
    }
  }
  return result;
}

long long countLayeredCrossings(const LayeredGraph& graph, const std::vector<QPointF>& positions, int orientation) {
  const bool horizontal = orientation == 3 || orientation == 4;
  auto centre = [&](int v) {
    const QPointF c = positions[std::size_t(v)] +
                      QPointF(graph.sizes[std::size_t(v)].width() / 2, graph.sizes[std::size_t(v)].height() / 2);
    return horizontal ? QPointF(c.y(), c.x()) : c;  // (cross, flow)
  };
  long long count = 0;
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    for (std::size_t j = i + 1; j < graph.edges.size(); ++j) {
      auto [a, b] = graph.edges[i];
      auto [c, d] = graph.edges[j];
      if (a == c || a == d || b == c || b == d) continue;
      const QPointF p1 = centre(a), p2 = centre(b), p3 = centre(c), p4 = centre(d);
      auto side = [](QPointF o, QPointF p, QPointF q) {
        return (p.x() - o.x()) * (q.y() - o.y()) - (p.y() - o.y()) * (q.x() - o.x());
      };
      const qreal s1 = side(p1, p2, p3), s2 = side(p1, p2, p4), s3 = side(p3, p4, p1), s4 = side(p3, p4, p2);
      if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) ++count;
    }
  }
  return count;
}

}  // namespace nolu
