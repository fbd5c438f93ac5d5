#include "ChatMarkdownTreeBuilder.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "markdown/parser/BlockParser.h"
#include "markdown/parser/CharBlocks.h"
#include "markdown/parser/InlineParser.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/parser/MarkdownText.h"
#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/text/ChatMarkdownSegmenter.h"
#include "markdown/text/CodeLanguage.h"
#include "markdown/text/FenceRepair.h"

namespace nolu {
namespace {

using markdown::MdNode;
using T = ChatMarkdownNodeType;

// Whether a tag is the given one: read in place (every node asks several
// times, and the tags are short).
template <std::size_t N>
inline bool tagIs(const QString& tag, const char16_t (&name)[N]) {
  if (tag.size() != qsizetype(N - 1)) return false;
  const QChar* const t = tag.constData();
  for (std::size_t k = 0; k + 1 < N; ++k)
    if (t[k].unicode() != name[k]) return false;
  return true;
}

bool classHas(const MdNode& n, QStringView token) {
  for (const auto& [name, value] : n.attrs) {
    if (name != u"class") continue;
    // The first such attribute; its words are parted by single blanks.
    const QStringView cls(value);
    for (qsizetype start = 0; start <= cls.size();) {
      qsizetype end = start;
      while (end < cls.size() && cls[end] != u' ') ++end;
      if (cls.sliced(start, end - start) == token) return true;
      start = end + 1;
    }
    return false;
  }
  return false;
}

// UTF-8 for the tree's attributes. Most text is ASCII, which is copied in
// one allocation instead of going through a QByteArray.
std::string treeUtf8(QStringView s) {
  std::string out(size_t(s.size()), '\0');
  const char16_t* const units = s.utf16();
  const qsizetype n = s.size();
  qsizetype i = 0;
  // ASCII eight units at a time: one test and one narrowing store a block.
  typedef char Bytes __attribute__((vector_size(kCharBlock)));
  for (; i + kCharBlock <= n; i += kCharBlock) {
    const char_blocks::Units v = char_blocks::load(units + i);
    if (char_blocks::anySet(v & char_blocks::splat(0xFF80))) return s.toUtf8().toStdString();
    const Bytes narrow = __builtin_convertvector(v, Bytes);
    std::memcpy(out.data() + i, &narrow, sizeof narrow);
  }
  for (; i < n; ++i) {
    const char16_t c = units[i];
    if (c >= 0x80) return s.toUtf8().toStdString();
    out[size_t(i)] = char(c);
  }
  return out;
}

std::optional<std::string> textOrNull(const QString& s, bool present) {
  if (!present) return std::nullopt;
  return treeUtf8(s);
}

std::optional<std::string> attrOrNull(const MdNode& n, QStringView name, bool decode = false) {
  if (!n.hasAttr(name)) return std::nullopt;
  const QString v = n.attr(name);
  return treeUtf8(decode ? decodeHtmlEntities(v) : v);
}

std::optional<qint64> intOrNull(const QString& s) {
  bool ok = false;
  const qint64 v = s.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// An attribute that may be null.
template <class V>
void put(ChatMarkdownAttrs& attrs, std::string_view key, std::optional<V> value) {
  if (value)
    attrs.set(key, std::move(*value));
  else
    attrs.set(key, nullptr);
}

const MdNode* firstChildElement(const MdNode& n, QStringView tag) {
  for (const MdNode& c : n.children)
    if (c.isElement() && c.tag == tag) return &c;
  return nullptr;
}

bool isAutolink(const MdNode& a) {
  if (!a.hasAttr(u"href") || a.hasAttr(u"title") || a.children.size() != 1) return false;
  const MdNode& c = a.children.front();
  return c.kind == MdNode::Kind::Text && c.text == a.attr(u"href");
}

// "h1" to "h6" (a pattern ending in "$" also took a final line feed).
bool isHeadingTag(QStringView tag) {
  if (tag.endsWith(u'\n')) tag.chop(1);
  return tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6';
}

T typeOf(const MdNode& n) {
  const QString& tag = n.tag;
  // By length first: every node asks, and most tags are short.
  switch (tag.size()) {
    case 1:
      if (tagIs(tag, u"p")) return T::paragraph;
      if (tagIs(tag, u"a")) return isAutolink(n) ? T::autolink : T::link;
      break;
    case 2:
      if (tagIs(tag, u"li")) {
        if (n.attr(u"id").startsWith(u"fn-")) return T::footnoteDef;
        if (classHas(n, u"task-list-item")) return T::taskItem;
        return T::listItem;
      }
      if (tagIs(tag, u"ul") || tagIs(tag, u"ol")) return T::list;
      if (tagIs(tag, u"em")) return T::emphasis;
      if (tagIs(tag, u"br")) return T::hardBreak;
      if (tagIs(tag, u"hr")) return T::thematicBreak;
      if (tagIs(tag, u"tr")) return T::tableRow;
      if (tagIs(tag, u"th") || tagIs(tag, u"td")) return T::tableCell;
      break;
    case 3:
      if (tagIs(tag, u"sup")) return classHas(n, u"footnote-ref") ? T::footnoteRef : T::unknown;
      if (tagIs(tag, u"del")) return T::strike;
      if (tagIs(tag, u"img")) return T::image;
      break;
    case 4:
      if (tagIs(tag, u"code")) return T::inlineCode;
      break;
    case 5:
      if (tagIs(tag, u"table")) return T::table;
      if (tagIs(tag, u"thead")) return T::tableHead;
      if (tagIs(tag, u"tbody")) return T::tableBody;
      break;
    case 6:
      if (tagIs(tag, u"strong")) return T::strong;
      break;
    case 7:
      if (tagIs(tag, u"section")) return classHas(n, u"footnotes") ? T::document : T::unknown;
      break;
    case 10:
      if (tagIs(tag, u"blockquote")) return T::blockquote;
      if (tagIs(tag, u"chat-video")) return T::video;
      if (tagIs(tag, u"chat-audio")) return T::audio;
      break;
    case 11:
      if (tagIs(tag, u"latex-block")) return T::mathBlock;
      break;
    case 12:
      if (tagIs(tag, u"latex-inline")) return T::mathInline;
      break;
    case 13:
      if (tagIs(tag, u"mermaid-block")) return T::mermaidBlock;
      break;
    default:
      break;
  }
  if (isHeadingTag(tag)) return T::heading;
  return T::unknown;
}

// The text content as the client reads it: raw HTML has its references
// decoded, parser text is already plain. Appended to `out`, with `stack` as
// scratch, so that folding thousands of siblings allocates once.
void appendDecodedTextContent(const MdNode& n, QString& out, std::vector<const MdNode*>& stack) {
  stack.assign(1, &n);
  while (!stack.empty()) {
    const MdNode* x = stack.back();
    stack.pop_back();
    if (x->kind == MdNode::Kind::Text)
      out += x->text;
    else if (x->kind == MdNode::Kind::RawHtml)
      out += decodeHtmlEntities(x->text);
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(&*it);
  }
}

QString decodedTextContent(const MdNode& n) {
  if (n.kind == MdNode::Kind::Text && n.children.empty()) return n.text;
  QString out;
  std::vector<const MdNode*> stack;
  appendDecodedTextContent(n, out, stack);
  return out;
}

// Texts up to this long have their tree made from the blocks directly.
constexpr qsizetype kMaxTreeFromBlocksLength = 20000;

// Nodes a tree may still take; past it the rest of each level folds into
// one text (see kMaxMarkdownTreeNodes).
struct NodeBudget {
  int left = kMaxMarkdownTreeNodes;
};

// Nodes are built in place, in the list that holds them (a tree is mostly
// leaves: no node is made and then moved).
void convert(const MdNode& n, int depth, NodeBudget& budget, ChatMarkdownNode& out);

bool isInlineElement(const MdNode& n) {
  if (n.kind == MdNode::Kind::Text || n.kind == MdNode::Kind::RawHtml) return true;
  return n.kind == MdNode::Kind::Element && isInlineNodeType(typeOf(n));
}

// What a tree keeps of a level's rest, given its text: one text node when
// the rest starts among inlines, else a paragraph that says why it is plain
// (or the row, cell or section a table's rest needs).
ChatMarkdownNode foldNode(const QString& text, bool inlineTail, T first) {
  ChatMarkdownNode t;
  t.type = T::text;
  t.attrs.set("text", treeUtf8(text));
  if (inlineTail) return t;
  // Rows stay rows, so that a table shows the rest of its text in one cell.
  if (first == T::tableRow || first == T::tableHead || first == T::tableBody || first == T::tableCell) {
    ChatMarkdownNode cell;
    cell.type = T::tableCell;
    cell.children.push_back(std::move(t));
    if (first == T::tableCell) return cell;
    ChatMarkdownNode row;
    row.type = T::tableRow;
    row.children.push_back(std::move(cell));
    if (first == T::tableRow) return row;
    ChatMarkdownNode section;
    section.type = T::tableBody;
    section.children.push_back(std::move(row));
    return section;
  }
  ChatMarkdownNode p;
  p.type = T::paragraph;
  p.children.push_back(std::move(t));
  p.fallbackReason = QStringLiteral("Too many nodes");
  return p;
}

T firstTypeOf(const MdNode& n) { return n.kind == MdNode::Kind::Element ? typeOf(n) : T::text; }

// The siblings from `from` on as their text.
ChatMarkdownNode foldedTail(const std::vector<MdNode>& siblings, std::size_t from) {
  const bool inlineTail = isInlineElement(siblings[from]);
  QString text;
  std::vector<const MdNode*> stack;
  for (std::size_t i = from; i < siblings.size(); ++i) {
    if (!inlineTail && i > from) text += u'\n';
    appendDecodedTextContent(siblings[i], text, stack);
  }
  return foldNode(text, inlineTail, firstTypeOf(siblings[from]));
}

void convertChildren(const MdNode& n, ChatMarkdownNode& out, bool skipInputs, int depth, NodeBudget& budget) {
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const MdNode& c = n.children[i];
    if (skipInputs && c.isElement() && tagIs(c.tag, u"input")) continue;
    if (budget.left <= 0) {
      out.children.push_back(foldedTail(n.children, i));
      return;
    }
    convert(c, depth + 1, budget, out.children.emplace_back());
  }
}

// The attributes of an element's node; `text(m)` gives the text content of
// a node at or below it as the tree reads it.
template <class TextOf>
void setAttributes(ChatMarkdownNode& out, const MdNode& n, const TextOf& text) {
  // The list is sized once for the node's attributes.
  switch (out.type) {
    case T::list:
    case T::image:
    case T::video:
    case T::footnoteRef:
      out.attrs.reserve(3);
      break;
    case T::link:
    case T::autolink:
    case T::audio:
      out.attrs.reserve(2);
      break;
    default:
      break;
  }
  switch (out.type) {
    case T::heading:
      // "h1" to "h6" (see isHeadingTag).
      out.attrs.set("level", qint64(n.tag[1].unicode() - u'0'));
      break;
    case T::list:
      out.attrs.set("ordered", tagIs(n.tag, u"ol"));
      put(out.attrs, "start", n.hasAttr(u"start") ? intOrNull(n.attr(u"start")) : std::nullopt);
      out.attrs.set("containsTaskItems", classHas(n, u"contains-task-list"));
      break;
    case T::taskItem: {
      const MdNode* input = firstChildElement(n, u"input");
      out.attrs.set("checked", input && input->hasAttr(u"checked"));
      break;
    }
    case T::tableCell:
      put(out.attrs, "align", attrOrNull(n, u"align"));
      break;
    case T::mathBlock:
    case T::mathInline:
      out.attrs.set("tex", treeUtf8(n.hasAttr(u"tex") ? n.attr(u"tex") : text(n)));
      break;
    case T::mermaidBlock:
      out.attrs.set("text", treeUtf8(text(n)));
      break;
    case T::footnoteDef:
      put(out.attrs, "id", attrOrNull(n, u"id"));
      break;
    case T::inlineCode:
      out.attrs.set("text", treeUtf8(text(n)));
      out.children.clear();
      break;
    case T::link:
    case T::autolink:
      put(out.attrs, "href", attrOrNull(n, u"href"));
      put(out.attrs, "title", attrOrNull(n, u"title", true));
      break;
    case T::image:
      put(out.attrs, "src", attrOrNull(n, u"src"));
      put(out.attrs, "alt", attrOrNull(n, u"alt", true));
      put(out.attrs, "title", attrOrNull(n, u"title", true));
      break;
    case T::video:
      put(out.attrs, "src", attrOrNull(n, u"src"));
      put(out.attrs, "width", attrOrNull(n, u"width"));
      put(out.attrs, "poster", attrOrNull(n, u"poster"));
      break;
    case T::audio:
      put(out.attrs, "src", attrOrNull(n, u"src"));
      put(out.attrs, "title", attrOrNull(n, u"title", true));
      break;
    case T::footnoteRef: {
      const MdNode* a = firstChildElement(n, u"a");
      put(out.attrs, "href", a ? attrOrNull(*a, u"href") : std::nullopt);
      put(out.attrs, "id", a ? attrOrNull(*a, u"id") : std::nullopt);
      out.attrs.set("label", treeUtf8(text(n)));
      break;
    }
    case T::unknown:
    case T::htmlBlockText:
      out.attrs.set("tag", treeUtf8(n.tag));
      break;
    default:
      break;
  }
}

// A code block: its language and text.
template <class TextOf>
void setCodeBlock(ChatMarkdownNode& out, const MdNode& pre, const TextOf& text) {
  const MdNode* code = firstChildElement(pre, u"code");
  const QString language = codeLanguageFromClass(code ? code->attr(u"class") : QString());
  out.type = language == u"mermaid" ? T::mermaidBlock : T::codeBlock;
  out.attrs.reserve(2);
  put(out.attrs, "language", textOrNull(language, !language.isEmpty()));
  out.attrs.set("text", treeUtf8(text(code ? *code : pre)));
}

// A node that is not an element: `out` becomes its text, or a node of
// nothing known; false for an element, whose children and attributes its
// converter reads.
bool convertLeaf(const MdNode& n, ChatMarkdownNode& out) {
  if (n.kind == MdNode::Kind::Element) return false;
  if (n.kind == MdNode::Kind::Text) {
    out.type = T::text;
    out.attrs.set("text", treeUtf8(n.text));
  } else if (n.kind == MdNode::Kind::RawHtml) {
    out.type = T::text;
    out.attrs.set("text", treeUtf8(decodeHtmlEntities(n.text)));
  } else {
    out.type = T::unknown;
  }
  return true;
}

void convert(const MdNode& n, int depth, NodeBudget& budget, ChatMarkdownNode& out) {
  --budget.left;
  if (convertLeaf(n, out)) return;
  if (tagIs(n.tag, u"pre")) {
    setCodeBlock(out, n, decodedTextContent);
    return;
  }
  out.type = typeOf(n);
  // Trees from the parser are depth-bounded; this guard keeps any other
  // caller from recursing without bound.
  if (depth < 256) convertChildren(n, out, out.type == T::taskItem, depth, budget);
  setAttributes(out, n, decodedTextContent);
}

// What `codeLanguageFromClass` makes of the class "language-" + `word` (a
// fenced block's first info word): the word itself when it is printable
// ASCII without capitals (most are), without building the class.
QString fencedCodeLanguage(QStringView word) {
  if (word.isEmpty()) return {};
  for (const QChar c : word) {
    const char16_t u = c.unicode();
    if (u <= u' ' || u >= 0x7f || (u >= u'A' && u <= u'Z'))
      return codeLanguageFromClass(QStringLiteral("language-") + word.toString());
  }
  return word.toString();
}

// Whether a code block's text is blank as `QString::trimmed` reads it,
// read in its UTF-8 while that is ASCII (the first character mostly tells).
bool hasBlankCodeText(const ChatMarkdownNode& c) {
  if (!c.attrs.json()) {
    for (const ChatMarkdownAttrs::Entry& e : c.attrs.entries()) {
      if (e.key != "text") continue;
      if (e.kind != ChatMarkdownAttrs::Kind::text) break;
      for (const char ch : e.text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80) return c.attrText("text").trimmed().isEmpty();
        if (b != ' ' && (b < 0x09 || b > 0x0d)) return false;
      }
      return true;
    }
  }
  return c.attrText("text").trimmed().isEmpty();
}

// In place: the tree is built moments before and owned by the caller, so
// nothing is copied.
void pruneNode(ChatMarkdownNode& n) {
  auto& kids = n.children;
  kids.erase(std::remove_if(kids.begin(), kids.end(),
                            [](const ChatMarkdownNode& c) { return c.type == T::codeBlock && hasBlankCodeText(c); }),
             kids.end());
  for (auto& c : kids)
    if (!c.children.empty()) pruneNode(c);
}

// The tree of a document read lazily (`LazyMarkdownDocument`): the same
// nodes `convertMarkdownElements` makes of the whole parse, depth bound
// included, but inline content is parsed only as it is reached, built only
// as far as the budget goes, and read as text past it. Each placeholder is
// parsed exactly once, in document order (footnote numbers depend on it).
//
// A document read with its blocks to a sink (`runFromBlocks`) gets the nodes
// of its blocks made straight from them, without their elements: the same
// nodes, counted the same, as long as the budget lasts and the tree stays
// shallow; past either the reading stops and the caller starts over.
class LazyTreeBuilder final : public markdown::TreeBudget, public markdown::InlineSink, public markdown::BlockSink {
 public:
  LazyTreeBuilder(markdown::LazyMarkdownDocument& document, int budget) : document_(document) { left = budget; }

  std::vector<ChatMarkdownNode> run() {
    std::vector<ChatMarkdownNode> out;
    out.reserve(document_.blocks().size() + 1);
    finish(out);
    return out;
  }

  // None when the blocks could not all be made this way.
  std::optional<std::vector<ChatMarkdownNode>> runFromBlocks() {
    std::vector<ChatMarkdownNode> out;
    roots_ = &out;
    if (!document_.readBlocks(*this)) return std::nullopt;
    roots_ = nullptr;
    finish(out);
    return out;
  }

  // BlockSink: each call makes what `convert` makes of the block's element.
  void expectBlocks(std::size_t count) override {
    std::vector<ChatMarkdownNode>& kids = level();
    kids.reserve(kids.size() + count);
  }
  bool paragraph(QString text, bool tight) override {
    if (tight) return inlineInto(*open_.back().node, open_.back().depth, std::move(text));
    const int depth = childDepth();
    ChatMarkdownNode* p = add();
    if (!p) return false;
    p->type = T::paragraph;
    return inlineInto(*p, depth, std::move(text));
  }
  bool heading(int level, QString text) override {
    const int depth = childDepth();
    ChatMarkdownNode* h = add();
    if (!h) return false;
    h->type = T::heading;
    if (!text.isEmpty() && !inlineInto(*h, depth, std::move(text))) return false;
    h->attrs.set("level", qint64(level));
    return true;
  }
  bool thematicBreak() override {
    ChatMarkdownNode* n = add();
    if (!n) return false;
    n->type = T::thematicBreak;
    return true;
  }
  bool codeBlock(QStringView infoWord, QString text) override {
    ChatMarkdownNode* n = add();
    if (!n) return false;
    const QString language = fencedCodeLanguage(infoWord);
    n->type = language == u"mermaid" ? T::mermaidBlock : T::codeBlock;
    n->attrs.reserve(2);
    put(n->attrs, "language", textOrNull(language, !language.isEmpty()));
    n->attrs.set("text", treeUtf8(text));
    return true;
  }
  bool htmlBlock(QString text) override {
    ChatMarkdownNode* n = add();
    if (!n) return false;
    n->type = T::text;
    n->attrs.set("text", treeUtf8(decodeHtmlEntities(text)));
    return true;
  }
  bool table(const std::vector<QString>& header, const std::vector<QString>& aligns,
             const std::vector<std::vector<QString>>& rows) override {
    const auto row = [&](const std::vector<QString>& cells) {
      if (!open(T::tableRow)) return false;
      expectBlocks(aligns.size());
      const int depth = childDepth();
      for (std::size_t i = 0; i < aligns.size(); ++i) {
        ChatMarkdownNode* cell = add();
        if (!cell) return false;
        cell->type = T::tableCell;
        if (i < cells.size() && !cells[i].isEmpty() && !inlineInto(*cell, depth, cells[i])) return false;
        put(cell->attrs, "align", textOrNull(aligns[i], !aligns[i].isEmpty()));
      }
      return close();
    };
    if (!open(T::table)) return false;
    expectBlocks(rows.empty() ? 1 : 2);
    if (!open(T::tableHead) || !row(header) || !close()) return false;
    if (!rows.empty()) {
      if (!open(T::tableBody)) return false;
      expectBlocks(rows.size());
      for (const auto& r : rows)
        if (!row(r)) return false;
      close();
    }
    return close();
  }
  bool element(MdNode& node) override {
    // A task item's check box is not a node (see convertChildren).
    if (!open_.empty() && open_.back().node->type == T::taskItem && node.isElement() && tagIs(node.tag, u"input"))
      return true;
    const int depth = childDepth();
    if (left <= 0 || depth >= kMaxBlockDepth) return false;
    convert(node, depth, level().emplace_back());
    return true;
  }
  bool openQuote() override { return open(T::blockquote); }
  bool closeQuote() override { return close(); }
  bool openList(bool ordered, std::optional<int> start) override {
    if (!open(T::list)) return false;
    open_.back().ordered = ordered;
    open_.back().start = start;
    return true;
  }
  bool closeList(bool anyTask) override {
    const Open& l = open_.back();
    ChatMarkdownAttrs& attrs = l.node->attrs;
    attrs.reserve(3);
    attrs.set("ordered", l.ordered);
    put(attrs, "start", l.start ? std::optional(qint64(*l.start)) : std::nullopt);
    attrs.set("containsTaskItems", anyTask);
    return close();
  }
  bool openItem(std::optional<bool> task) override {
    if (!open(task ? T::taskItem : T::listItem)) return false;
    open_.back().checked = task.value_or(false);
    return true;
  }
  bool closeItem() override {
    const Open& li = open_.back();
    if (li.node->type == T::taskItem) li.node->attrs.set("checked", li.checked);
    return close();
  }

 private:
  // The roots' nodes past the blocks' (the footnotes), or all of them.
  void finish(std::vector<ChatMarkdownNode>& out) {
    std::vector<MdNode>& roots = document_.blocks();
    for (std::size_t i = 0;; ++i) {
      if (i >= roots.size() && !more(roots, nullptr)) break;
      if (left <= 0) {
        if (auto t = foldedTail(roots, nullptr, i, 1)) out.push_back(std::move(*t));
        break;
      }
      convert(roots[i], 0, out.emplace_back());
    }
  }

  // A block's node made from it: not past the budget (the tree would keep
  // the rest as text) nor this deep (where it folds what is deeper).
  static constexpr int kMaxBlockDepth = markdown::kMaxTreeDepth - 8;

  struct Open {
    ChatMarkdownNode* node;
    int depth;
    bool ordered = false;
    std::optional<int> start;
    bool checked = false;
  };

  int childDepth() const { return open_.empty() ? 0 : open_.back().depth + 1; }
  std::vector<ChatMarkdownNode>& level() { return open_.empty() ? *roots_ : open_.back().node->children; }

  // The next node of the open level, counted; none where the tree would
  // stop making nodes from blocks.
  ChatMarkdownNode* add() {
    if (left <= 0 || childDepth() >= kMaxBlockDepth) return nullptr;
    --left;
    return &level().emplace_back();
  }
  bool open(T type) {
    const int depth = childDepth();
    ChatMarkdownNode* n = add();
    if (!n) return false;
    n->type = type;
    // Its parent's list does not grow while it is open: the pointer stays valid.
    open_.push_back({n, depth, false, std::nullopt, false});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // A placeholder's content into `out` (a node at `depth`), as
  // convertChildren expands it; false when it does not certainly fit.
  bool inlineInto(ChatMarkdownNode& out, int depth, QString text) {
    if (left <= 0) return false;
    const std::size_t base = inlineParents_.size();
    inlineParents_.push_back(&out);
    // Text without markup (most headings, items and cells) needs no parser.
    std::optional<bool> made = document_.inlines().buildPlainInto(text, *this, depth + 2, left);
    if (!made) {
      const MdNode placeholder = MdNode::textNode(std::move(text), MdNode::Kind::Inline);
      Parsed parsed = document_.inlines().parse(placeholder);
      made = parsed.buildInto(*this, depth + 2, left);
    }
    inlineParents_.resize(base);
    return *made;
  }

 public:
  // TreeBudget
  bool flowsInline(const MdNode& node) const override { return isInlineElement(node); }
  void take(const MdNode& node, int) override {
    // Counted as `convert` visits: every node once, but not what a code
    // block or a task item's check box holds.
    std::vector<const MdNode*> stack{&node};
    while (!stack.empty() && left > 0) {
      const MdNode* n = stack.back();
      stack.pop_back();
      --left;
      if (n->kind != MdNode::Kind::Element || tagIs(n->tag, u"pre")) continue;
      const bool task = typeOf(*n) == T::taskItem;
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
        if (!(task && it->isElement() && tagIs(it->tag, u"input"))) stack.push_back(&*it);
    }
  }
  void appendText(const MdNode& node, int depth, QString& out) override { appendTreeText(node, depth, false, out); }
  QString htmlText(const QString& raw) const override { return decodeHtmlEntities(raw); }

  // InlineSink: the nodes `convert` makes of what the parser would build,
  // made without building it (each counted as `convert` counts it).
  void expectInline(std::size_t count) override {
    std::vector<ChatMarkdownNode>& kids = inlineParents_.back()->children;
    kids.reserve(kids.size() + count);
  }
  void inlineText(QStringView text) override {
    --left;
    ChatMarkdownNode& n = inlineParents_.back()->children.emplace_back();
    n.type = T::text;
    n.attrs.set("text", treeUtf8(text));
  }
  void inlineNode(MdNode& node, int depth) override {
    convert(node, depth - 1, inlineParents_.back()->children.emplace_back());
  }
  void openInline(Container kind, const QString* href, const QString* title) override {
    --left;
    ChatMarkdownNode& n = inlineParents_.back()->children.emplace_back();
    switch (kind) {
      case Container::emphasis:
        n.type = T::emphasis;
        break;
      case Container::strong:
        n.type = T::strong;
        break;
      case Container::strike:
        n.type = T::strike;
        break;
      case Container::link:
      case Container::autolink:
        n.type = kind == Container::link ? T::link : T::autolink;
        n.attrs.reserve(2);
        n.attrs.set("href", treeUtf8(*href));
        put(n.attrs, "title", title ? std::optional(treeUtf8(decodeHtmlEntities(*title))) : std::nullopt);
        break;
    }
    // The parent's list only grows at its end while a child is open, so
    // the pointers held stay valid.
    inlineParents_.push_back(&n);
  }
  void closeInline() override { inlineParents_.pop_back(); }

 private:
  using Parsed = markdown::ParsedInlines;

  // The footnotes come last, read after everything that refers to them:
  // the section after the last block, its items one at a time.
  bool more(std::vector<MdNode>& siblings, const MdNode* parent) {
    if (!parent) {
      if (sectionAdded_ || !document_.hasFootnoteReferences()) return false;
      sectionAdded_ = true;
      MdNode section = MdNode::element(QStringLiteral("section"));
      section.setAttr(QStringLiteral("class"), QStringLiteral("footnotes"));
      section.children.push_back(MdNode::element(QStringLiteral("ol")));
      siblings.push_back(std::move(section));
      footnotes_ = &siblings.back().children.front();
      return true;
    }
    if (parent != footnotes_) return false;
    auto item = document_.footnoteItem(siblings.size());
    if (!item) return false;
    siblings.push_back(std::move(*item));
    return true;
  }

  // `out` (a node just added to its list) becomes the node of `n`.
  void convert(MdNode& n, int depth, ChatMarkdownNode& out) {
    --left;
    if (convertLeaf(n, out)) return;
    limitDepth(n, depth + 1);
    const auto text = [this, depth, &n](const MdNode& m) {
      QString t;
      appendTreeText(m, &m == &n ? depth + 1 : depth + 2, false, t);
      return t;
    };
    if (tagIs(n.tag, u"pre")) {
      setCodeBlock(out, n, text);
      return;
    }
    out.type = typeOf(n);
    if (depth < 256) convertChildren(n, out, out.type == T::taskItem, depth);
    setAttributes(out, n, text);
  }

  void convertChildren(MdNode& n, ChatMarkdownNode& out, bool skipInputs, int depth) {
    std::vector<MdNode>& kids = n.children;
    // A paragraph's one placeholder: its content says how many it makes.
    if (kids.size() != 1 || kids.front().kind != MdNode::Kind::Inline) out.children.reserve(kids.size());
    for (std::size_t i = 0;;) {
      if (i >= kids.size() && !more(kids, &n)) return;
      MdNode& c = kids[i];
      if (skipInputs && c.isElement() && tagIs(c.tag, u"input")) {
        ++i;
        continue;
      }
      if (left <= 0) {
        if (auto t = foldedTail(kids, &n, i, depth + 2)) out.children.push_back(std::move(*t));
        return;
      }
      if (c.kind == MdNode::Kind::Inline) {
        if (expand(kids, i, depth + 2, out)) {
          ++i;
          continue;
        }
        // Room for what the level now holds, growing as a vector would.
        const std::size_t wanted = out.children.size() + (kids.size() - i);
        if (wanted > out.children.capacity()) out.children.reserve(std::max(wanted, 2 * out.children.capacity()));
        continue;
      }
      convert(c, depth + 1, out.children.emplace_back());
      ++i;
    }
  }

  // The placeholder at `i`: its nodes made straight into `out` when they
  // certainly fit (true), else replaced by the nodes the tree keeps of it,
  // built against the budget as it stands (the conversion then counts them).
  bool expand(std::vector<MdNode>& kids, std::size_t i, int depth, ChatMarkdownNode& out) {
    std::vector<MdNode> built;
    {
      // On top of what is open already, should a node made here hold inline
      // content of its own.
      const std::size_t base = inlineParents_.size();
      inlineParents_.push_back(&out);
      // Text without markup needs no parser; when it does not fit, nothing
      // was made and the parsed content is cut to the budget below.
      if (document_.inlines().buildPlainInto(kids[i].text, *this, depth, left) == std::optional(true)) {
        inlineParents_.resize(base);
        return true;
      }
      Parsed parsed = document_.inlines().parse(kids[i]);
      const bool made = parsed.buildInto(*this, depth, left);
      inlineParents_.resize(base);
      if (made) return true;
      const int before = left;
      built = parsed.build(this, depth);
      left = before;
    }
    if (built.size() == 1) {
      kids[i] = std::move(built.front());
      return false;
    }
    kids.erase(kids.begin() + qsizetype(i));
    kids.insert(kids.begin() + qsizetype(i), std::make_move_iterator(built.begin()),
                std::make_move_iterator(built.end()));
    return false;
  }

  // The tree's depth bound: an element this deep with children keeps them
  // as their text.
  void limitDepth(MdNode& n, int depth) {
    if (depth < markdown::kMaxTreeDepth || n.children.empty()) return;
    QString raw;
    bool any = false;
    for (const MdNode& c : n.children) {
      if (c.kind == MdNode::Kind::Inline) {
        Parsed parsed = document_.inlines().parse(c);
        any = any || !parsed.empty();
        parsed.appendRawText(raw);
      } else {
        any = true;
        appendTreeText(c, depth + 1, true, raw);
      }
    }
    n.children.clear();
    if (any) n.children.push_back(MdNode::textNode(std::move(raw)));
  }

  // The siblings from `from` on as their text; none when nothing is left
  // (placeholders may hold nothing).
  std::optional<ChatMarkdownNode> foldedTail(std::vector<MdNode>& kids, const MdNode* parent, std::size_t from,
                                             int depth) {
    std::vector<std::optional<Parsed>> parsed;
    std::optional<MdNode> first;
    std::size_t i = from;
    for (;; ++i) {
      if (i >= kids.size() && !more(kids, parent)) break;
      const MdNode& c = kids[i];
      if (c.kind != MdNode::Kind::Inline) {
        // Its kind, tag and attributes tell how the rest is kept.
        first.emplace();
        first->kind = c.kind;
        first->tag = c.tag;
        first->attrs = c.attrs;
        break;
      }
      parsed.resize(i - from + 1);
      parsed.back().emplace(document_.inlines().parse(c));
      if (!parsed.back()->empty()) {
        first = parsed.back()->firstShell();
        break;
      }
    }
    if (!first) return std::nullopt;
    const bool inlineTail = isInlineElement(*first);
    QString text;
    bool firstPiece = true;
    for (std::size_t k = from;; ++k) {
      if (k >= kids.size() && !more(kids, parent)) break;
      const MdNode& c = kids[k];
      if (c.kind == MdNode::Kind::Inline) {
        if (k - from >= parsed.size()) parsed.resize(k - from + 1);
        std::optional<Parsed>& p = parsed[k - from];
        if (!p) p.emplace(document_.inlines().parse(c));
        p->appendText(*this, depth, !inlineTail, firstPiece, text);
        continue;
      }
      if (!inlineTail && !firstPiece) text += u'\n';
      firstPiece = false;
      appendTreeText(c, depth, false, text);
    }
    return foldNode(text, inlineTail, firstTypeOf(*first));
  }

  // The text content of a node at `depth` as the depth-bound tree holds it:
  // raw HTML decoded, but not below the depth bound (`raw`), where the
  // parser's plain text content stands. Placeholders are read as text.
  // The work list is the builder's own, reused by every call (a message of
  // thousands of blocks past the budget reads each of them): a call, and
  // the calls it makes in turn, only take back what they put on it.
  void appendTreeText(const MdNode& node, int depth, bool raw, QString& out) {
    std::vector<TextItem>& stack = textStack_;
    const std::size_t base = stack.size();
    stack.push_back({&node, depth, raw});
    while (stack.size() > base) {
      const TextItem item = stack.back();
      stack.pop_back();
      const MdNode& n = *item.node;
      if (n.kind == MdNode::Kind::Text) {
        out += n.text;
      } else if (n.kind == MdNode::Kind::RawHtml) {
        out += item.raw ? n.text : decodeHtmlEntities(n.text);
      } else if (n.kind == MdNode::Kind::Inline) {
        if (const auto plain = document_.inlines().plainText(n)) {
          out += *plain;
          continue;
        }
        Parsed parsed = document_.inlines().parse(n);
        if (item.raw) {
          parsed.appendRawText(out);
        } else {
          bool first = true;
          parsed.appendText(*this, item.depth, false, first, out);
        }
      }
      if (&n == footnotes_) {
        // Items come as the ones before them are read.
        std::vector<MdNode>& items = footnotes_->children;
        for (std::size_t k = 0;; ++k) {
          if (k >= items.size() && !more(items, footnotes_)) break;
          appendTreeText(items[k], item.depth + 1, item.raw || item.depth >= markdown::kMaxTreeDepth, out);
        }
        continue;
      }
      if (n.children.empty()) continue;
      const bool rawBelow = item.raw || item.depth >= markdown::kMaxTreeDepth;
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        stack.push_back({&*it, item.depth + 1, rawBelow});
    }
  }

  struct TextItem {
    const MdNode* node;
    int depth;
    bool raw;
  };

  markdown::LazyMarkdownDocument& document_;
  std::vector<ChatMarkdownNode>* roots_ = nullptr;  // while blocks are read
  std::vector<Open> open_;                          // the blocks' nodes open, outermost first
  std::vector<TextItem> textStack_;
  std::vector<ChatMarkdownNode*> inlineParents_;  // open containers of the inline content being made
  bool sectionAdded_ = false;
  MdNode* footnotes_ = nullptr;  // the footnotes' list, filled as it is read
};

}  // namespace

ChatMarkdownNode convertMarkdownElement(const MdNode& node) {
  NodeBudget budget;
  ChatMarkdownNode out;
  convert(node, 0, budget, out);
  return out;
}

std::vector<ChatMarkdownNode> convertMarkdownElements(const std::vector<MdNode>& nodes, int nodeBudget) {
  std::vector<ChatMarkdownNode> out;
  out.reserve(nodes.size());
  NodeBudget budget{nodeBudget};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (budget.left <= 0) {
      out.push_back(foldedTail(nodes, i));
      break;
    }
    convert(nodes[i], 0, budget, out.emplace_back());
  }
  return out;
}

std::vector<ChatMarkdownNode> buildMarkdownTree(const markdown::MarkdownParser& parser, QStringView text,
                                                int nodeBudget) {
  // A real message's tree made from its blocks; a text this long may well
  // pass the budget, where that reading stops and would be work lost.
  if (text.size() <= kMaxTreeFromBlocksLength) {
    markdown::LazyMarkdownDocument document(parser, text, true);
    if (auto tree = LazyTreeBuilder(document, nodeBudget).runFromBlocks()) return std::move(*tree);
  }
  markdown::LazyMarkdownDocument document(parser, text);
  return LazyTreeBuilder(document, nodeBudget).run();
}

ChatMarkdownDocument pruneEmptyCodeBlocks(ChatMarkdownDocument document) {
  pruneNode(document);
  return document;
}

QString decodeHtmlEntities(const QString& text) {
  if (!text.contains(u'&')) return text;
  static const QRegularExpression re(QStringLiteral("&(?:([a-z0-9]+)|#([0-9]{1,7})|#x([a-f0-9]{1,6}));"),
                                     QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    if (m.capturedStart(1) >= 0) {
      const QString name = m.captured(1).toLower();
      if (name == u"amp")
        out += u'&';
      else if (name == u"lt")
        out += u'<';
      else if (name == u"gt")
        out += u'>';
      else if (name == u"quot")
        out += u'"';
      else if (name == u"apos")
        out += u'\'';
      else
        out += m.captured(0);
      continue;
    }
    const bool hex = m.capturedStart(3) >= 0;
    bool ok = false;
    const uint cp = (hex ? m.captured(3) : m.captured(2)).toUInt(&ok, hex ? 16 : 10);
    if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += QChar(0xFFFD);
    } else {
      const char32_t c = cp;
      out += QString::fromUcs4(&c, 1);
    }
  }
  out += QStringView(text).mid(last);
  return out;
}

ChatMarkdownStructureCounts ChatMarkdownStructureCounts::of(const QString& text) {
  return of(text, ChatMarkdownSegmenter::shared().segment(text));
}

ChatMarkdownStructureCounts ChatMarkdownStructureCounts::of(const QString& text,
                                                            const std::vector<ChatMarkdownSegment>& segments) {
  ChatMarkdownStructureCounts c;
  std::vector<std::pair<qsizetype, qsizetype>> fences;
  for (const auto& s : segments) {
    if (s.type == ChatMarkdownSegmentType::fencedCode) {
      ++c.fences;
      if (!s.closed) ++c.unclosedFences;
      fences.emplace_back(s.start, s.end);
    } else if (s.type == ChatMarkdownSegmentType::text) {
      const MarkerPairCounts pairs = countMarkerPairs(s.textIn(text), false);
      c.strongMarkers += pairs.strong;
      c.strikeMarkers += pairs.strike;
    }
  }
  size_t f = 0;
  const QChar* const all = text.constData();
  const char16_t* const units = QStringView(text).utf16();
  const qsizetype size = text.size();
  // Line by line: a heading line starts with "#" after spaces and holds
  // "# "; a table line outside code holds a pipe. Each line is searched only
  // for what can still count it.
  for (qsizetype offset = 0; offset <= size;) {
    qsizetype k = offset;
    while (k < size && all[k] != u'\n' && all[k].isSpace()) ++k;
    const bool hashFirst = k < size && all[k] == u'#';
    qsizetype end = indexOfUnit(text, u'\n', offset);
    if (end < 0) end = size;
    if (hashFirst) {
      for (qsizetype h = indexOfUnit(QStringView(units, end), u'#', k); h >= 0;
           h = indexOfUnit(QStringView(units, end), u'#', h + 1)) {
        if (h + 1 < size && units[h + 1] == u' ') {
          ++c.headingLines;
          break;
        }
      }
    }
    while (f < fences.size() && fences[f].second <= offset) ++f;
    const bool inFence = f < fences.size() && fences[f].first <= offset && offset < fences[f].second;
    if (!inFence && indexOfUnit(QStringView(units, end), u'|', offset) >= 0) ++c.tableLines;
    offset = end + 1;
  }
  return c;
}

namespace {
ChatMarkdownValidationReport validateCounts(const ChatMarkdownStructureCounts& n, const ChatMarkdownStructureCounts& o);
}

ChatMarkdownValidationReport validateNormalization(const QString& normalized, const QString& source) {
  return validateCounts(ChatMarkdownStructureCounts::of(normalized), ChatMarkdownStructureCounts::of(source));
}

ChatMarkdownValidationReport validateNormalization(const ChatMarkdownSegmentation& normalized,
                                                   const ChatMarkdownSegmentation& source) {
  // Equal texts have equal counts, and equal counts raise nothing.
  if (normalized.normalizedText == source.normalizedText) return {};
  return validateCounts(ChatMarkdownStructureCounts::of(normalized.normalizedText, normalized.segments),
                        ChatMarkdownStructureCounts::of(source.normalizedText, source.segments));
}

namespace {
ChatMarkdownValidationReport validateCounts(const ChatMarkdownStructureCounts& n,
                                            const ChatMarkdownStructureCounts& o) {
  ChatMarkdownValidationReport r;
  auto add = [&](ChatMarkdownValidationSeverity sev, const char* code, const char* message) {
    r.diagnostics.push_back({sev, QString::fromLatin1(code), QString::fromLatin1(message)});
  };
  using S = ChatMarkdownValidationSeverity;
  if (n.fences > o.fences + 1) add(S::error, "code_block_gain", "Normalization introduced unexpected code blocks");
  if (n.fences < o.fences && o.unclosedFences == 0)
    add(S::warning, "code_block_loss", "Normalization reduced code block count");
  if (n.headingLines < o.headingLines) add(S::warning, "heading_loss", "Normalization reduced heading count");
  if (o.tableLines > 2 && n.tableLines < o.tableLines / 2)
    add(S::warning, "table_loss", "Normalization significantly reduced table content");
  if (o.strongMarkers >= 1 && std::abs(n.strongMarkers - o.strongMarkers) >= 2)
    add(S::warning, "strong_marker_divergence", "Strong marker count significantly changed after normalization");
  if (o.strikeMarkers >= 1 && std::abs(n.strikeMarkers - o.strikeMarkers) >= 2)
    add(S::warning, "strike_marker_divergence", "Strike marker count significantly changed after normalization");
  return r;
}
}  // namespace

namespace {

// Characters the fence pattern's "." and "$" may read differently from a
// plain scan (line terminators PCRE may know, surrogates it reads as code
// points): lines holding one keep the pattern.
bool needsFencePattern(QStringView line) {
  for (const QChar ch : line) {
    const char16_t c = ch.unicode();
    if ((c < 0x20 && c != u'\t') || c == 0x85 || c == 0x2028 || c == 0x2029 || ch.isSurrogate()) return true;
  }
  return false;
}

// The fence line pattern ^[ \t]{0,3}([`~]{3,})(.*)$: the run and the rest
// of the line, or false when the line is no fence line.
bool splitFenceLine(QStringView line, QStringView& run, QStringView& rest) {
  if (needsFencePattern(line)) {
    static const QRegularExpression fence(QStringLiteral("^[ \\t]{0,3}([`~]{3,})(.*)$"));
    const auto m = fence.match(line);
    if (!m.hasMatch()) return false;
    run = m.capturedView(1);
    rest = m.capturedView(2);
    return true;
  }
  qsizetype lead = 0;
  while (lead < line.size() && lead < 3 && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
  qsizetype end = lead;
  while (end < line.size() && (line[end] == u'`' || line[end] == u'~')) ++end;
  if (end - lead < 3) return false;
  run = line.mid(lead, end - lead);
  rest = line.mid(end);
  return true;
}

}  // namespace

bool hasMalformedFences(const QString& text) {
  if (!mayHoldFenceRun(text)) return false;
  QChar openChar;
  qsizetype openLen = 0;
  const QStringView all(text);
  for (qsizetype start = 0; start <= all.size();) {
    qsizetype end = indexOfUnit(all, u'\n', start);
    if (end < 0) end = all.size();
    const QStringView line = all.mid(start, end - start);
    start = end + 1;
    QStringView run;
    QStringView rest;
    if (!splitFenceLine(line, run, rest)) continue;
    const QStringView info = rest.trimmed();
    if (openLen == 0) {
      openChar = run.front();
      openLen = run.size();
      if (info.isEmpty()) continue;
    } else {
      if (run.front() != openChar || run.size() < openLen) continue;
      if (info.isEmpty()) {
        openLen = 0;
        continue;
      }
    }
    if (info.contains(u'`') || (info.contains(u'|') && !info.startsWith(u'|'))) return true;
  }
  return false;
}

}  // namespace nolu
