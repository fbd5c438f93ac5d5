#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class SessionActionsClient;
class UserSessionFavoriteService;

// The chat menu's group entries and the report page.
struct ChatMenuGroupEntries {
  // The group's member count (below 1: not known).
  Callback<int()> memberCount;
  Callback<void()> openGroupMembers;
  Callback<void()> promptGroupNickname;
  Callback<void()> openRuntimeSettings;
  Callback<void()> openGroupQr;
  Callback<void()> openGroupReport;
  Callback<void(const QString& text)> copyText;
};

// What the chat menu works with: the REST clients, the open chat's state
// and the local steps (store, list, header) the composition wires in.
struct ChatMenuDeps {
  QString sessionId;
  std::shared_ptr<SessionActionsClient> actions;
  std::shared_ptr<UserSessionFavoriteService> favorites;  // none: no favourite entry
  Callback<QString()> sessionType;                        // "private" or "group"
  Callback<QString()> sessionTitle;
  Callback<int()> myRole;  // 3: owner
  Callback<bool(const QString& sessionId)> isMuted;
  // Stores the mute and updates the listed session.
  Callback<QCoro::Task<>(QString sessionId, bool muted)> applyMuted;
  // Stores and lists the new title.
  Callback<QCoro::Task<>(QString sessionId, QString title, QString type)> updateTitle;
  Callback<QCoro::Task<>()> forceSessionSync;
  // After the group is gone on the server: group state and history dropped.
  Callback<QCoro::Task<>()> afterDissolve;
  // After a conversion: the chat's detail again, so it shows as a group.
  Callback<QCoro::Task<>()> afterConvert;
  // Drops this device's history of the session.
  Callback<QCoro::Task<>()> clearHistory;
  Callback<void()> favoritesChanged;
  Callback<void(const QString& text, bool error)> toast;
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, bool danger)> confirm;
  Callback<void()> goBack;
  // Opens the session's webhook manager; none: no such entry.
  std::optional<Callback<void()>> manageWebhooks;
  ChatMenuGroupEntries group;
};

// Which entries the chat menu shows, by what the chat is and my role in it.
struct ChatMenuState {
  bool isGroup = false;
  bool hasSessionId = false;
  int myRole = 0;  // 1 member, 2 admin, 3 owner
  bool canForwardCard = false;
  bool hasFavorites = false;
  bool hasWebhooks = false;
};
// The entry ids in menu order: "members", "groupNickname",
// "runtimeSettings", "groupQr", "forwardCard", "convert", "rename",
// "favorite", "notifications", "report", "dissolve", "webhooks", "delete".
QStringList chatMenuEntryIds(const ChatMenuState& state);

// The session actions of the chat menu. Every change is applied here only
// after the server accepted it; a refusal leaves the old state and says so.
class ChatMenuActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the chat route's binding")
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY stateChanged)
  Q_PROPERTY(bool isOwner READ isOwner NOTIFY stateChanged)
  Q_PROPERTY(bool isMuted READ isMuted NOTIFY stateChanged)
  Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY stateChanged)
  Q_PROPERTY(bool hasFavorites READ hasFavorites CONSTANT)
  Q_PROPERTY(QString sessionTitle READ sessionTitle NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  // A conversation card needs the session's id and a title.
  Q_PROPERTY(bool canForwardCard READ canForwardCard NOTIFY stateChanged)
  Q_PROPERTY(bool hasWebhooks READ hasWebhooks CONSTANT)
  Q_PROPERTY(QStringList entries READ entries NOTIFY stateChanged)
  // The members entry: the count and "members", or "chat_group" before the
  // count is known.
  Q_PROPERTY(QString membersText READ membersText NOTIFY stateChanged)

 public:
  static constexpr int kMaxTitleLength = 255;

  explicit ChatMenuActions(ChatMenuDeps deps, QObject* parent = nullptr);

  bool isGroup() const;
  bool isOwner() const { return deps_.myRole() == 3; }
  bool isMuted() const { return deps_.isMuted(deps_.sessionId); }
  bool isFavorite() const { return favorite_; }
  bool hasFavorites() const { return deps_.favorites != nullptr; }
  QString sessionTitle() const { return deps_.sessionTitle(); }
  bool busy() const { return busy_ > 0; }
  bool canForwardCard() const { return !deps_.sessionId.trimmed().isEmpty() && !sessionTitle().trimmed().isEmpty(); }
  QStringList entries() const;
  QString membersText() const;
  // The last rename was kept on this device only (the server does not know
  // the session).
  bool renamedLocallyOnly() const { return renamedLocallyOnly_; }

  // The menu opens: reads the favourite mark once.
  QCoro::Task<> prepare();
  QCoro::Task<bool> setSessionMuted(bool muted);
  QCoro::Task<bool> renameCurrentSession(QString text);
  QCoro::Task<bool> dissolveGroup();
  QCoro::Task<bool> convertToGroup();
  QCoro::Task<bool> toggleFavorite();

  // Menu entries (with their toasts and confirmations).
  Q_INVOKABLE void open() { prepare(); }
  Q_INVOKABLE void chooseMuted(bool muted);
  Q_INVOKABLE void chooseRename(const QString& text);
  Q_INVOKABLE void chooseDissolve();
  Q_INVOKABLE void chooseConvert();
  Q_INVOKABLE void chooseDelete();
  Q_INVOKABLE void chooseFavorite() { toggleFavorite(); }
  bool hasWebhooks() const { return deps_.manageWebhooks.has_value(); }
  Q_INVOKABLE void chooseManageWebhooks() {
    if (deps_.manageWebhooks) (*deps_.manageWebhooks)();
  }
  Q_INVOKABLE void chooseMembers() { deps_.group.openGroupMembers(); }
  Q_INVOKABLE void chooseGroupNickname() { deps_.group.promptGroupNickname(); }
  Q_INVOKABLE void chooseRuntimeSettings() { deps_.group.openRuntimeSettings(); }
  Q_INVOKABLE void chooseGroupQr() { deps_.group.openGroupQr(); }
  Q_INVOKABLE void chooseReport() { deps_.group.openGroupReport(); }
  // The session id to the clipboard (a long press on the forward entry).
  Q_INVOKABLE void copySessionId();

 Q_SIGNALS:
  void stateChanged();
  // A rename the server refused: the name typed, to offer again.
  void renameRefused(const QString& text);

 private:
  QCoro::Task<> runMuted(bool muted);
  QCoro::Task<> runRename(QString text);
  QCoro::Task<> runDissolve();
  QCoro::Task<> runConvert();
  QCoro::Task<> runDelete();
  void toast(const char* key, bool error);
  void setBusy(bool busy);

  ChatMenuDeps deps_;
  bool favorite_ = false;
  bool renamedLocallyOnly_ = false;
  int busy_ = 0;
  AliveFlag alive_;
};

// Runs of white space collapsed to one blank, trimmed.
QString collapsedSessionTitle(const QString& text);

}  // namespace nolu
