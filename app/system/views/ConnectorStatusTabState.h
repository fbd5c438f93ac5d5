#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace nolu {

class DialogService;
class SystemTabController;
class ToastService;
class Translations;

// The connector status tab of one shown page: the status card's lines, the
// one action that fits the state, and the tab's busy mark (one running
// action disables every action button of the tab). Made per tab by
// SystemViews; the controller's state and its runs go on without it.
class ConnectorStatusTabState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by SystemViews.statusTab")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QColor dotColor READ dotColor NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // [{label, value}] of the status card.
  Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY changed)
  Q_PROPERTY(bool showActions READ showActions NOTIFY changed)
  // "install", "start" or "" (the first action of the card).
  Q_PROPERTY(QString primaryAction READ primaryAction NOTIFY changed)
  // The update button or the queued hint (when installed and newer exists).
  Q_PROPERTY(bool showUpdate READ showUpdate NOTIFY changed)
  Q_PROPERTY(bool upgradeQueued READ upgradeQueued NOTIFY changed)
  Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY changed)
  Q_PROPERTY(QString queuedHint READ queuedHint NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  ConnectorStatusTabState(SystemTabController& controller, ToastService& toasts, DialogService& dialogs,
                          const Translations& texts, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  QColor dotColor() const;
  QString title() const;
  QVariantList infoRows() const;
  bool showActions() const;
  QString primaryAction() const;
  bool showUpdate() const;
  bool upgradeQueued() const;
  QString updateLabel() const;
  QString queuedHint() const;
  QString errorText() const;

  // The refresh button: health, the program look-up, the latest version.
  Q_INVOKABLE void refresh();
  // Asks first, showing the command that will run, then installs.
  Q_INVOKABLE void install();
  Q_INVOKABLE void start();
  Q_INVOKABLE void update();

 Q_SIGNALS:
  void changed();
  void busyChanged();

 private:
  QString text(const char* key) const;
  void setBusy(bool busy);
  static QCoro::Task<> runInstall(QPointer<ConnectorStatusTabState> tab);
  static QCoro::Task<> runStart(QPointer<ConnectorStatusTabState> tab);
  static QCoro::Task<> runUpdate(QPointer<ConnectorStatusTabState> tab);

  SystemTabController& controller_;
  ToastService& toasts_;
  DialogService& dialogs_;
  const Translations& texts_;
  bool busy_ = false;
};

}  // namespace nolu
