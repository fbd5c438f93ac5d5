#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// A Semantic Versioning 2.0.0 version.
struct Semver {
  quint64 major = 0;
  quint64 minor = 0;
  quint64 patch = 0;
  QStringList preRelease;  // identifiers after "-"
  QStringList build;       // identifiers after "+" (ignored in precedence)

  QString toString() const;
  // Precedence: numbers, then a version without pre-release above one with,
  // then pre-release identifiers one by one (numeric ones as numbers, below
  // alphanumeric ones; a longer list above its prefix).
  friend int compare(const Semver& a, const Semver& b);
  friend bool operator<(const Semver& a, const Semver& b) { return compare(a, b) < 0; }
  friend bool operator==(const Semver& a, const Semver& b) { return compare(a, b) == 0; }
};

// The strict grammar on a whole text ("1.2.3-rc.1+b5"); none when it is not one.
std::optional<Semver> parseSemver(const QString& text);

// The first version-like part of a text ("v" before it dropped), parsed
// strictly: "nolu-connector v1.4.0 (linux)" gives 1.4.0; none when there is
// none or the grammar refuses the part found (an empty identifier, a leading
// zero).
std::optional<Semver> extractSemver(const QString& text);

}  // namespace nolu
