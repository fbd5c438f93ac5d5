#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace nolu {

// The fields of a value that holds one text per language: English (en_US)
// first and always there, then the value's other locales in its order;
// languages of the app can be added and removed again. The owner's new
// values reload the fields only until the user changed anything, and only
// when they differ, so a value echoed back does not move the cursor. Every
// change reports the texts that are not blank, trimmed.
class LocalizedTextFieldsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantMap value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(QStringList locales READ locales NOTIFY fieldsReloaded)
  // Bumped whenever the fields are made anew (views recreate their inputs).
  Q_PROPERTY(int generation READ generation NOTIFY fieldsReloaded)
  Q_PROPERTY(bool locallyEdited READ locallyEdited NOTIFY locallyEditedChanged)
  // [{code, nativeName}] of the app's languages not shown yet, in the app's order.
  Q_PROPERTY(QVariantList missingLanguages READ missingLanguages NOTIFY fieldsReloaded)

 public:
  using Entries = std::vector<std::pair<QString, QString>>;
  static inline const QString kEnglish = QStringLiteral("en_US");

  explicit LocalizedTextFieldsState(QObject* parent = nullptr);

  // The owner's value, in its own order.
  void setEntries(const Entries& entries);
  void setValue(const QVariantMap& value);
  // What is reported: every language whose text is not blank, trimmed.
  QVariantMap value() const;
  Entries reported() const;
  QStringList locales() const { return locales_; }
  int generation() const { return generation_; }
  bool locallyEdited() const { return locallyEdited_; }
  QVariantList missingLanguages() const;

  Q_INVOKABLE QString textOf(const QString& locale) const;
  // The native name of the app language with that code, else the code.
  Q_INVOKABLE static QString labelOf(const QString& locale);
  // The user typed: the edited map goes to the owner.
  Q_INVOKABLE void editText(const QString& locale, const QString& text);
  Q_INVOKABLE void addLanguage(const QString& locale);
  Q_INVOKABLE void removeLanguage(const QString& locale);

 signals:
  void valueChanged();
  void fieldsReloaded();
  void locallyEditedChanged();
  void edited(const QVariantMap& value);

 private:
  void loadLocales(const Entries& entries);
  void emitValues();

  Entries entries_;
  QStringList locales_;
  std::vector<QString> texts_;
  int generation_ = 0;
  bool locallyEdited_ = false;
  bool started_ = false;
};

}  // namespace nolu
