/*
 * Replaces "@" + id tokens with names in one pass over the original text. Matches come in order;
 * from marks the end of what has been copied or taken, and a skipped match stays in the text that
 * the next replacement or the final append copies.
 */
#include "core/text/MentionTokens.h"

#include <QRegularExpression>
#include <algorithm>

namespace nolu {

namespace {

bool isAsciiWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Where a name written after a mention may end.
bool isMentionNameEnd(QChar c) {
  switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '!':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case 0x3000:
    case 0x3001:
    case 0x3002:
    case 0xFF01:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString expandMentionTokens(const QString& text, const std::function<std::optional<QString>(const QString& id)>& nameOf,
                            const std::function<QStringList(const QString& id)>& aliasesOf) {
  if (text.isEmpty() || !text.contains(QLatin1Char('@'))) return text;
  // ASCII digits only: the ids are decimal numbers, whatever Unicode calls a digit.
  static const QRegularExpression token(QStringLiteral("@([0-9]+)"));
  const qsizetype size = text.size();
  QString out;
  qsizetype from = 0;
  bool replaced = false;
  auto it = token.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const qsizetype start = m.capturedStart();
    const qsizetype end = m.capturedEnd();
    if (start < from) continue;  // inside a name already taken into a token
    if (start > 0 && isAsciiWordChar(text[start - 1])) continue;
    if (end < size && isAsciiWordChar(text[end])) continue;
    const QString id = m.captured(1).trimmed();
    // With no nameOf function, each token stays as written.
    const std::optional<QString> found = nameOf ? nameOf(id) : std::nullopt;
    const QString name = found ? found->trimmed() : QString();
    if (name.isEmpty() || name == id) continue;

    // Stays at the end of the digits unless an alias matches, so the spaces skipped by p are kept
    // otherwise. For "hi @7 Bo, ok" and alias "Bo", end is 5, p is 6 and spanEnd becomes 8, before
    // the comma.
    qsizetype spanEnd = end;
    qsizetype p = end;
    while (p < size && (text[p] == QLatin1Char(' ') || text[p] == QLatin1Char('\t') || text[p] == QChar(0x3000))) ++p;
    QStringList aliases;
    for (const QString& raw : aliasesOf ? aliasesOf(id) : QStringList()) {
      const QString a = raw.trimmed();
      if (!a.isEmpty() && !aliases.contains(a)) aliases.append(a);
    }
    // Longest first: with "Al" tried before "Al Bo", the text "@7 Al Bo" would leave " Bo" behind.
    std::stable_sort(aliases.begin(), aliases.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& alias : aliases) {
      if (QStringView(text).mid(p).startsWith(alias)) {
        const qsizetype after = p + alias.size();
        // The end check keeps alias "Bo" from taking part of "Bob".
        if (after == size || isMentionNameEnd(text[after])) {
          spanEnd = after;
          break;
        }
      }
    }
    out += QStringView(text).mid(from, start - from);
    out += QLatin1Char('@') + name;
    from = spanEnd;
    replaced = true;
  }
  if (!replaced) return text;
  // Copies the tail after the last replaced token, including later tokens that were skipped.
  out += QStringView(text).mid(from);
  return out;
}

}  // namespace nolu
