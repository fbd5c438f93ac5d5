#pragma once

#include "core/desktop/PushTapHandler.h"
#include "core/wiring/Callback.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalStoreChangeBus.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace nolu {

class DesktopNotifications;

// Tells of new messages on the desktop while the window is hidden or
// minimised: one notification per chat (a newer message replaces the one
// shown), never for one's own messages, muted chats, revoked messages or
// what a sync brings of the past; nor for what the user turned off (a chat's
// notifications, an agent event kind: the notification gate decides).
// Invoking a notification's action is a tap on it: the chat opens with that
// message in view.
class DesktopMessageNotifier : public QObject {
  Q_OBJECT
 public:
  // Older messages come from a sync, not as news.
  static constexpr qint64 kFreshForMs = 5 * 60 * 1000;
  static constexpr qsizetype kRememberedMessages = 256;

  struct Chat {
    QString title;
  };
  struct Deps {
    LocalStoreChangeBus& changes;
    DesktopNotifications& notifications;
    // Whether the user wants to hear of a message of this chat, about this
    // agent event kind (empty: no agent event).
    Callback<bool(const QString& sessionId, const QString& eventKey)> wanted;
    Callback<bool()> windowShown;
    Callback<QString()> currentUserId;
    Callback<std::optional<Chat>(const QString& sessionId)> findChat;
    // A chat not stored yet (its first message came before the session's
    // sync): asked of the server.
    Callback<QCoro::Task<std::optional<Chat>>(QString sessionId)> fetchChat;
    // The message as one line of plain text (empty: a kind without text).
    Callback<QString(const MessageModel& message)> preview;
    Callback<qint64()> nowMs;
    Callback<void(const PushTap& tap)> tap;
  };

  explicit DesktopMessageNotifier(Deps deps, QObject* parent = nullptr);

  // Takes back what is shown (the window came back: the list shows it all).
  void withdrawAll();
  int shownCount() const { return int(shown_.size()); }

 private:
  void onChange(const LocalStoreChange& change);
  QCoro::Task<> notify(QString sessionId, MessageModel message, std::optional<Chat> chat);
  void onAction(quint32 id, const QString& action);
  void onClosed(quint32 id);

  Deps deps_;
  QPointer<DesktopNotifications> notifications_;
  std::map<quint32, PushTap> shown_;  // by the desktop's id
  int inFlight_ = 0;                  // shows not answered yet
  std::set<quint32> early_;           // actions on ids not answered yet
  QSet<QString> told_;                // messages already told of (the newest few)
  QStringList toldOrder_;
};

}  // namespace nolu
