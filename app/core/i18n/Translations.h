#pragma once

#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"

#include <QObject>
#include <functional>
#include <optional>

namespace nolu {

// The key-to-text lookup that screens and services use. A key is looked up in
// the current locale's table, then in the fallback (en_US) table; a key found
// in no table is shown as the key itself.
//
// The bootstrap installs the tables and the saved locale; the language
// setting changes the locale at run time. changed() tells every reader
// (QML bindings through I18n.t, models) to read again.
class Translations : public QObject {
  Q_OBJECT
 public:
  explicit Translations(QObject* parent = nullptr);

  // The process-wide lookup; tests may install their own.
  static Translations& app();
  static void setApp(Translations* translations);  // nullptr restores the default

  // Reads one locale's table by its full tag (none when it has none).
  using TableLoader = std::function<std::optional<TranslationTable>(const QString& tag)>;

  // `loadMissing`, when given, reads the table of a locale chosen later
  // (setLocale) that `tables` lacks, so a start loads only the tables it shows.
  void setTables(AppTranslations tables, TableLoader loadMissing = {});
  const AppTranslations& tables() const { return tables_; }

  // None until the root app sets one (the HTTP locale header tells the two
  // apart).
  void setLocale(std::optional<SupportedLocale> locale);
  const std::optional<SupportedLocale>& locale() const { return locale_; }
  // The locale texts come from: the current one, else en_US.
  SupportedLocale effectiveLocale() const { return locale_.value_or(fallbackLocale()); }

  QString text(const QString& key) const;
  // The text of a key for a count, in the form the current language gives
  // that count (plural forms are keyed "<key>_one", "<key>_few", …; the key
  // itself is the "other" form). A form the table lacks reads as the key's
  // text, never as another language's form.
  QString pluralText(const QString& key, qint64 count) const;

 Q_SIGNALS:
  void changed();

 private:
  const TranslationTable* find(const QString& tableKey) const;

  void loadTableOf(const SupportedLocale& locale);

  AppTranslations tables_;
  TableLoader loadMissing_;
  std::optional<SupportedLocale> locale_;
};

// The translated text of a key from the process-wide lookup. Texts with
// values use Qt's numbered markers: i18n("chat_unread_count").arg(n).
// Spell the key as a string literal at the call: the key scan of the tests
// finds used keys by the patterns i18n("…"), textKey("…") and I18n.t("…").
QString i18n(const QString& key);
inline QString i18n(const char* key) { return i18n(QString::fromUtf8(key)); }
// The same for a count: i18nPlural("chat_members", n) reads "member" for 1
// and "members" for 2 in English. Texts with the count in them still take
// .arg(n).
QString i18nPlural(const QString& key, qint64 count);
inline QString i18nPlural(const char* key, qint64 count) { return i18nPlural(QString::fromUtf8(key), count); }

// Marks a literal as a text key that is looked up later (tables of error
// keys, a model role holding a key). Returns the key unchanged.
constexpr const char* textKey(const char* key) { return key; }

}  // namespace nolu
