#pragma once

#include "chat/composer/ToolbarSelectRules.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

namespace nolu {

// The searchable option sheet of an agent toolbar's long select item: the
// options that match the query, which one is current, and the choice.
class ToolbarSelectSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  // Each option a map {id, label, disabled}.
  Q_PROPERTY(QVariantList options READ optionMaps WRITE setOptionMaps NOTIFY changed)
  Q_PROPERTY(QString currentValue READ currentValue WRITE setCurrentValue NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  // The matching options as {id, label, disabled, selected}.
  Q_PROPERTY(QVariantList visibleOptions READ visibleOptions NOTIFY changed)

 public:
  using QObject::QObject;

  QString title() const;
  void setTitle(const QString& t);
  QVariantList optionMaps() const;
  void setOptionMaps(const QVariantList& maps);
  void setOptions(const QList<AgentToolbarOption>& options);
  QString currentValue() const { return currentValue_; }
  void setCurrentValue(const QString& v);
  QString query() const { return query_; }
  void setQuery(const QString& q);
  QVariantList visibleOptions() const;
  // A tap on an option: disabled or unknown options do nothing.
  Q_INVOKABLE bool choose(const QString& optionId);

 Q_SIGNALS:
  void changed();
  void selected(const QString& optionId);

 private:
  QString title_;
  QList<AgentToolbarOption> options_;
  QString currentValue_;
  QString query_;
};

}  // namespace nolu
