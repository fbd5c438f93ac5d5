#pragma once

#include <QString>
#include <QStringList>

namespace nolu {

// The plural category ("zero", "one", "two", "few", "many" or "other") a
// whole count takes in a language, by the Unicode CLDR rules for the
// languages the interface ships ("en", "zh", "ru", …). A language without
// rules of its own (Chinese, Japanese, Korean) has "other" only.
QString pluralCategory(const QString& languageCode, qint64 count);

// The categories a language tells apart, "other" last.
QStringList pluralCategories(const QString& languageCode);

// The key of a text's form for a category: "chat_members" and "one" give
// "chat_members_one". The key itself is the "other" form.
QString pluralFormKey(const QString& key, const QString& category);

}  // namespace nolu
