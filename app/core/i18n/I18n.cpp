/*
 * Hands text lookups from QML to a Translations and passes its change signal on; without a lookup,
 * or once it is destroyed, keys come back unchanged.
 */
#include "core/i18n/I18n.h"

#include "core/i18n/Translations.h"

#include <QQmlEngine>

namespace nolu {

I18n::I18n(Translations* translations, QObject* parent) : QObject(parent), translations_(translations) {
  if (translations_) {
    connect(translations_, &Translations::changed, this, [this] {
      // Raised before the signal, so a reader woken by it sees the new number.
      ++revision_;
      Q_EMIT changed();
    });
  }
}

I18n* I18n::create(QQmlEngine* qmlEngine, QJSEngine*) {
  // Parented to the engine: lives and dies with it, never collected early.
  return new I18n(&Translations::app(), qmlEngine);
}

QString I18n::localeTag() const { return translations_ ? translations_->effectiveLocale().tag() : QString(); }

QString I18n::text(const QString& key) const { return translations_ ? translations_->text(key) : key; }

QString I18n::pluralText(const QString& key, double count) const {
  // The cast drops a fraction: 2.7 is looked up as 2.
  return translations_ ? translations_->pluralText(key, qint64(count)) : key;
}

}  // namespace nolu
