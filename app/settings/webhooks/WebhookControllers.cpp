/*
 * Backs two webhook lists, one for a single session's dialog and one for all sessions, as Qt list
 * models over the REST client. A reload replaces all rows inside a model reset, and a successful
 * create or delete reloads instead of editing rows in place. Every request suspends a coroutine
 * that the controller may not outlive, so members are touched again only after a liveness check.
 * The dialog's controller also counts its running work and deletes itself once it is closed and
 * the count is back at zero; the other one relies on its alive flag alone.
 */
#include "settings/webhooks/WebhookControllers.h"

#include "core/Clock.h"
#include "core/i18n/Translations.h"

#include <QPointer>

namespace nolu {

ChatWebhooksDialogController::ChatWebhooksDialogController(QString sessionId,
                                                           std::unique_ptr<SessionWebhooksClient> client,
                                                           WebhookViewDeps deps, QObject* parent)
    : QAbstractListModel(parent),
      sessionId_(std::move(sessionId)),
      client_(std::move(client)),
      deps_(std::move(deps)) {}

ChatWebhooksDialogController::~ChatWebhooksDialogController() = default;

QDateTime ChatWebhooksDialogController::now() const { return QDateTime::fromMSecsSinceEpoch(deps_.clock->nowMs()); }

void ChatWebhooksDialogController::setPermanent(bool permanent) {
  // The chosen expiry stays while the switch is on, for when it goes off.
  if (permanent == permanent_) return;
  permanent_ = permanent;
  Q_EMIT stateChanged();
}

QString ChatWebhooksDialogController::expiryText() const {
  // An empty optional means no expiry was chosen yet, and the prompt to pick one takes its place.
  return expiry_ ? formatWebhookTime(expiry_, QString()) : i18n("chat_webhook_pick_expire");
}

// Days go to the picker as local noon: a date alone reached it as a moment
// that another zone's midnight can put on the day before.
static QDateTime localNoonOf(const QDate& day) { return QDateTime(day, QTime(12, 0), Qt::LocalTime); }
// Counted from the local calendar day: at 01:00 in UTC+8 the UTC date is still the day before,
// which would offer yesterday as the first choice.
QDateTime ChatWebhooksDialogController::firstDate() const { return localNoonOf(now().toLocalTime().date()); }
QDateTime ChatWebhooksDialogController::lastDate() const {
  return localNoonOf(now().toLocalTime().date().addDays(3650));
}
QDateTime ChatWebhooksDialogController::initialDate() const {
  return localNoonOf(now().toLocalTime().date().addDays(7));
}

// Only the day of `picked` counts; its time, noon for the picker's own dates, is replaced. Noon
// with hour 9 and minute 30 gives 09:30:00 local time on that day. An invalid day or an
// out-of-range time leaves the earlier expiry as it was.
void ChatWebhooksDialogController::chooseExpiry(const QDateTime& picked, int hour, int minute) {
  const QDate day = picked.toLocalTime().date();
  if (!day.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
  expiry_ = QDateTime(day, QTime(hour, minute, 0), Qt::LocalTime);
  Q_EMIT stateChanged();
}

// Pairs with each ++pending_. deleteLater defers the deletion to the event loop, so the coroutine
// calling this can still finish its current step. It also means the controller must live on the
// heap.
void ChatWebhooksDialogController::requestEnded() {
  if (--pending_ <= 0 && closed_) deleteLater();
}

// With work still running the deletion is left to the last requestEnded: at a count of 2, the
// second one to end deletes the controller.
void ChatWebhooksDialogController::dialogClosed() {
  closed_ = true;
  if (pending_ <= 0) deleteLater();
}

QCoro::Task<> ChatWebhooksDialogController::reload() {
  QPointer<ChatWebhooksDialogController> self(this);
  ++pending_;
  loading_ = true;
  Q_EMIT stateChanged();
  const auto toast = deps_.toast;
  const QString session = sessionId_;
  const QDateTime at = now();
  auto result = co_await client_->listOfSession(session, at);
  auto& list = result.first;
  const QString& message = result.second;
  // The owner can destroy the controller during the wait; from there on no member may be read, not
  // even the counter.
  if (!self) co_return;
  // After closing, the reply is not put into the model, but a failure is still told below and the
  // count still goes down.
  if (!closed_) {
    if (list) {
      beginResetModel();
      webhooks_ = std::move(*list);
      endResetModel();
    }
    loading_ = false;
    Q_EMIT stateChanged();
  }
  // Moving the vector out leaves the optional engaged, so this holds only for a failed load. The
  // rows of the last successful load stay in that case.
  if (!list) toast(message, true);
  requestEnded();
}

QCoro::Task<bool> ChatWebhooksDialogController::createWebhook() {
  // A second call during a running one sends nothing, so a double click creates one webhook.
  if (creating_) co_return false;
  QPointer<ChatWebhooksDialogController> self(this);
  ++pending_;
  creating_ = true;
  Q_EMIT stateChanged();
  const auto toast = deps_.toast;
  // The switch wins over a chosen expiry, which stays stored but is not sent.
  const std::optional<QDateTime> expiresAt = permanent_ ? std::nullopt : expiry_;
  const QString session = sessionId_;
  const WebhookOutcome outcome = co_await client_->create(session, expiresAt);
  if (!self) co_return outcome.ok;
  toast(outcome.ok ? i18n("chat_webhook_created") : outcome.message, !outcome.ok);
  // The count is still held here: the reload raises it from 1 to 2 and back to 1, so its own
  // requestEnded cannot delete the controller under this coroutine. `creating_` also stays set
  // until the new list has arrived.
  if (outcome.ok && !closed_) co_await reload();
  if (!self) co_return outcome.ok;
  if (!closed_) {
    creating_ = false;
    Q_EMIT stateChanged();
  }
  requestEnded();
  // Tells whether the server created the webhook; a failed reload afterwards does not change it.
  co_return outcome.ok;
}

QCoro::Task<bool> ChatWebhooksDialogController::deleteWebhook(QString id) {
  QPointer<ChatWebhooksDialogController> self(this);
  {
    ++pending_;
    const QString title = i18n("chat_webhook_delete_title");
    const QString message = i18n("chat_webhook_delete_confirm");
    const QString confirm = i18n("common_delete");
    // The open confirmation counts as running work, so closing the dialog meanwhile does not
    // delete the controller before the answer is in.
    const bool yes = co_await deps_.confirmDelete(title, message, confirm);
    if (!self) co_return false;
    requestEnded();
    // Closing the dialog cancels the deletion even after a yes. `closed_` can still be read, as
    // the deletion requestEnded may have scheduled has not run yet.
    if (!yes || closed_) co_return false;
  }
  ++pending_;
  const auto toast = deps_.toast;
  const QString fallback = i18n("chat_webhook_delete_failed");
  const WebhookOutcome outcome = co_await client_->remove(id, fallback);
  if (!self) co_return outcome.ok;
  toast(outcome.ok ? i18n("chat_webhook_deleted") : outcome.message, !outcome.ok);
  if (outcome.ok && !closed_) co_await reload();
  if (!self) co_return outcome.ok;
  requestEnded();
  co_return outcome.ok;
}

// Gives "" both for an unknown id and for a URL that webhookHelpText refuses; refuseUrl tells the
// two apart.
QString ChatWebhooksDialogController::helpText(const QString& id) const {
  for (const ChatWebhook& w : webhooks_)
    if (w.id == id) return webhookHelpText(w.url);
  return {};
}

void ChatWebhooksDialogController::copyHelp(const QString& id) {
  const QString text = helpText(id);
  if (text.isEmpty()) {
    refuseUrl(id);
    return;
  }
  deps_.copyText(text);
  deps_.toast(i18n("chat_webhook_help_copied"), false);
}

QCoro::Task<> ChatWebhooksDialogController::showHelpDialog(QString id) {
  const QString document = helpText(id);
  if (document.isEmpty()) {
    refuseUrl(id);
    co_return;
  }
  // Copied before the wait because nothing below checks that the controller still exists: the help
  // dialog may outlast it, and these copies and `document` live in the coroutine.
  const auto copyText = deps_.copyText;
  const auto toast = deps_.toast;
  const bool copy = co_await deps_.showHelp(document);
  if (!copy) co_return;
  copyText(document);
  toast(i18n("chat_webhook_help_copied"), false);
}

// Speaks up only when the row is there, so an id that a reload has removed is passed over
// silently.
void ChatWebhooksDialogController::refuseUrl(const QString& id) {
  for (const ChatWebhook& w : webhooks_) {
    if (w.id == id) deps_.toast(i18n("chat_webhook_url_refused"), true);
  }
}

int ChatWebhooksDialogController::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent gets zero rows.
  return parent.isValid() ? 0 : int(webhooks_.size());
}

QVariant ChatWebhooksDialogController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(webhooks_.size())) return {};
  const ChatWebhook& w = webhooks_[std::size_t(index.row())];
  switch (role) {
    case IdRole:
      return w.id;
    case UrlRole:
      return w.url;
    case CreatedRole:
      return formatWebhookTime(w.created_at, QStringLiteral("-"));
    case LastUsedRole:
      return formatWebhookTime(w.last_used_at, QString());
    case ExpiresRole:
      return formatWebhookTime(w.expires_at, QString());
    case ExpiredRole:
      return w.expired();
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatWebhooksDialogController::roleNames() const {
  return {{IdRole, "webhookId"},      {UrlRole, "url"},         {CreatedRole, "created"},
          {LastUsedRole, "lastUsed"}, {ExpiresRole, "expires"}, {ExpiredRole, "expired"}};
}

WebhookIntegrationsController::WebhookIntegrationsController(std::unique_ptr<SessionWebhooksClient> client,
                                                             WebhookViewDeps deps, QObject* parent)
    : QAbstractListModel(parent), client_(std::move(client)), deps_(std::move(deps)) {}

WebhookIntegrationsController::~WebhookIntegrationsController() = default;

// The pointer goes into `rows_` and is good only until the next reload replaces them; callers use
// it at once and do not keep it across a wait.
const WebhookIntegration* WebhookIntegrationsController::find(const QString& id) const {
  for (const WebhookIntegration& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

QCoro::Task<> WebhookIntegrationsController::reload() {
  auto alive = alive_.guard();
  loading_ = true;
  Q_EMIT stateChanged();
  const auto toast = deps_.toast;
  auto result = co_await client_->listAll();
  auto& list = result.first;
  const QString& message = result.second;
  // Told before the liveness check, through the copied callback, so a failed load is reported even
  // when the controller is gone.
  if (!list) toast(message, true);
  if (!alive) co_return;
  if (list) {
    beginResetModel();
    rows_ = std::move(*list);
    endResetModel();
  }
  loading_ = false;
  Q_EMIT stateChanged();
}

QCoro::Task<bool> WebhookIntegrationsController::deleteRow(QString id) {
  auto alive = alive_.guard();
  {
    const QString title = i18n("settings_webhook_delete_title");
    const QString message = i18n("settings_webhook_delete_message");
    const QString confirm = i18n("settings_webhook_delete");
    const bool yes = co_await deps_.confirmDelete(title, message, confirm);
    // The flag is tested first, since `client_` and `deps_` below belong to the controller.
    if (!alive || !yes) co_return false;
  }
  const auto toast = deps_.toast;
  const QString fallback = i18n("settings_webhook_delete_failed");
  const WebhookOutcome outcome = co_await client_->remove(id, fallback);
  toast(outcome.ok ? i18n("settings_webhook_deleted") : outcome.message, !outcome.ok);
  // The outcome above is told either way, but the list is reloaded only for a controller that
  // still exists.
  if (outcome.ok && alive) co_await reload();
  co_return outcome.ok;
}

void WebhookIntegrationsController::copy(const QString& id) {
  const WebhookIntegration* row = find(id);
  if (!row) return;
  const QString text = webhookHelpText(row->url);
  if (text.isEmpty()) {
    deps_.toast(i18n("chat_webhook_url_refused"), true);
    return;
  }
  deps_.copyText(text);
  deps_.toast(i18n("chat_webhook_help_copied"), false);
}

void WebhookIntegrationsController::openChat(const QString& id) {
  const WebhookIntegration* row = find(id);
  if (!row) return;
  // An untitled session goes by its id, as in TitleRole. Type 2 opens as "group" and every other
  // value, such as 1, as "private"; a row that came without a type holds 2.
  deps_.openChat(row->session_id, row->session_title.isEmpty() ? row->session_id : row->session_title,
                 row->session_type == 2 ? QStringLiteral("group") : QStringLiteral("private"));
}

int WebhookIntegrationsController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant WebhookIntegrationsController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
  const WebhookIntegration& r = rows_[std::size_t(index.row())];
  switch (role) {
    case IdRole:
      return r.id;
    case TitleRole:
      return r.session_title.isEmpty() ? r.session_id : r.session_title;
    case CreatedRole:
      return formatWebhookTime(r.created_at, QStringLiteral("--"));
    case UrlRole:
      return r.url;
    default:
      return {};
  }
}

QHash<int, QByteArray> WebhookIntegrationsController::roleNames() const {
  return {{IdRole, "webhookId"}, {TitleRole, "title"}, {CreatedRole, "created"}, {UrlRole, "url"}};
}

}  // namespace nolu
