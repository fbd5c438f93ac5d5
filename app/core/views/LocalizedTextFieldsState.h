#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace nolu {

// The fields of a value that holds one text per language: English first and
// always there, then the value's other locales in its order. The owner's new
// values reload the fields only until the user has typed, and only when they
// differ, so a value echoed back does not move the cursor.
class LocalizedTextFieldsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantMap value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(QStringList locales READ locales NOTIFY fieldsReloaded)
  // Bumped whenever the fields are made anew (views recreate their inputs).
  Q_PROPERTY(int generation READ generation NOTIFY fieldsReloaded)
  Q_PROPERTY(bool locallyEdited READ locallyEdited NOTIFY locallyEditedChanged)

 public:
  using Entries = std::vector<std::pair<QString, QString>>;
  static inline const QString kEnglish = QStringLiteral("en_US");

  explicit LocalizedTextFieldsState(QObject* parent = nullptr);

  // The owner's value, in its own order.
  void setEntries(const Entries& entries);
  void setValue(const QVariantMap& value);
  QVariantMap value() const;
  QStringList locales() const { return locales_; }
  int generation() const { return generation_; }
  bool locallyEdited() const { return locallyEdited_; }

  Q_INVOKABLE QString textOf(const QString& locale) const;
  // The user typed: the edited map goes to the owner.
  Q_INVOKABLE void editText(const QString& locale, const QString& text);

 signals:
  void valueChanged();
  void fieldsReloaded();
  void locallyEditedChanged();
  void edited(const QVariantMap& value);

 private:
  void loadLocales(const Entries& entries);

  Entries entries_;
  QStringList locales_;
  std::vector<QString> texts_;
  int generation_ = 0;
  bool locallyEdited_ = false;
  bool started_ = false;
};

}  // namespace nolu
