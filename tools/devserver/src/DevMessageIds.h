#pragma once

#include <QString>

namespace nolu::dev {

// Server message ids are decimal numbers of any length, compared as numbers.
inline bool isServerMsgId(const QString& id) {
  const QString t = id.trimmed();
  if (t.isEmpty()) return false;
  bool nonZero = false;
  for (const QChar c : t) {
    if (c < u'0' || c > u'9') return false;
    nonZero = nonZero || c != u'0';
  }
  return nonZero;
}

// Numeric order of two server ids (anything else counts as 0).
inline int compareMsgIds(const QString& a, const QString& b) {
  auto digits = [](const QString& id) {
    if (!isServerMsgId(id)) return QString();
    QString t = id.trimmed();
    qsizetype i = 0;
    while (i < t.size() && t[i] == u'0') ++i;
    return t.mid(i);
  };
  const QString x = digits(a), y = digits(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

}  // namespace nolu::dev
