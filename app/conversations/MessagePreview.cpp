#include "conversations/MessagePreview.h"

#include "agent_chat/cards/CardTexts.h"
#include "agent_chat/cards/ChatCard.h"

#include <QRegularExpression>

namespace nolu {

QString messageCardPreviewLine(const Translations&, const QString& text) {
  const QString trimmed = text.trimmed();
  if (const std::optional<ChatMessageCard> card = parseChatMessageCard(trimmed))
    return cardPreviewLine(*card).trimmed();
  // The sender's own words for the card: the link's text, its escapes undone.
  static const QRegularExpression markdownLink(QStringLiteral(R"(^\[((?:\\.|[^\\\]])*)\]\(nolu://card/[^)]*\)$)"),
                                               QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = markdownLink.match(trimmed);
  if (!m.hasMatch()) return {};
  static const QRegularExpression escape(QStringLiteral(R"(\\(.))"));
  return m.captured(1).replace(escape, QStringLiteral("\\1")).simplified();
}

}  // namespace nolu
