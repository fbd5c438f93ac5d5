#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

namespace nolu {

class Translations;

// The text lookup as QML sees it (import Nolu):
//   Label { text: I18n.t("common_ok") }
// `t` is a notifying property whose value is the lookup function, so every
// binding that calls I18n.t(...) is evaluated again when the locale or the
// tables change.
class I18n : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QJSValue t READ t NOTIFY changed)
  Q_PROPERTY(QString localeTag READ localeTag NOTIFY changed)

 public:
  I18n(Translations* translations, QJSEngine* engine, QObject* parent = nullptr);

  static I18n* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  QJSValue t() const { return lookup_; }
  QString localeTag() const;
  Q_INVOKABLE QString text(const QString& key) const;

 Q_SIGNALS:
  void changed();

 private:
  QPointer<Translations> translations_;
  QJSValue lookup_;
};

}  // namespace nolu
