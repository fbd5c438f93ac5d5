#include "MarkdownElement.h"

namespace nolu::markdown {

namespace {

// Frees the lists below `kids` without recursion: each list that has lists
// below it goes to a flat work list, so that a list is freed only once its
// nodes have none; leaves stay where they are and go with their list (a
// tree is mostly leaves).
void clearBelowFlat(std::vector<MdNode>& kids) {
  std::vector<std::vector<MdNode>> pending;
  auto takeGrandchildren = [&pending](std::vector<MdNode>& list) {
    for (MdNode& c : list) {
      if (c.children.empty()) continue;
      pending.push_back(std::move(c.children));
      c.children.clear();
    }
  };
  takeGrandchildren(kids);
  while (!pending.empty()) {
    std::vector<MdNode> list = std::move(pending.back());
    pending.pop_back();
    takeGrandchildren(list);
  }
}

// Frees the lists below `kids`, bottom up: a shallow tree (any real
// message's) the ordinary way, child by child, for `levels` levels; below
// those, without recursion.
void clearBelow(std::vector<MdNode>& kids, int levels) {
  for (MdNode& c : kids) {
    if (c.children.empty()) continue;
    if (levels > 0)
      clearBelow(c.children, levels - 1);
    else
      clearBelowFlat(c.children);
    c.children.clear();
  }
}

}  // namespace

MdNode::~MdNode() {
  // Every node below is freed with no children left, so no destructor
  // recurses, however deep the tree.
  if (!children.empty()) clearBelow(children, 15);
}

bool MdNode::hasAttr(QStringView name) const {
  for (const auto& [k, v] : attrs)
    if (k == name) return true;
  return false;
}

QString MdNode::attr(QStringView name) const {
  for (const auto& [k, v] : attrs)
    if (k == name) return v.isNull() ? QStringLiteral("") : v;
  return {};
}

void MdNode::setAttr(const QString& name, const QString& value) {
  for (auto& [k, v] : attrs) {
    if (k == name) {
      v = value;
      return;
    }
  }
  attrs.emplace_back(name, value);
}

QString MdNode::textContent() const {
  QString out;
  std::vector<const MdNode*> stack{this};
  while (!stack.empty()) {
    const MdNode* n = stack.back();
    stack.pop_back();
    if (n->kind != Kind::Element) out += n->text;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

namespace {

void limitDepths(std::vector<std::pair<MdNode*, int>>& stack) {
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (n->children.empty()) continue;
    if (depth >= kMaxTreeDepth) {
      QString text = n->textContent();
      n->children.clear();
      n->children.push_back(MdNode::textNode(std::move(text)));
      continue;
    }
    for (MdNode& c : n->children) stack.emplace_back(&c, depth + 1);
  }
}

}  // namespace

void limitTreeDepth(std::vector<MdNode>& roots) {
  std::vector<std::pair<MdNode*, int>> stack;
  for (MdNode& r : roots) stack.emplace_back(&r, 1);
  limitDepths(stack);
}

void limitTreeDepth(MdNode& node, int depth) {
  std::vector<std::pair<MdNode*, int>> stack{{&node, depth}};
  limitDepths(stack);
}

}  // namespace nolu::markdown
