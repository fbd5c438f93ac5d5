/*
 * Converts "@" references in a text between ids and names by whole-token search and replace. Both
 * directions run one replacement pass per pair, longest search text first, and each pass works on
 * what the earlier ones left. The pairs mentionIdsToNames reports have the form mentionNamesToIds
 * takes to turn the names back into ids.
 */
#include "agents/edit/AgentMentionTokens.h"

#include <QHash>
#include <algorithm>

namespace nolu {

bool isTokenBoundaryChar(QChar c) {
  static const QString kBoundaries = QStringLiteral("\t\n\r !\"'),.:;?\u3001\uFF01\uFF0C\uFF1A\uFF1F");
  return kBoundaries.contains(c);
}

namespace {

bool tokenEndsAt(const QString& text, qsizetype end) { return end >= text.size() || isTokenBoundaryChar(text.at(end)); }

}  // namespace

QString replaceIntroductionToken(const QString& text, const QString& from, const QString& to) {
  // An empty search text would leave a bare "@" as the needle, matching each "@" that a boundary
  // follows.
  if (from.isEmpty()) return text;
  const QString needle = QLatin1Char('@') + from;
  QString out;
  qsizetype pos = 0;
  while (true) {
    const qsizetype at = text.indexOf(needle, pos);
    if (at < 0) break;
    const qsizetype end = at + needle.size();
    if (tokenEndsAt(text, end)) {
      out += QStringView(text).mid(pos, at - pos);
      out += QLatin1Char('@') + to;
      pos = end;
    } else {
      // Copies up to and including the "@" and searches on from the next character, so a longer
      // word is kept whole: with from "ann" and to "7", "@anna @ann" becomes "@anna @7".
      out += QStringView(text).mid(pos, at + 1 - pos);
      pos = at + 1;
    }
  }
  out += QStringView(text).mid(pos);
  return out;
}

bool introductionHasToken(const QString& text, const QString& name) {
  if (name.isEmpty()) return false;
  const QString needle = QLatin1Char('@') + name;
  for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
    if (tokenEndsAt(text, at + needle.size())) return true;
  return false;
}

MentionConversion mentionIdsToNames(const QString& text, const QList<QPair<QString, QString>>& directory) {
  MentionConversion out{text, {}};
  if (text.isEmpty() || directory.isEmpty() || !text.contains(QLatin1Char('@'))) return out;
  QList<QPair<QString, QString>> entries;
  for (const auto& [id, name] : directory)
    if (!id.isEmpty() && !name.isEmpty()) entries.append({id, name});
  // An id may contain a boundary character: with ids "a" and "a.b", taking "a" first would turn
  // "@a.b" into its name plus ".b".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [id, name] : entries) {
    if (id == name) continue;
    const QString replaced = replaceIntroductionToken(out.text, id, name);
    if (replaced == out.text) continue;
    out.text = replaced;
    const InsertedIdToken token{id, name};
    if (!out.tokens.contains(token)) out.tokens.append(token);
  }
  return out;
}

QString mentionNamesToIds(const QString& text, QList<InsertedIdToken>& tokens) {
  // Runs before the early return below, so the caller's list is pruned even when the text has no
  // "@".
  tokens.removeIf([&text](const InsertedIdToken& t) {
    const QString name = t.name.trimmed();
    return name.isEmpty() || !introductionHasToken(text, name);
  });
  QString out = text;
  // Pairs go first; otherwise each "\r\n" would end up as two line breaks.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  out = out.trimmed();
  if (out.isEmpty() || !out.contains(QLatin1Char('@'))) return out;
  QList<InsertedIdToken> ordered = tokens;
  std::stable_sort(ordered.begin(), ordered.end(), [](const InsertedIdToken& a, const InsertedIdToken& b) {
    return a.name.trimmed().size() > b.name.trimmed().size();
  });
  for (const InsertedIdToken& t : ordered) {
    const QString id = t.id.trimmed();
    const QString name = t.name.trimmed();
    if (!id.isEmpty() && !name.isEmpty()) out = replaceIntroductionToken(out, name, id);
  }
  return out;
}

}  // namespace nolu
