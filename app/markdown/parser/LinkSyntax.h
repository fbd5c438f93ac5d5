#pragma once

#include <QString>
#include <QStringView>

// The link pieces that reference definitions and inline links share.
namespace nolu::markdown {

// A link destination at `pos` (angle-bracketed or bare, balanced
// parentheses); on success `pos` moves past it and `out` holds the
// unescaped destination.
bool parseLinkDestination(QStringView s, qsizetype& pos, QString& out);

// A link title in double quotes, single quotes or parentheses.
bool parseLinkTitle(QStringView s, qsizetype& pos, QString& out);

// A link label "[...]" at `pos`: its length including the brackets, or 0.
qsizetype parseLinkLabel(QStringView s, qsizetype pos);

// Spaces and tabs with at most one line feed.
void skipSpacesAndOneNewline(QStringView s, qsizetype& pos);

}  // namespace nolu::markdown
