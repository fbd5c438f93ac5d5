#pragma once

#include "core/text/MentionTokens.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

// The member id of the all-members mention; never sent as an id.
inline const QString kMentionAllToken = QStringLiteral("__mention_all__");
inline const QString kMentionAllName = QStringLiteral("所有人");

// A mention inserted into the composer: the member id and the name that
// follows its "@" in the text.
struct InsertedMention {
  QString id;
  QString name;
  bool operator==(const InsertedMention&) const = default;
};

// Characters that may follow "@" + name for it to count as a whole mention
// (the end of the text counts too).
bool isMentionSeparator(QChar c);

// Whether "@" + name occurs as a whole token (both trimmed first).
bool textContainsMentionToken(const QString& text, const QString& name);

// Every whole token "@" + name rewritten as "@" + id.
QString replaceMentionToken(const QString& text, const QString& name, const QString& id);

// Whether the "@" at `pos` starts a word: at the start, or after a character
// that is neither an ASCII letter or digit nor one of "+-._" (so the "@" of
// an e-mail address is not one).
bool isMentionStart(const QString& text, qsizetype pos);

// The offset of the "@" that the caret follows, or -1: the last "@" of the
// text before the caret, at a word start, with no space or line feed after it.
int findMentionTrigger(const QString& textBeforeCaret);

// Orders inserted mentions by name length, longest first.
bool compareByNameLengthDesc(const InsertedMention& a, const InsertedMention& b);

}  // namespace nolu
