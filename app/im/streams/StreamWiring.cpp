#include "im/ImService.h"
#include "im/inbound/InboundMessages.h"
#include "im/readstate/ReadStates.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/StreamPorts.h"
#include "im/sync/InboxCursors.h"
#include "im/window/MessageWindow.h"

#include <QSet>

namespace nolu {
namespace {

// The open chat of the running app: the message window feature when it is
// attached (it keeps the placeholders of replies still streaming), else
// placeholders kept here. The feature is looked up on every call, so the
// port works whatever the attach order.
class ImWindowPort final : public StreamWindowPort {
 public:
  explicit ImWindowPort(ImService& im) : im_(im) {}

  QString currentSessionId() const override {
    const MessageWindow* w = window();
    return w ? w->currentSessionId() : QString();
  }
  std::optional<MessageModel> windowMessage(const QString& msgId) const override {
    const MessageWindow* w = window();
    return w ? w->windowMessage(msgId) : std::nullopt;
  }
  std::optional<MessageModel> placeholder(const QString& msgId) const override {
    const MessageWindow* w = window();
    if (!w) return fallback_.placeholder(msgId);
    auto it = w->streamPlaceholders().constFind(msgId);
    if (it == w->streamPlaceholders().cend()) return std::nullopt;
    return *it;
  }
  std::vector<MessageModel> streamMessagesOf(const QString& sessionId) const override {
    const MessageWindow* w = window();
    if (!w) return fallback_.streamMessagesOf(sessionId);
    std::vector<MessageModel> out;
    QSet<QString> seen;
    for (const MessageModel& m : w->messageWindow()) {
      if (m.msg_type == 4 && m.session_id.trimmed() == sessionId) {
        seen.insert(m.msg_id);
        out.push_back(m);
      }
    }
    for (const MessageModel& m : w->streamPlaceholders()) {
      if (m.session_id.trimmed() == sessionId && !seen.contains(m.msg_id)) out.push_back(m);
    }
    return out;
  }
  void applyMessageToWindow(const MessageModel& message) override {
    if (MessageWindow* w = window()) {
      w->applyMessageToWindow(message);
    } else {
      fallback_.applyMessageToWindow(message);
    }
  }
  void indexWindowMessage(const MessageModel& message) override {
    if (MessageWindow* w = window()) {
      w->indexWindowMessage(message);
    } else {
      fallback_.indexWindowMessage(message);
    }
  }
  void removePlaceholder(const QString& msgId) override {
    if (MessageWindow* w = window()) {
      w->removeStreamPlaceholder(msgId);
    } else {
      fallback_.removePlaceholder(msgId);
    }
  }
  void removeFromWindow(const QString& msgId) override {
    if (MessageWindow* w = window()) w->removeMessageFromWindow(msgId);
  }
  bool setWindowDeliveryStatus(const QString& msgId, const QString& status) override {
    MessageWindow* w = window();
    return w && w->setWindowDeliveryStatus(msgId, status);
  }
  void resortMessageWindow() override {
    if (MessageWindow* w = window()) w->resortMessageWindow();
  }
  void resetForSignOut() override { fallback_.resetForSignOut(); }

 private:
  MessageWindow* window() const { return im_.feature<MessageWindow>(); }

  ImService& im_;
  PlaceholderOnlyWindow fallback_;
};

}  // namespace

StreamNeighbours streamNeighboursOf(ImService& im) {
  ImService* s = &im;
  StreamNeighbours n;
  n.isOwnUserId = [s](const QString& userId) {
    const QString own = s->auth().currentUserId ? s->auth().currentUserId().trimmed() : QString();
    const QString id = userId.trimmed();
    return !own.isEmpty() && id == own;
  };
  n.recordSenderSeen = [s](const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs) {
    if (auto* inbound = s->feature<InboundMessages>()) inbound->recordSenderSeen(sessionId, senderId, kind, timeMs);
  };
  n.touchSessionForMessage = [s](MessageModel message, bool countUnread) -> QCoro::Task<> {
    if (auto* list = s->feature<SessionList>()) co_await list->touchSessionForMessage(std::move(message), countUnread);
  };
  n.onNewMessageForSession = [s](const QString& sessionId, const QString& senderId, const QString& msgId) {
    if (auto* reads = s->feature<ReadStates>()) reads->onNewMessageForSession(sessionId, senderId, msgId);
  };
  n.cachedSessionType = [s](const QString& sessionId) {
    auto* list = s->feature<SessionList>();
    return list ? list->cachedType(sessionId) : QString();
  };
  n.bumpSessionActivityTime = [s](const QString& sessionId, qint64 timeMs) {
    auto* list = s->feature<SessionList>();
    if (!list) return;
    const auto entry = list->findSession(sessionId.trimmed());
    if (!entry || entry->updated_at >= timeMs || entry->last_message_time >= timeMs) return;
    list->replaceSession(entry->copyWith({.updated_at = timeMs, .last_message_time = timeMs}));
    list->sortSessions();
  };
  n.requestPullSync = [s] {
    auto* cursors = s->feature<InboxCursors>();
    if (!cursors) return;
    const qint64 cursor = cursors->inboxSeqCursor();
    cursors->requestPullSync(cursor >= 1 ? std::optional<qint64>(cursor) : std::nullopt);
  };
  // Composing activity and the approval banner have no owner yet: skipped.
  return n;
}

std::unique_ptr<StreamWindowPort> makeWindowPort(ImService& im) { return std::make_unique<ImWindowPort>(im); }

}  // namespace nolu
