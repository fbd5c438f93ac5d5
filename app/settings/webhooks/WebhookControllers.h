#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "settings/webhooks/SessionWebhooks.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>

namespace nolu {

class Clock;

struct WebhookViewDeps {
  Ref<Clock> clock;
  Callback<void(const QString& text)> copyText;  // the plain-text clipboard
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirm)> confirmDelete;
  Callback<void(const QString& text, bool error)> toast;
  // The help dialog with the usage document; true when its copy action was chosen.
  Callback<QCoro::Task<bool>(QString document)> showHelp;
  // Opens a chat (the integrations page).
  Callback<void(const QString& sessionId, const QString& title, const QString& type)> openChat;
};

// The webhooks of one session (the chat menu's "chat_webhook_manage"): the
// list, create (permanent or with a chosen expiry), copy the usage
// document, delete. It outlives its dialog until its requests have ended, so
// their toasts still show; the list is no longer touched then.
class ChatWebhooksDialogController : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the chat menu")
  Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool creating READ creating NOTIFY stateChanged)
  Q_PROPERTY(bool permanent READ permanent WRITE setPermanent NOTIFY stateChanged)
  Q_PROPERTY(bool hasExpiry READ hasExpiry NOTIFY stateChanged)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY stateChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,  // text
    UrlRole,                    // text
    CreatedRole,                // "yyyy-MM-dd HH:mm"
    LastUsedRole,               // formatted, or "" when never used
    ExpiresRole,                // formatted, or "" for never
    ExpiredRole,                // bool
  };

  ChatWebhooksDialogController(QString sessionId, std::unique_ptr<SessionWebhooksClient> client, WebhookViewDeps deps,
                               QObject* parent = nullptr);
  ~ChatWebhooksDialogController() override;

  SessionWebhooksClient& client() { return *client_; }
  QString sessionId() const { return sessionId_; }
  bool loading() const { return loading_; }
  bool creating() const { return creating_; }
  bool permanent() const { return permanent_; }
  void setPermanent(bool permanent);
  bool hasExpiry() const { return expiry_.has_value(); }
  QString expiryText() const;
  bool isEmpty() const { return webhooks_.empty(); }
  const std::vector<ChatWebhook>& webhooks() const { return webhooks_; }
  const std::optional<QDateTime>& expiry() const { return expiry_; }

  // The picker's bounds: the first and last selectable day and the day it
  // starts on (now, now + 3650 days, now + 7 days), in local time.
  Q_INVOKABLE QDateTime firstDate() const;
  Q_INVOKABLE QDateTime lastDate() const;
  Q_INVOKABLE QDateTime initialDate() const;
  // The chosen expiry: a local day and time (seconds 0). A past moment today
  // is taken as chosen; the server decides.
  Q_INVOKABLE void chooseExpiry(const QDateTime& day, int hour, int minute);

  QCoro::Task<> reload();
  QCoro::Task<bool> createWebhook();
  QCoro::Task<bool> deleteWebhook(QString id);
  Q_INVOKABLE void refresh() { reload(); }
  Q_INVOKABLE void create() { createWebhook(); }
  Q_INVOKABLE void remove(const QString& id) { deleteWebhook(id); }
  Q_INVOKABLE QString helpText(const QString& id) const;
  Q_INVOKABLE void copyHelp(const QString& id);
  Q_INVOKABLE void openHelp(const QString& id) { showHelpDialog(id); }
  QCoro::Task<> showHelpDialog(QString id);
  // The dialog closed: the controller goes once its requests have ended.
  Q_INVOKABLE void dialogClosed();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();

 private:
  // A webhook whose URL no command may carry: says so.
  void refuseUrl(const QString& id);
  QDateTime now() const;
  void requestEnded();

  QString sessionId_;
  std::unique_ptr<SessionWebhooksClient> client_;
  WebhookViewDeps deps_;
  std::vector<ChatWebhook> webhooks_;
  std::optional<QDateTime> expiry_;
  bool loading_ = true;
  bool creating_ = false;
  bool permanent_ = true;
  bool closed_ = false;
  int pending_ = 0;
};

// "/settings/webhook-integrations": every webhook of the user's sessions.
class WebhookIntegrationsController : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,  // text
    TitleRole,                  // the session's title, or its id
    CreatedRole,                // formatted, "--" when unknown
    UrlRole,                    // text
  };

  WebhookIntegrationsController(std::unique_ptr<SessionWebhooksClient> client, WebhookViewDeps deps,
                                QObject* parent = nullptr);
  ~WebhookIntegrationsController() override;

  bool loading() const { return loading_; }
  const std::vector<WebhookIntegration>& rows() const { return rows_; }

  QCoro::Task<> reload();
  QCoro::Task<bool> deleteRow(QString id);
  Q_INVOKABLE void refresh() { reload(); }
  Q_INVOKABLE void remove(const QString& id) { deleteRow(id); }
  Q_INVOKABLE void copy(const QString& id);
  Q_INVOKABLE void openChat(const QString& id);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();

 private:
  const WebhookIntegration* find(const QString& id) const;

  std::unique_ptr<SessionWebhooksClient> client_;
  WebhookViewDeps deps_;
  std::vector<WebhookIntegration> rows_;
  bool loading_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
