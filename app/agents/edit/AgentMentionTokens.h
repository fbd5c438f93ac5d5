#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace nolu {

// An "@" reference of an introduction: the id it stands for and the name the
// form shows in its place.
struct InsertedIdToken {
  QString id;
  QString name;
  bool operator==(const InsertedIdToken&) const = default;
};

// What may follow a token: white space and the usual punctuation, also the
// full-width forms.
bool isTokenBoundaryChar(QChar c);

// Every "@" + from that is a token (followed by the end of the text or a
// boundary character) becomes "@" + to; other occurrences stay.
QString replaceIntroductionToken(const QString& text, const QString& from, const QString& to);
bool introductionHasToken(const QString& text, const QString& name);

// Ids to names for showing: with the directory's entries longest id first,
// each "@" + id token becomes "@" + name. The pairs that changed the text
// come back, each once.
struct MentionConversion {
  QString text;
  QList<InsertedIdToken> tokens;
};
MentionConversion mentionIdsToNames(const QString& text, const QList<QPair<QString, QString>>& directory);

// Names back to ids for saving: line breaks made "\n", trimmed; the tokens
// still present, longest name first, go back to their ids. `tokens` loses
// the entries whose name no longer occurs.
QString mentionNamesToIds(const QString& text, QList<InsertedIdToken>& tokens);

}  // namespace nolu
