#include "agents/introduction/IdTokenInsertion.h"

#include <algorithm>

namespace nolu {
namespace {

// One UTF-16 unit that needs no space next to a token.
bool isBoundary(QChar c) {
  switch (c.unicode()) {
    case 9:
    case 10:
    case 13:
    case ' ':
    case '!':
    case '"':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case 0x3001:
    case 0xFF01:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1F:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString buildSpacedIdToken(const QString& name, const QString& textBefore, const QString& textAfter) {
  QString token = u'@' + name.trimmed();
  if (!textBefore.isEmpty() && !isBoundary(textBefore.back())) token.prepend(u' ');
  if (textAfter.isEmpty() || !isBoundary(textAfter.front())) token.append(u' ');
  return token;
}

std::optional<IdTokenEdit> insertIdToken(const QString& text, int selectionStart, int selectionEnd,
                                         const QString& name) {
  if (name.trimmed().isEmpty()) return std::nullopt;
  const int length = int(text.size());
  int start = selectionStart;
  int end = selectionEnd;
  if (start < 0 || end < 0) start = end = length;
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (start > end) std::swap(start, end);
  const QString before = text.left(start);
  const QString after = text.mid(end);
  const QString token = buildSpacedIdToken(name, before, after);
  return IdTokenEdit{before + token + after, int(before.size() + token.size())};
}

}  // namespace nolu
