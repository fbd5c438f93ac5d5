/*
 * Finds and rewrites "@" mentions in composer text by plain, case-sensitive substring search. The
 * whole-token test and the rewrite share one rule: the name must be followed by a separator or by
 * the end of the text, so "@Al" is not found in "@Alice". Detecting a mention that is being typed
 * looks at the other side of the "@" instead, where the character before it decides.
 */
#include "chat/composer/MentionText.h"

#include <QRegularExpression>
#include <algorithm>

namespace nolu {

bool isMentionSeparator(QChar c) {
  switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0D:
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

bool textContainsMentionToken(const QString& rawText, const QString& rawName) {
  const QString text = rawText.trimmed();
  const QString name = rawName.trimmed();
  if (text.isEmpty() || name.isEmpty()) return false;
  const QString token = QLatin1Char('@') + name;
  qsizetype from = 0;
  while (true) {
    const qsizetype hit = text.indexOf(token, from);
    if (hit < 0) return false;
    const qsizetype end = hit + token.size();
    if (end == text.size() || isMentionSeparator(text[end])) return true;
    from = end;
  }
}

QString replaceMentionToken(const QString& text, const QString& name, const QString& id) {
  const QString token = QLatin1Char('@') + name;
  QString out;
  qsizetype e = 0;
  while (e < text.size()) {
    const qsizetype j = text.indexOf(token, e);
    if (j < 0) {
      out += QStringView(text).mid(e);
      return out;
    }
    const qsizetype end = j + token.size();
    if (end == text.size() || isMentionSeparator(text[end])) {
      out += QStringView(text).mid(e, j - e);
      out += QLatin1Char('@') + id;
      e = end;
    } else {
      // Only the text up to and including the "@" is passed over here. With the token "@Al" in
      // "@Alice @Al", the hit at 0 copies "@" and the search goes on from 1; the hit at 7 ends at
      // the text's end and is rewritten.
      out += QStringView(text).mid(e, j + 1 - e);
      e = j + 1;
    }
  }
  return out;
}

bool isMentionStart(const QString& text, qsizetype pos) {
  if (pos <= 0) return true;
  const QChar before = text[pos - 1];
  const char16_t u = before.unicode();
  const bool asciiAlnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  return !asciiAlnum && u != '+' && u != '-' && u != '.' && u != '_';
}

int findMentionTrigger(const QString& before) {
  const qsizetype pos = before.lastIndexOf(QLatin1Char('@'));
  if (pos < 0 || !isMentionStart(before, pos)) return -1;
  const QStringView after = QStringView(before).mid(pos + 1);
  if (after.contains(QLatin1Char(' ')) || after.contains(QLatin1Char('\n'))) return -1;
  return int(pos);
}

bool compareByNameLengthDesc(const InsertedMention& a, const InsertedMention& b) {
  // A blank is a separator, so rewriting "Ann" before "Ann Lee" would turn "@Ann Lee" into "@" +
  // id + " Lee".
  return a.name.size() > b.name.size();
}

}  // namespace nolu
