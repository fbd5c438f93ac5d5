#include "agents/categories/AgentCategoryTree.h"

#include <algorithm>

namespace nolu {
namespace {

const QString& topLevelId() {
  static const QString id = QStringLiteral("0");
  return id;
}

QHash<QString, QList<AgentCategory>> categoryGroups(const QList<AgentCategory>& categories) {
  QHash<QString, QList<AgentCategory>> groups;
  for (const AgentCategory& c : categories) groups[c.parent_id].append(c);
  for (auto it = groups.begin(); it != groups.end(); ++it)
    std::stable_sort(it->begin(), it->end(), categoryShownBefore);
  return groups;
}

}  // namespace

bool categoryShownBefore(const AgentCategory& a, const AgentCategory& b) {
  if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
  return a.id < b.id;
}

QList<FlatCategory> flattenCategoryTree(const QList<AgentCategory>& categories) {
  const QHash<QString, QList<AgentCategory>> groups = categoryGroups(categories);
  QList<FlatCategory> out;
  QSet<QString> visited;
  // The top level itself counts as visited: a category named "0" cannot
  // bring the roots back under itself.
  visited.insert(topLevelId());
  struct Pending {
    AgentCategory category;
    int depth;
    QString parent;
  };
  // An explicit stack: the depth of the tree is whatever the server sends.
  std::vector<Pending> stack;
  const QList<AgentCategory> roots = groups.value(topLevelId());
  for (auto it = roots.crbegin(); it != roots.crend(); ++it) stack.push_back({*it, 0, topLevelId()});
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    if (visited.contains(next.category.id)) continue;
    visited.insert(next.category.id);
    FlatCategory flat;
    flat.category = next.category;
    flat.depth = next.depth;
    flat.shownParentId = next.parent;
    const QList<AgentCategory> children = groups.value(next.category.id);
    for (const AgentCategory& child : children) {
      if (!visited.contains(child.id) && !flat.childIds.contains(child.id)) flat.childIds.append(child.id);
    }
    flat.hasChildren = !flat.childIds.isEmpty();
    out.append(std::move(flat));
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
      if (!visited.contains(it->id)) stack.push_back({*it, next.depth + 1, next.category.id});
    }
  }
  // A child listed under two parents (a duplicate id) shows under the first
  // that reached it; the other parent does not claim it.
  QHash<QString, QString> shownParent;
  for (const FlatCategory& f : out) shownParent.insert(f.category.id, f.shownParentId);
  for (FlatCategory& f : out) {
    f.childIds.removeIf([&](const QString& id) { return shownParent.value(id) != f.category.id; });
    f.hasChildren = !f.childIds.isEmpty();
  }
  return out;
}

QList<AgentCategoryNode> buildCategoryTree(const QList<AgentCategory>& categories) {
  const QList<FlatCategory> flat = flattenCategoryTree(categories);
  // Pre-order with depths: a node's children follow it at depth + 1.
  QList<AgentCategoryNode> roots;
  std::vector<AgentCategoryNode*> path;
  for (const FlatCategory& f : flat) {
    AgentCategoryNode node{f.category, {}, f.depth};
    while (int(path.size()) > f.depth) path.pop_back();
    QList<AgentCategoryNode>& siblings = path.empty() ? roots : path.back()->children;
    siblings.append(std::move(node));
    path.push_back(&siblings.last());
  }
  return roots;
}

QSet<QString> reachableCategoryIds(const QList<FlatCategory>& flat) {
  QSet<QString> ids;
  for (const FlatCategory& f : flat) ids.insert(f.category.id.trimmed());
  return ids;
}

bool isInCategorySubtree(const QList<FlatCategory>& flat, const QString& ancestorId, const QString& candidateId) {
  if (ancestorId == candidateId) return true;
  // In pre-order the subtree of a node is the run after it of deeper nodes.
  for (qsizetype i = 0; i < flat.size(); ++i) {
    if (flat[i].category.id != ancestorId) continue;
    for (qsizetype j = i + 1; j < flat.size() && flat[j].depth > flat[i].depth; ++j) {
      if (flat[j].category.id == candidateId) return true;
    }
    return false;
  }
  return false;
}

}  // namespace nolu
