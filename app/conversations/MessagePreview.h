#pragma once

#include <QString>

namespace nolu {

class Translations;

// The one line a message that is only a card link reads as in the lists
// (the conversation tiles, search results): the card's own preview line; for
// a markdown link to a card that cannot be read, the link's text; for a bare
// address that cannot be read, nothing. Never the address itself.
QString messageCardPreviewLine(const Translations& texts, const QString& text);

}  // namespace nolu
