#pragma once

#include "conversations/view/ListMotion.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace nolu {

// Follows a list model's order by each row's key and keeps the slides of the
// rows that changed place (ListMotion). The list's delegates read their
// row's offset, token and settled flag after every `updated`, and report
// their heights here. Over a BatchedListModel one update of its rows is one
// change of the order, looked at once when the update ends.
class AnimatedListState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
  // The role that holds a row's list key.
  Q_PROPERTY(QString keyRole READ keyRole WRITE setKeyRole NOTIFY keyRoleChanged)
  // Raised by one after every change of the order.
  Q_PROPERTY(int revision READ revision NOTIFY updated)

 public:
  explicit AnimatedListState(QObject* parent = nullptr);

  QAbstractItemModel* model() const { return model_; }
  void setModel(QAbstractItemModel* model);
  QString keyRole() const { return keyRole_; }
  void setKeyRole(const QString& role);
  int revision() const { return revision_; }

  Q_INVOKABLE double offsetOf(const QString& key) const { return motion_.offsetOf(key); }
  Q_INVOKABLE int tokenOf(const QString& key) const { return motion_.tokenOf(key); }
  Q_INVOKABLE bool isSettled(const QString& key) const { return motion_.isSettled(key); }
  // The row's token was raised by the latest change (an item made for it
  // just now still starts its slide).
  Q_INVOKABLE bool startedByLastUpdate(const QString& key) const { return motion_.startedByLastUpdate().contains(key); }
  Q_INVOKABLE void reportHeight(const QString& key, double height) { motion_.reportHeight(key, height); }
  Q_INVOKABLE double heightOf(const QString& key) const { return motion_.heightOf(key); }

  const ListMotion& motion() const { return motion_; }
  const QStringList& keys() const { return keys_; }

 Q_SIGNALS:
  void modelChanged();
  void keyRoleChanged();
  void updated();

 private:
  void attach();
  void follow();
  QStringList readKeys() const;

  QPointer<QAbstractItemModel> model_;
  QString keyRole_ = QStringLiteral("key");
  int role_ = -1;
  QStringList keys_;
  ListMotion motion_;
  int revision_ = 0;
  int batchDepth_ = 0;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace nolu
