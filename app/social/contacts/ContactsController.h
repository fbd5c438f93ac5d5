#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "social/contacts/FriendListModel.h"
#include "social/contacts/UserSearchModel.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace nolu {

class FriendService;
class SessionList;
class SessionService;

struct ContactsDeps {
  // The IM core's session list (the chats the tab opens are recorded there
  // before the next sync); none: nothing can be opened.
  Ref<SessionList> sessions;
  Ref<SessionService> sessionService;
  Callback<void(const ChatSessionArguments&)> openChat;
  // Opens (and makes when needed) the private chat with a peer; its session
  // id, empty when none could be opened.
  Callback<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> openPrivateChatWithPeer;
  Callback<QCoro::Task<>()> forceSessionSync;
  Callback<void(const QString& text, bool error)> toast;
  // A confirmation with a destructive confirm button; true when confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message)> confirmDestructive;
  Callback<void(const QString& route, const QVariantMap& arguments, const QVariantMap& query)> navigate;
  // The QR scan flow (scanner, then the link's page or its error).
  Callback<QCoro::Task<>()> scanUserQr;
  // The two dialogs, shown over the root navigator.
  Callback<void()> showAddFriendDialog;
  Callback<void()> showCreateGroupDialog;
};

// The contacts tab's controller, shared with the add-friend and new-group
// dialogs: the friend rows, the user search (one field of text for the tab
// and the dialog), friend requests sent from the results, and the actions
// on a friend (chat, profile, delete, block).
class ContactsController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QObject* friendsModel READ friendsModel CONSTANT)
  Q_PROPERTY(QObject* searchModel READ searchModel CONSTANT)
  Q_PROPERTY(bool searching READ searching NOTIFY searchStateChanged)
  Q_PROPERTY(bool searchActive READ searchActive NOTIFY searchStateChanged)
  Q_PROPERTY(bool searched READ searched NOTIFY searchStateChanged)
  Q_PROPERTY(bool reloading READ reloading NOTIFY reloadingChanged)
  Q_PROPERTY(bool creatingGroup READ creatingGroup NOTIFY creatingGroupChanged)
  Q_PROPERTY(int pendingRequestCount READ pendingRequestCount NOTIFY pendingRequestCountChanged)
  Q_PROPERTY(bool friendsLoaded READ friendsLoaded NOTIFY reloadingChanged)

 public:
  // Typing in the tab's field searches once the text has rested this long;
  // Enter and the search button search at once.
  static constexpr qint64 kSearchDebounceMs = 300;

  ContactsController(FriendService& friends, Clock& clock, ContactsDeps deps, QObject* parent = nullptr);

  void onReady() override;
  void onClose() override;

  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  FriendListModel* friendsModel() { return &friendsModel_; }
  UserSearchModel* searchModel() { return &searchModel_; }
  bool searching() const { return searching_; }
  bool searchActive() const { return searchActive_; }
  bool searched() const { return searched_; }
  bool reloading() const { return reloading_; }
  bool creatingGroup() const { return creatingGroup_; }
  bool friendsLoaded() const { return friendsLoaded_; }
  int pendingRequestCount() const;
  const QSet<QString>& requestedUsernames() const { return requestedUsernames_; }
  int searchGeneration() const { return searchGeneration_; }

  // ---- the search ----
  // The tab's field changed: a non-blank text searches after a rest, an
  // empty one leaves search mode.
  Q_INVOKABLE void tabSearchEdited(const QString& text);
  // Enter or the search button: searches the text now (a blank text does
  // nothing).
  Q_INVOKABLE void submitSearch(const QString& text);
  Q_INVOKABLE void resetAddFriendSearch();
  QCoro::Task<> search(QString keyword);

  // ---- friend requests from the results ----
  Q_INVOKABLE void sendRequestToRow(int row);
  QCoro::Task<bool> sendFriendRequest(UserSearchResult result);

  // ---- a friend's row ----
  Q_INVOKABLE void startNewSession(const QString& userId);
  Q_INVOKABLE void openProfile(const QString& userId);
  Q_INVOKABLE void confirmDeleteFriendOf(const QString& userId);
  Q_INVOKABLE void confirmBlockFriendOf(const QString& userId);
  QCoro::Task<bool> confirmDeleteFriend(Friend f);
  QCoro::Task<bool> confirmBlockFriend(Friend f);
  QCoro::Task<> startPrivateChat(Friend f);
  QCoro::Task<> openPrivateChat(Friend f);
  QCoro::Task<> openSessionWith(Friend f, QString sessionId, QString failureText);

  // ---- the tab's actions ----
  Q_INVOKABLE void openAddFriendDialog();
  Q_INVOKABLE void openCreateGroupDialog();
  Q_INVOKABLE void openFriendRequests();
  Q_INVOKABLE void scanUserQr();
  Q_INVOKABLE void reload() { reloadAll(); }
  QCoro::Task<> reloadAll();

  // ---- the new-group dialog ----
  Q_INVOKABLE void createGroupFromDialog(const QString& name);
  QCoro::Task<bool> createGroup(QString name);

 Q_SIGNALS:
  void searchTextChanged();
  void searchStateChanged();
  void reloadingChanged();
  void creatingGroupChanged();
  void pendingRequestCountChanged();
  // An open add-friend or new-group dialog closes.
  void closeDialogRequested();

 private:
  void setSearching(bool searching);
  void followFriends();
  std::optional<Friend> friendOf(const QString& userId) const;

  FriendService& friends_;
  ContactsDeps deps_;
  FriendListModel friendsModel_;
  UserSearchModel searchModel_;
  QString searchText_;
  QSet<QString> requestedUsernames_;
  bool searching_ = false;
  bool searchActive_ = false;
  bool searched_ = false;
  bool reloading_ = false;
  bool creatingGroup_ = false;
  bool friendsLoaded_ = false;
  int searchGeneration_ = 0;
  Timer* searchDebounce_ = nullptr;
};

}  // namespace nolu
