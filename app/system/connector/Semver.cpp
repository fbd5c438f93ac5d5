/*
 * Reads, prints and orders versions. parseSemver cuts the text from its right end: first the build
 * part, then the pre-release part, then the three numbers. extractSemver finds a candidate with a
 * pattern and leaves the verdict to parseSemver. compare counts on identifiers that passed this
 * grammar, since it orders digit strings without converting them.
 */
#include "system/connector/Semver.h"

#include <QRegularExpression>

namespace nolu {

namespace {

bool isNumeric(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool isIdentifier(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-')) return false;
  return true;
}

// "0" passes but "01" does not. Digits beyond 64 bits make toULongLong report failure, so an
// oversized number gives none instead of a wrapped value.
std::optional<quint64> numberPart(const QString& s) {
  if (!isNumeric(s) || (s.size() > 1 && s.front() == u'0')) return std::nullopt;
  bool ok = false;
  const quint64 n = s.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

QString Semver::toString() const {
  QString out = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
  if (!preRelease.isEmpty()) out += u'-' + preRelease.join(u'.');
  if (!build.isEmpty()) out += u'+' + build.join(u'.');
  return out;
}

int compare(const Semver& a, const Semver& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
    if (a.preRelease.isEmpty() == b.preRelease.isEmpty()) return 0;
    return a.preRelease.isEmpty() ? 1 : -1;
  }
  for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
    const QString& x = a.preRelease.at(i);
    const QString& y = b.preRelease.at(i);
    const bool nx = isNumeric(x), ny = isNumeric(y);
    if (nx && ny) {
      // Numbers of any length: the longer is larger (no leading zeros).
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // At equal length, text order of digits is numeric order: "9" against "10" is settled by
      // size, "10" against "12" here.
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (const int c = x.compare(y); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // Build identifiers are not consulted, so 1.0.0+a and 1.0.0+b compare equal.
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

std::optional<Semver> parseSemver(const QString& text) {
  QString rest = text;
  Semver v;
  // The plus must be cut first because build identifiers may hold dashes: in "1.2.3+b-5" the dash
  // belongs to the build. A trailing "+" yields one empty identifier, which is refused.
  if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
    v.build = rest.mid(plus + 1).split(u'.');
    rest.truncate(plus);
    for (const QString& id : v.build)
      if (!isIdentifier(id)) return std::nullopt;
  }
  if (const qsizetype dash = rest.indexOf(u'-'); dash >= 0) {
    v.preRelease = rest.mid(dash + 1).split(u'.');
    rest.truncate(dash);
    // The leading-zero rule covers numeric pre-release identifiers but not build ones: "1.0.0-01"
    // is refused, "1.0.0+01" accepted.
    for (const QString& id : v.preRelease)
      if (!isIdentifier(id) || (isNumeric(id) && id.size() > 1 && id.front() == u'0')) return std::nullopt;
  }
  const QStringList core = rest.split(u'.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numberPart(core[0]), minor = numberPart(core[1]), patch = numberPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::optional<Semver> extractSemver(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("v?([0-9]+\\.[0-9]+\\.[0-9]+(?:-[0-9A-Za-z.-]+)?(?:\\+[0-9A-Za-z.-]+)?)"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  return parseSemver(match.captured(1));
}

}  // namespace nolu
