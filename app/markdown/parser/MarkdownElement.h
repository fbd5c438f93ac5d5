#pragma once

#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace nolu::markdown {

// One node of the parser's element tree: an element (tag, attributes in
// the order they were set, children), a text node (plain text, escaped only
// when written as HTML) or raw HTML passed through as the author wrote it.
// `Inline` is a parser-internal placeholder: text still to be parsed for
// inline markdown; no finished tree holds one.
struct MdNode {
  enum class Kind : unsigned char { Element, Text, RawHtml, Inline };

  Kind kind = Kind::Element;
  QString tag;
  std::vector<std::pair<QString, QString>> attrs;
  std::vector<MdNode> children;
  QString text;

  static MdNode element(QString tag) {
    MdNode n;
    n.tag = std::move(tag);
    return n;
  }
  static MdNode textNode(QString text, Kind kind = Kind::Text) {
    MdNode n;
    n.kind = kind;
    n.text = std::move(text);
    return n;
  }

  MdNode() = default;
  MdNode(MdNode&&) noexcept = default;
  MdNode& operator=(MdNode&&) noexcept = default;
  MdNode(const MdNode&) = default;
  MdNode& operator=(const MdNode&) = default;
  // Deep trees (thousands of nested emphasis runs) are taken apart without
  // recursion.
  ~MdNode();

  bool isElement() const { return kind == Kind::Element; }
  bool isText() const { return kind == Kind::Text; }
  bool hasAttr(QStringView name) const;
  // The value, or a null QString when the attribute is absent.
  QString attr(QStringView name) const;
  void setAttr(const QString& name, const QString& value);
  // The concatenated text of all text and raw nodes below (iterative).
  QString textContent() const;
};

// Deepest nesting a finished tree may have; deeper parts are folded into
// their text so that every later walk stays within a bounded depth.
inline constexpr int kMaxTreeDepth = 96;

// Folds subtrees below `kMaxTreeDepth` into text nodes (iterative).
void limitTreeDepth(std::vector<MdNode>& roots);
// The same for one subtree whose root is at `depth` (the roots are at 1).
void limitTreeDepth(MdNode& node, int depth);

}  // namespace nolu::markdown
