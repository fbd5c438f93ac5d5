/*
 * Writes a tree of `MdNode`s as HTML with an explicit stack instead of recursion, so deep nesting
 * uses no call stack. `renderHtml` pops one work item at a time: text goes out escaped, while an
 * element writes its opening tag and pushes a closing item with its children above it.
 * `isBlockTag`, `isVoidTag` and `cr` decide where lines break. The stack points into `nodes`,
 * which must stay unchanged meanwhile.
 */
#include "HtmlWriter.h"

#include <QSet>

#include "MarkdownText.h"

namespace nolu::markdown {
namespace {

bool isBlockTag(const QString& tag) {
  static const QSet<QString> tags = {
      QStringLiteral("p"),  QStringLiteral("h1"),    QStringLiteral("h2"),    QStringLiteral("h3"),
      QStringLiteral("h4"), QStringLiteral("h5"),    QStringLiteral("h6"),    QStringLiteral("blockquote"),
      QStringLiteral("ul"), QStringLiteral("ol"),    QStringLiteral("li"),    QStringLiteral("pre"),
      QStringLiteral("hr"), QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"),
      QStringLiteral("tr"), QStringLiteral("th"),    QStringLiteral("td"),    QStringLiteral("section")};
  return tags.contains(tag);
}

bool isVoidTag(const QString& tag) { return tag == u"hr" || tag == u"br" || tag == u"img" || tag == u"input"; }

void cr(QString& out) {
  // Output that is empty or already ends a line gets no newline, so two blocks in a row leave no
  // blank line between them.
  if (!out.isEmpty() && !out.endsWith(u'\n')) out += u'\n';
}

}  // namespace

QString renderHtml(const std::vector<MdNode>& nodes) {
  QString out;
  // Work items: a node to open, or a tag to close.
  struct Item {
    const MdNode* node;
    bool close;
    bool topLevel;
  };
  std::vector<Item> stack;
  // Pushed last to first, so that the first node is popped first.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back({&*it, false, true});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const MdNode& n = *item.node;
    if (item.close) {
      out += QStringLiteral("</") + n.tag + u'>';
      if (isBlockTag(n.tag) && n.tag != u"pre") out += u'\n';
      if (n.tag == u"pre") out += u'\n';
      // Elements of extension syntaxes at the top level end their line too.
      if (item.topLevel && !isBlockTag(n.tag)) out += u'\n';
      continue;
    }
    switch (n.kind) {
      case MdNode::Kind::Text:
      case MdNode::Kind::Inline:
        appendEscapedHtml(out, n.text);
        continue;
      case MdNode::Kind::RawHtml:
        // The tag "html" marks raw HTML that gets lines of its own; other raw HTML joins the
        // running text.
        if (n.tag == u"html") {
          cr(out);
          out += n.text;
          out += u'\n';
        } else {
          out += n.text;
        }
        continue;
      case MdNode::Kind::Element:
        break;
    }
    const bool block = isBlockTag(n.tag);
    if (block) cr(out);
    out += u'<' + n.tag;
    for (const auto& [k, v] : n.attrs) {
      out += u' ' + k + QStringLiteral("=\"");
      appendEscapedHtml(out, v);
      out += u'"';
    }
    if (n.tag == u"img" || n.tag == u"br" || n.tag == u"hr" || n.tag == u"input") out += QStringLiteral(" /");
    out += u'>';
    if (isVoidTag(n.tag)) {
      if (block || n.tag == u"br" || item.topLevel) out += u'\n';
      continue;
    }
    // Containers of blocks start their content on a new line; a tight list
    // item's text follows its tag directly.
    if (n.tag == u"blockquote" || n.tag == u"ul" || n.tag == u"ol" || n.tag == u"table" || n.tag == u"thead" ||
        n.tag == u"tbody" || n.tag == u"tr" || n.tag == u"section")
      out += u'\n';
    // The closing item lies below the children, so it is popped once they and all they push are
    // written.
    stack.push_back({&n, true, item.topLevel});
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({&*it, false, false});
  }
  return out;
}

}  // namespace nolu::markdown
