#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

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

// The program's start: `loadTranslations()` of the compiled-in tables runs on
// a thread of its own (once), so that the parse overlaps the root view's
// load. `takeStartedTranslations` gives that result, waiting for it; without
// a started load it loads now.
void startTranslationsLoad();
AppTranslations takeStartedTranslations();

}  // namespace nolu
