/*
 * Maps deprecated locale subtags to their current ones through two constant tables, each built on
 * first use. The lookup is exact, so only lower-case languages and upper-case regions match.
 */
#include "auth/LocaleSubtags.h"

#include <QHash>

namespace nolu {

QString canonicalLanguageSubtag(const QString& language) {
  static const QHash<QString, QString> replaced = {
      {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
      {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
      {QStringLiteral("mo"), QStringLiteral("ro")},
  };
  // The input is also the default, so an unlisted or empty subtag comes back unchanged: "zh" gives
  // "zh".
  return replaced.value(language, language);
}

QString canonicalRegionSubtag(const QString& region) {
  static const QHash<QString, QString> replaced = {
      {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
      {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
      {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
  };
  return replaced.value(region, region);
}

}  // namespace nolu
