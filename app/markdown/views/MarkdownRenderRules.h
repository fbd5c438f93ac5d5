#pragma once

#include "markdown/tree/ChatMarkdownNode.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace nolu {

// How a body is drawn (ChatMarkdownRenderMode, core/AppEnums.h): its text as
// it stands, the lenient renderer (which also draws what the node tree
// cannot: HTML-like and escaped text), or the node tree itself.
struct ChatMarkdownRenderOptions {
  bool allowPlainTextFallback = false;
};

bool canRenderNatively(const ChatMarkdownNode& node);
ChatMarkdownRenderMode chooseRenderMode(const ChatMarkdownRenderOptions& options,
                                        const std::optional<ChatMarkdownDocument>& document,
                                        const std::optional<ChatMarkdownSemantics>& semantics);

// Links open only with these schemes (compared in lower case).
const QStringList& allowedLinkSchemes();
// The link when it parses and its scheme is allowed; relative links and any
// other scheme give nothing.
std::optional<QUrl> parseAllowedLinkUri(const QString& text);
// A message card written as a link of the app's own scheme.
bool isCardLink(const QString& href);

// What activating a link may do.
enum class MarkdownLinkAction {
  none,          // shown in the link style, does nothing
  openExternal,  // http, https, mailto, tel: the system opens it
  openInApp,     // the app's own scheme
};
// A person's app-scheme link may only navigate inside the app; what a card
// runs (answers, approvals, commands) is for agents' cards only, and the card
// host checks that through the sender flag it is given.
MarkdownLinkAction linkActionFor(const QString& href);
// The kind of a card link ("user_profile" for nolu://card/user_profile?…).
QString cardKindOf(const QString& href);
// A card in a person's message may only open what it shows (a profile, a
// conversation); cards that answer, approve or run something act only when an
// agent sent them, so a person cannot forge them.
bool cardMayActivate(const QString& kind, bool agentSender);

// The plain text of inline nodes, as selection and copying read them.
QString inlinePlainText(const std::vector<ChatMarkdownNode>& nodes);
QString inlinePlainText(const ChatMarkdownNode& node);
// The text of a node drawn as one plain run (a node with a fallback reason).
QString plainTextOf(const ChatMarkdownNode& node);

struct MarkdownTableData {
  struct Row {
    bool header = false;
    std::vector<const ChatMarkdownNode*> cells;
  };
  std::vector<Row> rows;
  int columnCount = 0;
};
MarkdownTableData tableDataOf(const ChatMarkdownNode& table);

// "fn-2" → "2."; "note" → "note."
QString footnoteLabel(const QString& id);

}  // namespace nolu
