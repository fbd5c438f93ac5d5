/*
 * Puts an "@" token into a text in place of a selection: insertIdToken settles the range and cuts
 * the text around it, and buildSpacedIdToken looks at the characters touching the cut to decide on
 * the spaces.
 */
#include "agents/introduction/IdTokenInsertion.h"

#include "agents/edit/AgentMentionTokens.h"

#include <algorithm>

namespace nolu {

QString buildSpacedIdToken(const QString& name, const QString& textBefore, const QString& textAfter) {
  QString token = u'@' + name.trimmed();
  if (!textBefore.isEmpty() && !isTokenBoundaryChar(textBefore.back())) token.prepend(u' ');
  if (textAfter.isEmpty() || !isTokenBoundaryChar(textAfter.front())) token.append(u' ');
  return token;
}

std::optional<IdTokenEdit> insertIdToken(const QString& text, int selectionStart, int selectionEnd,
                                         const QString& name) {
  if (name.trimmed().isEmpty()) return std::nullopt;
  const int length = int(text.size());
  int start = selectionStart;
  int end = selectionEnd;
  // One negative end discards both: (-1, 3) in a text of 5 characters inserts at 5 and replaces
  // nothing.
  if (start < 0 || end < 0) start = end = length;
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (start > end) std::swap(start, end);
  const QString before = text.left(start);
  const QString after = text.mid(end);
  const QString token = buildSpacedIdToken(name, before, after);
  // With "hi", the cursor at 2 and the name "Bo", the token is " @Bo ", the text "hi @Bo " and the
  // cursor 2 + 5 = 7.
  return IdTokenEdit{before + token + after, int(before.size() + token.size())};
}

}  // namespace nolu
