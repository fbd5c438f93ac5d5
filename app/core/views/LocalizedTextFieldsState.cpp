/*
 * Keeps one text per language in two parallel lists, locales_ and texts_, with English at index 0
 * of both. The owner's values come in through setEntries(), which rebuilds the lists in
 * loadLocales(). The user's changes alter the lists in place and leave through emitValues(), and
 * the first of them shuts out later values from the owner.
 */
#include "core/views/LocalizedTextFieldsState.h"

#include "core/i18n/SupportedLocale.h"

namespace nolu {

LocalizedTextFieldsState::LocalizedTextFieldsState(QObject* parent) : QObject(parent) { loadLocales({}); }

void LocalizedTextFieldsState::loadLocales(const Entries& entries) {
  locales_ = {kEnglish};
  texts_.assign(1, QString());
  // For a repeated locale the first text wins, but for English the last: de "a", en_US "b", de "c"
  // gives en_US "b", de "a".
  for (const auto& [locale, text] : entries) {
    if (locale == kEnglish) {
      texts_[0] = text;
      continue;
    }
    if (locales_.contains(locale)) continue;
    locales_ << locale;
    texts_.push_back(text);
  }
  ++generation_;
  emit fieldsReloaded();
}

void LocalizedTextFieldsState::setEntries(const Entries& entries) {
  // Without started_, an empty first value would equal the empty entries_ and be dropped
  // unannounced.
  if (started_ && (locallyEdited_ || entries == entries_)) return;
  started_ = true;
  entries_ = entries;
  loadLocales(entries);
  emit valueChanged();
}

void LocalizedTextFieldsState::setValue(const QVariantMap& value) {
  Entries entries;
  // The map runs in key order, so its locales arrive sorted by code.
  for (auto it = value.cbegin(); it != value.cend(); ++it) entries.emplace_back(it.key(), it.value().toString());
  setEntries(entries);
}

LocalizedTextFieldsState::Entries LocalizedTextFieldsState::reported() const {
  Entries out;
  for (qsizetype i = 0; i < locales_.size(); ++i) {
    const QString text = texts_[std::size_t(i)].trimmed();
    if (!text.isEmpty()) out.emplace_back(locales_[i], text);
  }
  return out;
}

QVariantMap LocalizedTextFieldsState::value() const {
  QVariantMap out;
  for (const auto& [locale, text] : reported()) out.insert(locale, text);
  return out;
}

QVariantList LocalizedTextFieldsState::missingLanguages() const {
  QVariantList out;
  for (const SupportedLocale& l : supportedLocales()) {
    if (locales_.contains(l.tag())) continue;
    out << QVariantMap{{QStringLiteral("code"), l.tag()}, {QStringLiteral("nativeName"), l.nativeLabel}};
  }
  return out;
}

QString LocalizedTextFieldsState::textOf(const QString& locale) const {
  const qsizetype i = locales_.indexOf(locale);
  return i < 0 ? QString() : texts_[std::size_t(i)];
}

QString LocalizedTextFieldsState::labelOf(const QString& locale) {
  for (const SupportedLocale& l : supportedLocales())
    if (l.tag() == locale) return l.nativeLabel;
  return locale;
}

void LocalizedTextFieldsState::emitValues() {
  if (!locallyEdited_) {
    // Set before edited() goes out, so an owner that writes the value straight back is turned away
    // in setEntries().
    locallyEdited_ = true;
    emit locallyEditedChanged();
  }
  emit edited(value());
}

void LocalizedTextFieldsState::editText(const QString& locale, const QString& text) {
  const qsizetype i = locales_.indexOf(locale);
  if (i < 0 || texts_[std::size_t(i)] == text) return;
  // Kept untrimmed, and generation_ stays as it is, so views do not recreate the input being typed
  // in.
  texts_[std::size_t(i)] = text;
  emitValues();
}

void LocalizedTextFieldsState::addLanguage(const QString& locale) {
  if (locale.isEmpty() || locales_.contains(locale)) return;
  locales_ << locale;
  texts_.emplace_back();
  ++generation_;
  emit fieldsReloaded();
  emitValues();
}

void LocalizedTextFieldsState::removeLanguage(const QString& locale) {
  const qsizetype i = locales_.indexOf(locale);
  // Also covers -1, a locale not listed.
  if (i <= 0) return;  // English stays
  locales_.removeAt(i);
  texts_.erase(texts_.begin() + i);
  ++generation_;
  emit fieldsReloaded();
  emitValues();
}

}  // namespace nolu
