/*
 * Checks session ids and encodes them for URLs. Both functions trim first, so the outer spaces of
 * " a/b " are ignored and it encodes as "a%2Fb".
 */
#include "sessions/rest/SessionIds.h"

#include <QUrl>

namespace nolu {

bool isAcceptableSessionId(const QString& sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

QString sessionIdPathSegment(const QString& sessionId) {
  return QString::fromLatin1(QUrl::toPercentEncoding(sessionId.trimmed()));
}

}  // namespace nolu
