#pragma once

#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

namespace nolu {

class ChatCtrl;

// What the group sheets of a chat do outside themselves: toasts, the shared
// confirmation, leaving the chat page, and opening the invite sheet.
struct GroupSheetDeps {
  Callback<void(const QString& text, bool error)> toast;
  // true only when confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, bool destructive)> confirm;
  // Goes back once when the navigator can (leaves the chat page).
  Callback<void()> leaveChatPage;
};

// One row of a member list: who, how the sheet names them, and the actions
// offered on them.
struct GroupMemberRow {
  Json member;
  QString id;
  int type = 1;
  QString name;
  QString username;
  QString subtitle;
  QString avatarUrl;
  QStringList actions;
};

class GroupMemberListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    MemberIdRole = Qt::UserRole + 1,
    MemberTypeRole,  // 1 a person, 2 an agent
    NameRole,
    SubtitleRole,
    AvatarUrlRole,
    // [{id, label, destructive}] in menu order; empty: no menu.
    ActionsRole,
  };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;
  void setRows(std::vector<GroupMemberRow> rows);
  const std::vector<GroupMemberRow>& rows() const { return rows_; }
  int count() const { return int(rows_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<GroupMemberRow> rows_;
};

// The members sheet of an open group: the member count, the all-muted
// badge, the add button when I may invite, a search over names and
// usernames, and per member the actions the group rules allow. It follows
// the chat's group state while open: an action's refresh rebuilds the rows.
class GroupMembersController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Opened from the chat menu")
  Q_PROPERTY(QString headerText READ headerText NOTIFY groupChanged)
  Q_PROPERTY(bool allMembersMuted READ allMembersMuted NOTIFY groupChanged)
  Q_PROPERTY(bool canInvite READ canInvite NOTIFY groupChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QObject* members READ members CONSTANT)

 public:
  // `openInviteSheet` shows the invite sheet this sheet hands over to.
  GroupMembersController(ChatCtrl* chat, GroupSheetDeps deps, Callback<void()> openInviteSheet,
                         QObject* parent = nullptr);

  QString headerText() const;
  bool allMembersMuted() const;
  bool canInvite() const;
  QString query() const { return query_; }
  void setQuery(const QString& text);
  GroupMemberListModel* members() { return &model_; }

  // The row's action: confirmation where it is destructive, the request,
  // its toast. Unknown ids and rows do nothing.
  Q_INVOKABLE void runAction(const QString& memberId, int memberType, const QString& actionId);
  QCoro::Task<> runMemberAction(Json member, QString name, QString actionId);
  // Closes this sheet and opens the invite sheet (when I may invite).
  Q_INVOKABLE void addMembers();
  // The sheet went away: late answers show no toast of leaving.
  void sheetClosed() { shown_ = false; }

 Q_SIGNALS:
  void groupChanged();
  void queryChanged();
  void closeRequested();

 private:
  void rebuild();

  QPointer<ChatCtrl> chat_;
  GroupSheetDeps deps_;
  Callback<void()> openInviteSheet_;
  QString query_;
  GroupMemberListModel model_;
  bool shown_ = true;
  AliveFlag alive_;
};

// One candidate of the invite sheet.
struct InviteCandidate {
  QString id;
  bool agent = false;
  QString title;
  QString subtitle;
  QString avatarUrl;
};

class InviteCandidateModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    CandidateIdRole = Qt::UserRole + 1,
    IsAgentRole,
    TitleRole,
    SubtitleRole,
    AvatarUrlRole,
    SelectedRole,
    SectionRole,  // the translated section title ("ai_agents_title", "contacts_friends")
  };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;
  void setRows(QList<InviteCandidate> rows, const QStringList& agents, const QStringList& friends);
  int count() const { return int(rows_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<InviteCandidate> rows_;
  QStringList agents_, friends_;
};

// The invite sheet: my agents and friends not yet in the group, ticked
// into two ordered selections that survive the search, and one add request
// for all of them.
class InviteMembersController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Opened from the members sheet")
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
  Q_PROPERTY(QObject* candidates READ candidates CONSTANT)

 public:
  InviteMembersController(ChatCtrl* chat, GroupSheetDeps deps, QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& text);
  bool submitting() const { return submitting_; }
  bool canConfirm() const { return !submitting_ && !(selectedAgents_.isEmpty() && selectedFriends_.isEmpty()); }
  InviteCandidateModel* candidates() { return &model_; }
  const QStringList& selectedFriends() const { return selectedFriends_; }
  const QStringList& selectedAgents() const { return selectedAgents_; }

  Q_INVOKABLE void toggle(const QString& id, bool agent);
  Q_INVOKABLE void confirm() { confirmInviteMembers(); }
  QCoro::Task<> confirmInviteMembers();
  void sheetClosed() { shown_ = false; }

 Q_SIGNALS:
  void queryChanged();
  void stateChanged();
  void closeRequested();

 private:
  void rebuild();

  QPointer<ChatCtrl> chat_;
  GroupSheetDeps deps_;
  QString query_;
  QStringList selectedFriends_, selectedAgents_;
  bool submitting_ = false;
  bool shown_ = true;
  InviteCandidateModel model_;
  AliveFlag alive_;
};

// The runtime settings dialog: local copies of the two group-wide switches,
// saved as the changes they are (all-muted first; the invite setting only
// after it succeeded).
class GroupRuntimeSettingsController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Opened from the chat menu")
  Q_PROPERTY(bool allMuted READ allMuted WRITE setAllMuted NOTIFY stateChanged)
  Q_PROPERTY(bool allowInvite READ allowInvite WRITE setAllowInvite NOTIFY stateChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
  Q_PROPERTY(QString thresholdText READ thresholdText NOTIFY groupChanged)
  Q_PROPERTY(QString warningText READ warningText NOTIFY groupChanged)

 public:
  GroupRuntimeSettingsController(ChatCtrl* chat, GroupSheetDeps deps, QObject* parent = nullptr);

  bool allMuted() const { return allMuted_; }
  void setAllMuted(bool on);
  bool allowInvite() const { return allowInvite_; }
  void setAllowInvite(bool on);
  bool saving() const { return saving_; }
  QString thresholdText() const;
  QString warningText() const;

  Q_INVOKABLE void save() { saveGroupRuntimeSettings(); }
  QCoro::Task<> saveGroupRuntimeSettings();
  void sheetClosed() { shown_ = false; }

 Q_SIGNALS:
  void stateChanged();
  void groupChanged();
  void closeRequested();

 private:
  QPointer<ChatCtrl> chat_;
  GroupSheetDeps deps_;
  bool allMuted_ = false;
  bool allowInvite_ = false;
  bool saving_ = false;
  bool shown_ = true;
  AliveFlag alive_;
};

}  // namespace nolu
