#include "ChatMarkdownTreeBuilder.h"

#include <QRegularExpression>
#include <algorithm>

#include "markdown/parser/MarkdownText.h"
#include "markdown/text/ChatMarkdownSegmenter.h"
#include "markdown/text/CodeLanguage.h"
#include "markdown/text/FenceRepair.h"

namespace nolu {
namespace {

using markdown::MdNode;
using T = ChatMarkdownNodeType;

bool classHas(const MdNode& n, QStringView token) {
  const QString cls = n.attr(u"class");
  if (cls.isEmpty()) return false;
  for (QStringView t : QStringView(cls).split(u' '))
    if (t == token) return true;
  return false;
}

// UTF-8 for the tree's attributes. Most text is ASCII, which is copied in
// one allocation instead of going through a QByteArray.
std::string treeUtf8(QStringView s) {
  std::string out(size_t(s.size()), '\0');
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c >= 0x80) return s.toUtf8().toStdString();
    out[size_t(i)] = char(c);
  }
  return out;
}

MarkdownJson textOrNull(const QString& s, bool present) {
  if (!present) return nullptr;
  return treeUtf8(s);
}

MarkdownJson attrOrNull(const MdNode& n, QStringView name, bool decode = false) {
  if (!n.hasAttr(name)) return nullptr;
  const QString v = n.attr(name);
  return treeUtf8(decode ? decodeHtmlEntities(v) : v);
}

MarkdownJson intOrNull(const QString& s) {
  bool ok = false;
  const qint64 v = s.trimmed().toLongLong(&ok);
  if (!ok) return nullptr;
  return v;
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
  if (tag == u"p") return T::paragraph;
  if (tag == u"blockquote") return T::blockquote;
  if (tag == u"ul" || tag == u"ol") return T::list;
  if (tag == u"li") {
    if (n.attr(u"id").startsWith(u"fn-")) return T::footnoteDef;
    if (classHas(n, u"task-list-item")) return T::taskItem;
    return T::listItem;
  }
  if (tag == u"sup") return classHas(n, u"footnote-ref") ? T::footnoteRef : T::unknown;
  if (tag == u"section") return classHas(n, u"footnotes") ? T::document : T::unknown;
  if (tag == u"code") return T::inlineCode;
  if (tag == u"em") return T::emphasis;
  if (tag == u"strong") return T::strong;
  if (tag == u"del") return T::strike;
  if (tag == u"a") return isAutolink(n) ? T::autolink : T::link;
  if (tag == u"img") return T::image;
  if (tag == u"chat-video") return T::video;
  if (tag == u"chat-audio") return T::audio;
  if (tag == u"br") return T::hardBreak;
  if (tag == u"hr") return T::thematicBreak;
  if (tag == u"table") return T::table;
  if (tag == u"thead") return T::tableHead;
  if (tag == u"tbody") return T::tableBody;
  if (tag == u"tr") return T::tableRow;
  if (tag == u"th" || tag == u"td") return T::tableCell;
  if (tag == u"latex-block") return T::mathBlock;
  if (tag == u"latex-inline") return T::mathInline;
  if (tag == u"mermaid-block") return T::mermaidBlock;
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

// Nodes a tree may still take; past it the rest of each level folds into
// one text (see kMaxMarkdownTreeNodes).
struct NodeBudget {
  int left = kMaxMarkdownTreeNodes;
};

ChatMarkdownNode convert(const MdNode& n, int depth, NodeBudget& budget);

bool isInlineElement(const MdNode& n) {
  if (n.kind == MdNode::Kind::Text || n.kind == MdNode::Kind::RawHtml) return true;
  return n.kind == MdNode::Kind::Element && isInlineNodeType(typeOf(n));
}

// The siblings from `from` on as their text: one text node among inlines,
// else a paragraph that says why it is plain.
ChatMarkdownNode foldedTail(const std::vector<MdNode>& siblings, std::size_t from) {
  const bool inlineTail = isInlineElement(siblings[from]);
  QString text;
  std::vector<const MdNode*> stack;
  for (std::size_t i = from; i < siblings.size(); ++i) {
    if (!inlineTail && i > from) text += u'\n';
    appendDecodedTextContent(siblings[i], text, stack);
  }
  ChatMarkdownNode t;
  t.type = T::text;
  t.attrs["text"] = treeUtf8(text);
  if (inlineTail) return t;
  // Rows stay rows, so that a table shows the rest of its text in one cell.
  const T first = typeOf(siblings[from]);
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

void convertChildren(const MdNode& n, ChatMarkdownNode& out, bool skipInputs, int depth, NodeBudget& budget) {
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const MdNode& c = n.children[i];
    if (skipInputs && c.isElement() && c.tag == u"input") continue;
    if (budget.left <= 0) {
      out.children.push_back(foldedTail(n.children, i));
      return;
    }
    out.children.push_back(convert(c, depth + 1, budget));
  }
}

ChatMarkdownNode convert(const MdNode& n, int depth, NodeBudget& budget) {
  --budget.left;
  ChatMarkdownNode out;
  if (n.kind == MdNode::Kind::Text) {
    out.type = T::text;
    out.attrs["text"] = treeUtf8(n.text);
    return out;
  }
  if (n.kind == MdNode::Kind::RawHtml) {
    out.type = T::text;
    out.attrs["text"] = treeUtf8(decodeHtmlEntities(n.text));
    return out;
  }
  if (n.kind != MdNode::Kind::Element) {
    out.type = T::unknown;
    return out;
  }
  if (n.tag == u"pre") {
    const MdNode* code = firstChildElement(n, u"code");
    const QString language = codeLanguageFromClass(code ? code->attr(u"class") : QString());
    const QString text = decodedTextContent(code ? *code : n);
    out.type = language == u"mermaid" ? T::mermaidBlock : T::codeBlock;
    out.attrs["language"] = textOrNull(language, !language.isEmpty());
    out.attrs["text"] = treeUtf8(text);
    return out;
  }
  out.type = typeOf(n);
  // Trees from the parser are depth-bounded; this guard keeps any other
  // caller from recursing without bound.
  if (depth < 256) convertChildren(n, out, out.type == T::taskItem, depth, budget);
  switch (out.type) {
    case T::heading:
      out.attrs["level"] = intOrNull(n.tag.mid(1));
      break;
    case T::list:
      out.attrs["ordered"] = n.tag == u"ol";
      out.attrs["start"] = n.hasAttr(u"start") ? intOrNull(n.attr(u"start")) : MarkdownJson(nullptr);
      out.attrs["containsTaskItems"] = classHas(n, u"contains-task-list");
      break;
    case T::taskItem: {
      const MdNode* input = firstChildElement(n, u"input");
      out.attrs["checked"] = input && input->hasAttr(u"checked");
      break;
    }
    case T::tableCell:
      out.attrs["align"] = attrOrNull(n, u"align");
      break;
    case T::mathBlock:
    case T::mathInline:
      out.attrs["tex"] = treeUtf8(n.hasAttr(u"tex") ? n.attr(u"tex") : decodedTextContent(n));
      break;
    case T::mermaidBlock:
      out.attrs["text"] = treeUtf8(decodedTextContent(n));
      break;
    case T::footnoteDef:
      out.attrs["id"] = attrOrNull(n, u"id");
      break;
    case T::inlineCode:
      out.attrs["text"] = treeUtf8(decodedTextContent(n));
      out.children.clear();
      break;
    case T::link:
    case T::autolink:
      out.attrs["href"] = attrOrNull(n, u"href");
      out.attrs["title"] = attrOrNull(n, u"title", true);
      break;
    case T::image:
      out.attrs["src"] = attrOrNull(n, u"src");
      out.attrs["alt"] = attrOrNull(n, u"alt", true);
      out.attrs["title"] = attrOrNull(n, u"title", true);
      break;
    case T::video:
      out.attrs["src"] = attrOrNull(n, u"src");
      out.attrs["width"] = attrOrNull(n, u"width");
      out.attrs["poster"] = attrOrNull(n, u"poster");
      break;
    case T::audio:
      out.attrs["src"] = attrOrNull(n, u"src");
      out.attrs["title"] = attrOrNull(n, u"title", true);
      break;
    case T::footnoteRef: {
      const MdNode* a = firstChildElement(n, u"a");
      out.attrs["href"] = a ? attrOrNull(*a, u"href") : MarkdownJson(nullptr);
      out.attrs["id"] = a ? attrOrNull(*a, u"id") : MarkdownJson(nullptr);
      out.attrs["label"] = treeUtf8(decodedTextContent(n));
      break;
    }
    case T::unknown:
    case T::htmlBlockText:
      out.attrs["tag"] = treeUtf8(n.tag);
      break;
    default:
      break;
  }
  return out;
}

// In place: the tree is built moments before and owned by the caller, so
// nothing is copied.
void pruneNode(ChatMarkdownNode& n) {
  auto& kids = n.children;
  kids.erase(std::remove_if(kids.begin(), kids.end(),
                            [](const ChatMarkdownNode& c) {
                              return c.type == T::codeBlock && c.attrText("text").trimmed().isEmpty();
                            }),
             kids.end());
  for (auto& c : kids)
    if (!c.children.empty()) pruneNode(c);
}

}  // namespace

ChatMarkdownNode convertMarkdownElement(const MdNode& node) {
  NodeBudget budget;
  return convert(node, 0, budget);
}

std::vector<ChatMarkdownNode> convertMarkdownElements(const std::vector<MdNode>& nodes) {
  std::vector<ChatMarkdownNode> out;
  out.reserve(nodes.size());
  NodeBudget budget;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (budget.left <= 0) {
      out.push_back(foldedTail(nodes, i));
      break;
    }
    out.push_back(convert(nodes[i], 0, budget));
  }
  return out;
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
  auto count = [](QStringView s, QStringView marker) {
    int n = 0;
    for (qsizetype i = 0; i + 1 < s.size();) {
      if (s[i] == marker[0] && s[i + 1] == marker[1]) {
        ++n;
        i += 2;
      } else {
        ++i;
      }
    }
    return n;
  };
  for (const auto& s : segments) {
    if (s.type == ChatMarkdownSegmentType::fencedCode) {
      ++c.fences;
      if (!s.closed) ++c.unclosedFences;
      fences.emplace_back(s.start, s.end);
    } else if (s.type == ChatMarkdownSegmentType::text) {
      c.strongMarkers += count(s.textIn(text), u"**");
      c.strikeMarkers += count(s.textIn(text), u"~~");
    }
  }
  size_t f = 0;
  const QStringView all(text);
  for (qsizetype offset = 0; offset <= all.size();) {
    qsizetype end = all.indexOf(u'\n', offset);
    if (end < 0) end = all.size();
    const QStringView line = all.mid(offset, end - offset);
    qsizetype k = 0;
    while (k < line.size() && line[k].isSpace()) ++k;
    if (k < line.size() && line[k] == u'#' && line.contains(u"# ")) ++c.headingLines;
    while (f < fences.size() && fences[f].second <= offset) ++f;
    const bool inFence = f < fences.size() && fences[f].first <= offset && offset < fences[f].second;
    if (!inFence && line.contains(u'|')) ++c.tableLines;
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

bool hasMalformedFences(const QString& text) {
  static const QRegularExpression fence(QStringLiteral("^[ \\t]{0,3}([`~]{3,})(.*)$"));
  if (!mayHoldFenceRun(text)) return false;
  QChar openChar;
  qsizetype openLen = 0;
  for (QStringView line : QStringView(text).split(u'\n')) {
    qsizetype lead = 0;
    while (lead < line.size() && lead < 3 && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
    if (lead >= line.size() || (line[lead] != u'`' && line[lead] != u'~' && line[lead] != u' ' && line[lead] != u'\t'))
      continue;
    const auto m = fence.match(line);
    if (!m.hasMatch()) continue;
    const QString run = m.captured(1);
    const QString info = m.captured(2).trimmed();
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
