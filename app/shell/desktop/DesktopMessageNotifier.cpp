#include "shell/desktop/DesktopMessageNotifier.h"

#include "agent_chat/cards/AgentNotificationEvent.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/DesktopNotifications.h"

namespace nolu {

DesktopMessageNotifier::DesktopMessageNotifier(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), notifications_(&deps_.notifications) {
  connect(&deps_.changes, &LocalStoreChangeBus::changed, this, &DesktopMessageNotifier::onChange);
  connect(notifications_, &DesktopNotifications::actionInvoked, this, &DesktopMessageNotifier::onAction);
  connect(notifications_, &DesktopNotifications::closed, this, &DesktopMessageNotifier::onClosed);
}

void DesktopMessageNotifier::onChange(const LocalStoreChange& change) {
  const auto* inserted = std::get_if<LocalMessagesInserted>(&change);
  if (!inserted || !notifications_ || deps_.windowShown()) return;
  const QString me = deps_.currentUserId();
  const qint64 now = deps_.nowMs();
  const MessageModel* newest = nullptr;
  for (const MessageModel& m : inserted->messages) {
    // 4 is an agent's streamed output: its finished text arrives as a message of its own.
    if (m.sender_id == me || m.sender_id == u"me" || m.is_revoked || m.is_deleted || m.msg_type == 4) continue;
    if (m.msg_id.startsWith(u"temp_") || m.created_at < now - kFreshForMs) continue;
    if (!newest || m.created_at >= newest->created_at) newest = &m;
  }
  if (!newest || told_.contains(newest->msg_id)) return;
  // A message can be stored twice (its push, then a sync): it is told once.
  told_.insert(newest->msg_id);
  toldOrder_.push_back(newest->msg_id);
  if (toldOrder_.size() > kRememberedMessages) told_.remove(toldOrder_.takeFirst());
  if (!deps_.wanted(inserted->sid, agentNotificationEventOf(*newest))) return;
  notify(inserted->sid, *newest, deps_.findChat(inserted->sid));
}

QCoro::Task<> DesktopMessageNotifier::notify(QString sessionId, MessageModel message, std::optional<Chat> chat) {
  QPointer<DesktopMessageNotifier> self(this);
  if (!chat) {
    chat = co_await deps_.fetchChat(sessionId);
    if (!self) co_return;
  }
  // One per chat: the earlier one goes.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second.sessionId == sessionId) {
      notifications_->withdraw(it->first);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  QString body = deps_.preview(message).simplified();
  if (body.isEmpty()) body = i18n("desktop_notification_new_message");
  const QString named = chat ? chat->title.trimmed() : QString();
  const QString title = named.isEmpty() ? i18n("desktop_notification_new_message") : named;
  const PushTap tap{sessionId, message.msg_id, deps_.currentUserId()};
  // Named, not braced in the await: GCC 12 frees a braced temporary early.
  DesktopNotification shown{title, body, i18n("desktop_notification_open")};
  ++inFlight_;
  const PlatformResult<quint32> id = co_await notifications_->show(std::move(shown));
  if (!self) co_return;
  --inFlight_;
  if (!id) {
    diagnosticLog(QStringLiteral("⚠️ Desktop notification failed: ") + id.error().message);
    co_return;
  }
  shown_[id.value()] = tap;
  // Invoked before the desktop's answer to the show reached us.
  if (early_.erase(id.value()) > 0) onAction(id.value(), QString::fromLatin1(DesktopNotifications::kOpenAction));
  if (inFlight_ == 0) early_.clear();
}

void DesktopMessageNotifier::onAction(quint32 id, const QString& action) {
  if (action != QLatin1String(DesktopNotifications::kOpenAction)) return;
  const auto it = shown_.find(id);
  // Only our own notifications: another program's ids are not in the map
  // (one of ours may be, while its show is still being answered).
  if (it == shown_.end()) {
    if (inFlight_ > 0) early_.insert(id);
    return;
  }
  const PushTap tap = it->second;
  shown_.erase(it);
  deps_.tap(tap);
}

void DesktopMessageNotifier::onClosed(quint32 id) { shown_.erase(id); }

void DesktopMessageNotifier::withdrawAll() {
  if (notifications_)
    for (const auto& [id, tap] : shown_) notifications_->withdraw(id);
  shown_.clear();
}

}  // namespace nolu
