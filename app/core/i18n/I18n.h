#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

namespace nolu {

class Translations;

// The C++ side of the text lookup. QML calls the singleton I18n.qml:
//   Label { text: I18n.t("common_ok") }
// whose t() reads `revision`, so every binding that calls it is evaluated
// again when the locale or the tables change.
class I18n : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(I18nBackend)
  QML_SINGLETON
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString localeTag READ localeTag NOTIFY changed)

 public:
  explicit I18n(Translations* translations, QObject* parent = nullptr);

  static I18n* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  int revision() const { return revision_; }
  QString localeTag() const;
  Q_INVOKABLE QString text(const QString& key) const;
  Q_INVOKABLE QString pluralText(const QString& key, double count) const;

 Q_SIGNALS:
  void changed();

 private:
  QPointer<Translations> translations_;
  int revision_ = 0;
};

}  // namespace nolu
