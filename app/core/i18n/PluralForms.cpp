/*
 * Picks the plural form of a text for a whole count. Languages are first grouped into a few rule
 * sets, and both the choice of a category and the list of a language's categories switch on that
 * group, so a change to one switch must be matched in the other. The resulting category is then
 * turned into a table key by a suffix.
 */
#include "core/i18n/PluralForms.h"

namespace nolu {

namespace {

// Whole counts only; the rules' parts for fractions and exponents are left out.
enum class Rules { OtherOnly, OneForOne, OneForZeroAndOne, Slavic, Arabic };

Rules rulesOf(const QString& language) {
  if (language == u"en" || language == u"de" || language == u"es") return Rules::OneForOne;
  if (language == u"fr" || language == u"pt" || language == u"hi") return Rules::OneForZeroAndOne;
  if (language == u"ru") return Rules::Slavic;
  if (language == u"ar") return Rules::Arabic;
  return Rules::OtherOnly;
}

}  // namespace

QString pluralCategory(const QString& languageCode, qint64 count) {
  // The sign does not count: -1 takes the same form as 1.
  const qint64 n = count < 0 ? -count : count;
  const qint64 mod10 = n % 10;
  const qint64 mod100 = n % 100;
  switch (rulesOf(languageCode)) {
    case Rules::OtherOnly:
      break;
    case Rules::OneForOne:
      if (n == 1) return QStringLiteral("one");
      break;
    case Rules::OneForZeroAndOne:
      // Zero is singular here, unlike in the group above.
      if (n <= 1) return QStringLiteral("one");
      break;
    case Rules::Slavic:
      // The last digit decides, except in the teens: 21 is "one" and 22 "few", but 11 and 12 are
      // "many".
      if (mod10 == 1 && mod100 != 11) return QStringLiteral("one");
      if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return QStringLiteral("few");
      return QStringLiteral("many");
    case Rules::Arabic:
      if (n == 0) return QStringLiteral("zero");
      if (n == 1) return QStringLiteral("one");
      if (n == 2) return QStringLiteral("two");
      // The last two digits decide from 3 on: 103 is "few", 111 is "many", and 100 to 102 fall
      // through to "other".
      if (mod100 >= 3 && mod100 <= 10) return QStringLiteral("few");
      if (mod100 >= 11) return QStringLiteral("many");
      break;
  }
  return QStringLiteral("other");
}

QStringList pluralCategories(const QString& languageCode) {
  switch (rulesOf(languageCode)) {
    case Rules::OtherOnly:
      break;
    case Rules::OneForOne:
    case Rules::OneForZeroAndOne:
      return {QStringLiteral("one"), QStringLiteral("other")};
    case Rules::Slavic:
      return {QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("many"), QStringLiteral("other")};
    case Rules::Arabic:
      return {QStringLiteral("zero"), QStringLiteral("one"),  QStringLiteral("two"),
              QStringLiteral("few"),  QStringLiteral("many"), QStringLiteral("other")};
  }
  return {QStringLiteral("other")};
}

QString pluralFormKey(const QString& key, const QString& category) {
  return category == u"other" ? key : key + u'_' + category;
}

}  // namespace nolu
