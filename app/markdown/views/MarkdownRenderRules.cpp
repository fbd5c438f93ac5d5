/*
 * Settles how a message body is drawn and what its links and cards may do, and reduces node trees
 * to plain text or table rows. The functions keep no state between calls and leave the trees they
 * read unchanged. Link decisions pass through parseAllowedLinkUri, while card kinds are read from
 * the raw text behind the isCardLink prefix test. The tree readers walk with a stack of their own
 * instead of recursing, and table rows point into the tree they were read from.
 */
#include "markdown/views/MarkdownRenderRules.h"

#include <QRegularExpression>

namespace nolu {

using T = ChatMarkdownNodeType;

bool canRenderNatively(const ChatMarkdownNode& node) {
  // An explicit walk: trees from the store are folded to a bounded depth, but
  // a recursion here would still be one stack frame per level.
  std::vector<const ChatMarkdownNode*> stack{&node};
  while (!stack.empty()) {
    const ChatMarkdownNode* n = stack.back();
    stack.pop_back();
    // A node with a fallback reason is accepted with its whole subtree unread, so an unsupported
    // type below it does not force the lenient renderer.
    if (n->fallbackReason) continue;
    if (n->type == T::htmlBlockText || n->type == T::escapedText || n->type == T::unknown) return false;
    for (const auto& c : n->children) stack.push_back(&c);
  }
  return true;
}

ChatMarkdownRenderMode chooseRenderMode(const ChatMarkdownRenderOptions& options,
                                        const std::optional<ChatMarkdownDocument>& document,
                                        const std::optional<ChatMarkdownSemantics>& semantics) {
  // Tested before the document is looked at: with the option set, HTML gives plain text even if
  // the tree could be drawn natively.
  if (options.allowPlainTextFallback && semantics && semantics->contains(ChatMarkdownFeature::html)) {
    return ChatMarkdownRenderMode::fallbackPlainText;
  }
  if (document && semantics && canRenderNatively(*document)) return ChatMarkdownRenderMode::nativeAst;
  return ChatMarkdownRenderMode::fallbackMarkdownWidget;
}

const QStringList& allowedLinkSchemes() {
  // Entries must be lower case, since callers lower the scheme and then compare exactly.
  static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                   QStringLiteral("tel"), QStringLiteral("nolu")};
  return schemes;
}

std::optional<QUrl> parseAllowedLinkUri(const QString& text) {
  // Outer blanks are trimmed first because strict parsing rejects a stray space.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme.isEmpty() || !allowedLinkSchemes().contains(scheme)) return std::nullopt;
  // A web link needs somewhere to go.
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty()) {
    return std::nullopt;
  }
  return url;
}

bool isCardLink(const QString& href) { return href.trimmed().toLower().startsWith(QLatin1String("nolu://card/")); }

MarkdownLinkAction linkActionFor(const QString& href) {
  // An anchor such as "#note" ends here without being parsed.
  if (href.startsWith(QLatin1Char('#'))) return MarkdownLinkAction::none;
  const auto uri = parseAllowedLinkUri(href);
  if (!uri) return MarkdownLinkAction::none;
  return uri->scheme().toLower() == QLatin1String("nolu") ? MarkdownLinkAction::openInApp
                                                          : MarkdownLinkAction::openExternal;
}

QString cardKindOf(const QString& href) {
  if (!isCardLink(href)) return QString();
  QString rest = href.trimmed().mid(int(qstrlen("nolu://card/")));
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (end >= 0) rest = rest.left(end);
  // Decoding comes after the cut, so an encoded "%3F" stays part of the kind instead of ending it.
  return QUrl::fromPercentEncoding(rest.toUtf8()).trimmed();
}

bool cardMayActivate(const QString& kind, bool agentSender) {
  // An empty kind is refused even for an agent; the comparisons below are case-sensitive, and
  // cardKindOf keeps the case it finds.
  if (kind.isEmpty()) return false;
  if (agentSender) return true;
  return kind == QLatin1String("user_profile") || kind == QLatin1String("conversation");
}

namespace {

// The text one node adds by itself, or nothing when its children speak.
std::optional<QString> renderRulesOwnText(const ChatMarkdownNode& n) {
  switch (n.type) {
    case T::thematicBreak:
      return QStringLiteral("---");
    case T::codeBlock:
    case T::mermaidBlock:
    case T::text:
    case T::inlineCode:
      return n.attrText("text");
    case T::mathBlock:
    case T::mathInline:
      return n.attrText("tex");
    case T::softBreak:
    case T::hardBreak:
      return QStringLiteral("\n");
    case T::image:
      return n.attrText("alt");
    case T::video:
      // An empty string is still a value: the walk adds nothing and skips the children, whereas
      // nullopt would make it descend.
      return QString();
    case T::audio:
      return n.attrText("title");
    case T::footnoteRef:
      return n.attrText("label");
    default:
      return std::nullopt;
  }
}

// Appends to `out` without clearing it, so several roots can be gathered into one string.
void renderRulesAppendPlain(const ChatMarkdownNode& root, QString& out) {
  std::vector<const ChatMarkdownNode*> stack{&root};
  while (!stack.empty()) {
    const ChatMarkdownNode* n = stack.back();
    stack.pop_back();
    if (auto own = renderRulesOwnText(*n)) {
      out += *own;
      continue;
    }
    // Pushed in reverse so that the first child is popped first and the text keeps document order.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace

QString inlinePlainText(const ChatMarkdownNode& node) {
  QString out;
  renderRulesAppendPlain(node, out);
  return out;
}

QString inlinePlainText(const std::vector<ChatMarkdownNode>& nodes) {
  QString out;
  // No separator is put between nodes: "a" and "b" give "ab".
  for (const auto& n : nodes) renderRulesAppendPlain(n, out);
  return out;
}

// Goes by the "text" attribute, not by node type as inlinePlainText does, so an image's alt text
// or a formula's source is not picked up.
QString plainTextOf(const ChatMarkdownNode& node) {
  const QString own = node.attrText("text");
  if (!own.isEmpty()) return own;
  QString out;
  // Children without a text of their own give their own plain text, in order.
  std::vector<const ChatMarkdownNode*> stack;
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const ChatMarkdownNode* n = stack.back();
    stack.pop_back();
    // Presence decides here: a descendant with an empty "text" still hides its children, while an
    // empty one on the root falls through to them.
    if (n->attrs.contains("text")) {
      out += n->attrText("text");
      continue;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

// Head rows come first wherever the head stands among the children, and rows directly under the
// table count as body. The cells are pointers into `table`, so it must outlive the result
// unchanged.
MarkdownTableData tableDataOf(const ChatMarkdownNode& table) {
  MarkdownTableData data;
  std::vector<MarkdownTableData::Row> head;
  std::vector<MarkdownTableData::Row> body;
  const auto rowOf = [](const ChatMarkdownNode& row, bool header) {
    MarkdownTableData::Row r;
    r.header = header;
    for (const auto& cell : row.children) r.cells.push_back(&cell);
    return r;
  };
  for (const auto& child : table.children) {
    if (child.type == T::tableHead || child.type == T::tableBody) {
      for (const auto& row : child.children) {
        if (row.type != T::tableRow) continue;
        (child.type == T::tableHead ? head : body).push_back(rowOf(row, child.type == T::tableHead));
      }
    } else if (child.type == T::tableRow) {
      body.push_back(rowOf(child, false));
    }
  }
  data.rows = std::move(head);
  data.rows.insert(data.rows.end(), body.begin(), body.end());
  // The widest row sets the count and shorter rows are not padded: rows of 2 and 3 cells give 3,
  // so check a row's own size before indexing.
  for (const auto& r : data.rows) data.columnCount = std::max(data.columnCount, int(r.cells.size()));
  return data;
}

QString footnoteLabel(const QString& id) {
  QString label = id;
  // Only one leading "fn-" is dropped; an empty id gives just ".".
  if (label.startsWith(QLatin1String("fn-"))) label = label.mid(3);
  return label + QLatin1Char('.');
}

}  // namespace nolu
