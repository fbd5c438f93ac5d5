#pragma once

#include "agents/records/AgentCategory.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace nolu {

// One node of the category tree.
struct AgentCategoryNode {
  AgentCategory category;
  QList<AgentCategoryNode> children;
  int depth = 0;  // 0 for a top-level category
};

// One node of the tree in pre-order, without its children: what the screens
// walk.
struct FlatCategory {
  AgentCategory category;
  int depth = 0;
  // The id of the parent as shown: "0" for the top level.
  QString shownParentId;
  bool hasChildren = false;
  // Ids of the children in display order.
  QStringList childIds;
};

// The categories reachable from the top level ("0"), in pre-order: each root,
// then the whole subtree of its first child, then of the next, and so on;
// siblings by sort order, then by id as text. Each id is visited once, so a
// parent cycle or a category whose id is "0" cannot loop, and a category
// whose parent is neither "0" nor reachable is left out (with its subtree).
QList<FlatCategory> flattenCategoryTree(const QList<AgentCategory>& categories);

// The same as nested nodes (the top-level ones).
QList<AgentCategoryNode> buildCategoryTree(const QList<AgentCategory>& categories);

// The trimmed ids of the reachable categories.
QSet<QString> reachableCategoryIds(const QList<FlatCategory>& flat);

// Sibling order: sort order ascending, then id ascending as text ("10"
// before "9").
bool categoryShownBefore(const AgentCategory& a, const AgentCategory& b);

// True when `candidateId` is `ancestorId` itself or lies in its subtree (as
// the reachable tree shows it). A category dropped there would leave the tree.
bool isInCategorySubtree(const QList<FlatCategory>& flat, const QString& ancestorId, const QString& candidateId);

}  // namespace nolu
