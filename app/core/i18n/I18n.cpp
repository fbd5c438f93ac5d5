#include "core/i18n/I18n.h"

#include "core/i18n/Translations.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace nolu {

I18n::I18n(Translations* translations, QJSEngine* engine, QObject* parent)
    : QObject(parent), translations_(translations) {
  if (translations_) connect(translations_, &Translations::changed, this, &I18n::changed);
  if (engine) {
    const QJSValue factory =
        engine->evaluate(QStringLiteral("(function (o) { return function (key) { return o.text(key); }; })"));
    lookup_ = factory.call({engine->newQObject(this)});
  }
}

I18n* I18n::create(QQmlEngine* qmlEngine, QJSEngine* jsEngine) {
  // Parented to the engine: lives and dies with it, never collected early.
  return new I18n(&Translations::app(), jsEngine, qmlEngine);
}

QString I18n::localeTag() const { return translations_ ? translations_->effectiveLocale().tag() : QString(); }

QString I18n::text(const QString& key) const { return translations_ ? translations_->text(key) : key; }

}  // namespace nolu
