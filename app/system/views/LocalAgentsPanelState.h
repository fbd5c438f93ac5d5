#pragma once

#include "system/localagents/LocalAgentFlow.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace nolu {

class Clock;
class DialogService;
class LocalAgentAccount;
class SystemTabController;
class ToastService;
class Translations;

// One local agents panel (the card of the status tab, or the strip above
// the home tabs): the client type groups it shows, rebuilt from the
// controller's lists, and the add-agent flow with its own busy flag.
class LocalAgentsPanelState : public QObject, public LocalAgentFlowPanel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by SystemViews.agentsPanel")
  // [{typeId, label, iconAsset, monochrome, status, statusColor, detail,
  //   probedCount}] in table order.
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
  Q_PROPERTY(bool probing READ probing NOTIFY changed)
  // The empty card's line ("" while probing or with groups).
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
  Q_PROPERTY(bool addBusy READ addBusy NOTIFY addBusyChanged)

 public:
  LocalAgentsPanelState(LocalAgentFlowNeighbours flow, DialogService& dialogs, QObject* parent = nullptr);

  QVariantList groups() const;
  bool probing() const;
  QString emptyHint() const;
  bool addBusy() const { return addBusy_; }
  void setAddBusy(bool busy) override;

  Q_INVOKABLE void reprobe();
  // The add-agent dialog of a client type: its deployed agents, install and add.
  Q_INVOKABLE void openAgentTypeDialog(const QString& typeId);
  // What the type dialog shows: {label, iconAsset, monochrome, hint, rows:
  // [{deployed, name, dotColor, line, details, actionsEnabled}], showInstall}.
  Q_INVOKABLE QVariantMap typeDialog(const QString& typeId) const;
  Q_INVOKABLE QString suggestAgentName(const QString& typeId) const;
  Q_INVOKABLE void restartAgent(const QString& name);
  Q_INVOKABLE void confirmRemoveAgent(const QString& name);

  // The steps the dialogs start.
  QCoro::Task<> openAddAgentNameDialog(QString typeId);
  QCoro::Task<> openCliInstallDialog(QString typeId);

 Q_SIGNALS:
  void changed();
  void addBusyChanged();

 private:
  QString text(const char* key) const;
  static QCoro::Task<> runTypeDialog(QPointer<LocalAgentsPanelState> panel, QString typeId);
  static QCoro::Task<> runNameDialog(QPointer<LocalAgentsPanelState> panel, QString typeId);
  static QCoro::Task<> runRemove(QPointer<LocalAgentsPanelState> panel, QString name);

  LocalAgentFlowNeighbours flow_;
  DialogService& dialogs_;
  bool addBusy_ = false;
};

}  // namespace nolu
