#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// Text key → text of one locale.
using TranslationTable = QHash<QString, QString>;
// Table key ("en_US", "ar", and the language-only aliases "en", "zh", …) →
// table. An alias shares its full tag's table.
using AppTranslations = QHash<QString, TranslationTable>;

// Table key → file name inside the translation folder, in load order.
const QList<QPair<QString, QString>>& translationAssets();
// Language-only alias → full tag.
const QList<QPair<QString, QString>>& translationAliases();

// Loads every table from the folder (by default the compiled-in
// qrc:/assets/i18n). A missing or broken file (not JSON, not an object) only
// leaves its locale, and its alias, without a table. Non-string values are
// stored in their text form (3 → "3"). Never fails.
AppTranslations loadTranslations(const QString& folder = QStringLiteral(":/assets/i18n"));
// The same for the given table keys only (full tags such as "en_US", "ar"),
// with their aliases; unknown keys are skipped.
AppTranslations loadTranslations(const QString& folder, const QStringList& tags);
// One locale's table by its full tag; none when it is missing or broken.
std::optional<TranslationTable> loadTranslationTable(const QString& tag,
                                                     const QString& folder = QStringLiteral(":/assets/i18n"));

// The program's start: the compiled-in tables of `tags` (every table when
// empty) load on a thread of their own (once), so that the parse overlaps
// the root view's load. `takeStartedTranslations` gives that result, waiting
// for it; without a started load it loads the same tags now.
void startTranslationsLoad(const QStringList& tags = {});
AppTranslations takeStartedTranslations();

}  // namespace nolu
