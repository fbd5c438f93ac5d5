/*
 * Registers a font file with Qt at run time so that text asking for kChineseFontFamily can be
 * drawn with it. Each step that fails logs its reason and returns false, so a missing or broken
 * font never stops the caller.
 */
#include "core/entry/FontPreload.h"

#include "core/DiagnosticLog.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace nolu {

bool preloadChineseFont(const QString& path) {
  const auto skipped = [](const QString& why) {
    diagnosticLog(QStringLiteral("Chinese font preload skipped (non-fatal): ") + why);
    return false;
  };
  QFile file(path);
  if (!file.exists()) return skipped(QStringLiteral("font asset not found: ") + path);
  if (!file.open(QIODevice::ReadOnly)) return skipped(path + QStringLiteral(": ") + file.errorString());
  const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
  if (id < 0) return skipped(QStringLiteral("not a usable font: ") + path);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return skipped(QStringLiteral("font without a family: ") + path);
  // Views ask for "NoluUiZh"; the file may carry its own family name.
  const QString family = QString::fromLatin1(kChineseFontFamily);
  // A file that carries another family name gets a substitution from the asked name to its first
  // family; constFirst() needs the empty check above.
  if (!families.contains(family)) QFont::insertSubstitution(family, families.constFirst());
  return true;
}

}  // namespace nolu
