/*
 * Lets gtest print Qt strings as quoted text and lists as ["a", "b"]; it finds PrintTo by
 * argument-dependent lookup, so the overloads must share the Qt types' namespace.
 */
#pragma once

// Readable QString / QByteArray values in gtest failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[';
  for (int i = 0; i < l.size(); ++i) *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
  *os << ']';
}
QT_END_NAMESPACE
