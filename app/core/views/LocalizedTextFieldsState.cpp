#include "core/views/LocalizedTextFieldsState.h"

namespace nolu {

LocalizedTextFieldsState::LocalizedTextFieldsState(QObject* parent) : QObject(parent) { loadLocales({}); }

void LocalizedTextFieldsState::loadLocales(const Entries& entries) {
  locales_ = {kEnglish};
  texts_.assign(1, QString());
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
  if (started_ && (locallyEdited_ || entries == entries_)) return;
  started_ = true;
  entries_ = entries;
  loadLocales(entries);
  emit valueChanged();
}

void LocalizedTextFieldsState::setValue(const QVariantMap& value) {
  Entries entries;
  for (auto it = value.cbegin(); it != value.cend(); ++it) entries.emplace_back(it.key(), it.value().toString());
  setEntries(entries);
}

QVariantMap LocalizedTextFieldsState::value() const {
  QVariantMap out;
  for (qsizetype i = 0; i < locales_.size(); ++i) out.insert(locales_[i], texts_[std::size_t(i)]);
  return out;
}

QString LocalizedTextFieldsState::textOf(const QString& locale) const {
  const qsizetype i = locales_.indexOf(locale);
  return i < 0 ? QString() : texts_[std::size_t(i)];
}

void LocalizedTextFieldsState::editText(const QString& locale, const QString& text) {
  const qsizetype i = locales_.indexOf(locale);
  if (i < 0 || texts_[std::size_t(i)] == text) return;
  texts_[std::size_t(i)] = text;
  if (!locallyEdited_) {
    locallyEdited_ = true;
    emit locallyEditedChanged();
  }
  emit edited(value());
}

}  // namespace nolu
