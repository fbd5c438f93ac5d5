/*
 * Runs three sheets of a group chat: the member list, the invite picker and the runtime settings.
 * The first two rebuild their rows from the chat on group, friend and agent signals and hand them
 * to list models that keep rows in place when the same entries come back. User actions are
 * coroutines that await a request on the chat's group controller, check that the sheet's
 * controller still exists, and report by toast. Each controller holds the chat weakly and asks to
 * close when the chat is destroyed.
 */
#include "social/groups/GroupSheetControllers.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

QString sheetCountText(int count) {
  return QString::number(count) + QLatin1Char(' ') + i18nPlural("chat_members", count);
}

// Connects the group's state, the friend list and the agent list of a chat
// to a rebuild.
template <class Owner>
void followChatGroup(ChatCtrl* chat, Owner* owner, void (Owner::*rebuild)()) {
  // Without a chat nothing is connected and the sheet stays empty. The owner is the receiver
  // below, so Qt drops the connections when either end is destroyed.
  if (!chat) return;
  QObject::connect(chat, &ChatCtrl::groupChanged, owner, rebuild);
  QObject::connect(chat, &ChatCtrl::groupMembersChanged, owner, rebuild);
  ChatFriendDirectory* friends = &chat->services().friends.get();
  QObject::connect(friends, &ChatFriendDirectory::friendsChanged, owner, rebuild);
  QObject::connect(friends, &ChatFriendDirectory::directoryChanged, owner, rebuild);
  QObject::connect(&chat->services().agents.get(), &ChatAgentDirectory::ownAgentsChanged, owner, rebuild);
}

QString agentSubtitle(const AgentModel& a) {
  // The type decides before the provider name does: type 3 shows the agent API label even when
  // model_provider is filled. Other types show the trimmed provider name, or the remote label when
  // it is blank.
  if (a.provider_type == 3) return i18n("ai_provider_agent_api");
  if (a.provider_type == 2) return i18n("ai_provider_local");
  if (!a.model_provider.trimmed().isEmpty()) return a.model_provider.trimmed();
  return i18n("ai_provider_remote");
}

}  // namespace

// ---------------------------------------------------------------- rows

void GroupMemberListModel::setRows(std::vector<GroupMemberRow> rows) {
  // The same members in the same order change in place: the list keeps
  // its scroll position and the row that has the keyboard.
  bool same = rows.size() == rows_.size();
  // Id and type together identify a row, and the loop stops at the first difference. The same
  // members in another order therefore take the reset path.
  for (std::size_t i = 0; same && i < rows.size(); ++i)
    same = rows[i].id == rows_[i].id && rows[i].type == rows_[i].type;
  if (same) {
    rows_ = std::move(rows);
    // An empty list has no first or last index to report. The count is unchanged on this path, so
    // countChanged is not needed.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  Q_EMIT countChanged();
}

// The list is flat: a valid parent is itself a row and has no children.
int GroupMemberListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant GroupMemberListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const GroupMemberRow& r = rows_[std::size_t(index.row())];
  switch (role) {
    case MemberIdRole:
      return r.id;
    case MemberTypeRole:
      return r.type;
    case NameRole:
      return r.name;
    case SubtitleRole:
      return r.subtitle;
    case AvatarUrlRole:
      return r.avatarUrl;
    // Labels are translated on each read from the stored action ids. Only "leave" is marked
    // destructive here; "remove" and "transfer" are not, though they ask for confirmation when
    // run.
    case ActionsRole: {
      QVariantList out;
      for (const QString& id : r.actions) {
        out.append(QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("label"), i18n(groupMemberActionLabelKey(id))},
                               {QStringLiteral("destructive"), id == QLatin1String("leave")}});
      }
      return out;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> GroupMemberListModel::roleNames() const {
  return {{MemberIdRole, "memberId"}, {MemberTypeRole, "memberType"}, {NameRole, "name"},
          {SubtitleRole, "subtitle"}, {AvatarUrlRole, "avatarUrl"},   {ActionsRole, "actions"}};
}

// ---------------------------------------------------------------- members sheet

GroupMembersController::GroupMembersController(ChatCtrl* chat, GroupSheetDeps deps, Callback<void()> openInviteSheet,
                                               QObject* parent)
    : QObject(parent), chat_(chat), deps_(std::move(deps)), openInviteSheet_(std::move(openInviteSheet)) {
  followChatGroup(chat, this, &GroupMembersController::rebuild);
  // Qt clears QPointers before it emits destroyed, so chat_ is already null when this close
  // request goes out.
  if (chat) connect(chat, &QObject::destroyed, this, &GroupMembersController::closeRequested);
  // The signals report later changes only, so the first rows are built here.
  rebuild();
}

QString GroupMembersController::headerText() const {
  if (!chat_) return sheetCountText(0);
  const int count = chat_->groupMemberCount();
  // A reported count below 1 falls back to the loaded members: 0 reported with 5 loaded shows 5.
  return sheetCountText(count >= 1 ? count : int(chat_->groupMembers().size()));
}

bool GroupMembersController::allMembersMuted() const { return chat_ && chat_->allMembersMuted(); }
bool GroupMembersController::canInvite() const { return chat_ && chat_->group().canInviteMembers(); }

void GroupMembersController::setQuery(const QString& text) {
  // Compared after trimming, so typing a trailing space does not rebuild the list.
  const QString q = text.trimmed();
  if (q == query_) return;
  query_ = q;
  Q_EMIT queryChanged();
  rebuild();
}

void GroupMembersController::rebuild() {
  std::vector<GroupMemberRow> rows;
  if (chat_) {
    ChatNamesCtrl& names = chat_->names();
    // Read once before the loop, so the badges and actions of all rows follow one state of the
    // group.
    const ChatGroupRuleState state = chat_->groupRuleState();
    const QString q = query_.toLower();
    for (const Json& m : chat_->groupMembers()) {
      GroupMemberRow r;
      r.member = m;
      r.id = trimmedText(jsonField(m, "member_id"));
      const Json& type = jsonField(m, "member_type");
      // A null type counts as 1, a person.
      r.type = type.is_null() ? 1 : int(readJsonInt(type));
      r.name = names.memberDisplayName(m);
      r.username = names.memberUsername(m).trimmed();
      // Case is ignored and a part of the name or username is enough: "AN" finds "Jane". Rows that
      // fail are dropped before their avatar, subtitle and actions are worked out.
      if (!q.isEmpty() && !r.name.toLower().contains(q) && !r.username.toLower().contains(q)) continue;
      r.avatarUrl = chat_->memberAvatar(m);
      QStringList parts;
      // An agent shows the AI label. A person shows "@" and the username, or the display name when
      // the username is blank.
      parts << (r.type == 2 ? i18n("nav_ai") : QStringLiteral("@") + (r.username.isEmpty() ? r.name : r.username));
      if (groupCanEditAgentReceiveMode(state, m))
        parts << i18n("chat_agent_receive_label") + QStringLiteral(": ") + agentReceiveModeLabel(m);
      // The muted badge wins over the whitelist badge, and the latter appears only while the whole
      // group is muted.
      if (groupIsSpeakMuted(m))
        parts << i18n("chat_group_member_muted_badge");
      else if (state.allMembersMuted && groupCanSpeakWhenAllMuted(m))
        parts << i18n("chat_group_member_whitelisted_badge");
      r.subtitle = parts.join(QStringLiteral(" · "));
      r.actions = groupMemberActions(state, m);
      rows.push_back(std::move(r));
    }
  }
  model_.setRows(std::move(rows));
  // Also sent after a search, because setQuery() shares this path; it makes the header, the muted
  // badge and the add button read their values again.
  Q_EMIT groupChanged();
}

void GroupMembersController::runAction(const QString& memberId, int memberType, const QString& actionId) {
  for (const GroupMemberRow& r : model_.rows()) {
    // Both id and type must match, and only rows that pass the current search are in the model.
    // The loop ends right after the call, since the action may lead to a rebuild that replaces
    // these rows.
    if (r.id == memberId.trimmed() && r.type == memberType) {
      runMemberAction(r.member, r.name, actionId);
      return;
    }
  }
}

// The parameters are taken by value: the coroutine keeps its own member and name while it waits,
// even if a rebuild replaces the row they came from.
QCoro::Task<> GroupMembersController::runMemberAction(Json member, QString name, QString actionId) {
  if (!chat_) co_return;
  QPointer<ChatCtrl> chat = chat_;
  auto alive = alive_.guard();
  // Both lambdas use this, so after an await they may be called only once alive has been checked.
  auto toast = [this](const char* key, bool error) { deps_.toast(i18n(key), error); };
  auto confirmed = [this](QString message, QString label) -> QCoro::Task<bool> {
    co_return co_await deps_.confirm(i18n("common_confirm"), std::move(message), std::move(label), true);
  };
  if (actionId == QLatin1String("agent_receive_normal") || actionId == QLatin1String("agent_receive_mention_only")) {
    // The request takes a number: 1 for normal, 3 for mention only.
    const int mode = actionId == QLatin1String("agent_receive_normal") ? 1 : 3;
    const bool ok = co_await chat->group().setAgentReceiveMode(member, mode);
    if (!alive) co_return;
    co_return toast(ok ? "chat_agent_receive_saved" : "chat_agent_receive_save_failed", !ok);
  }
  if (actionId == QLatin1String("promote") || actionId == QLatin1String("demote")) {
    // Promoting sends role 2, demoting sends role 1.
    const bool ok = co_await chat->group().setMemberRole(member, actionId == QLatin1String("promote") ? 2 : 1);
    if (!alive) co_return;
    co_return toast(ok ? "chat_member_role_updated" : "chat_member_action_failed", !ok);
  }
  if (actionId == QLatin1String("mute") || actionId == QLatin1String("unmute") ||
      actionId == QLatin1String("allow_speaking") || actionId == QLatin1String("remove_allow_speaking")) {
    // Only the flag the action is about gets a value; the other stays empty. "unmute" gives muted
    // = false and no allowed, "allow_speaking" gives allowed = true and no muted.
    std::optional<bool> muted;
    std::optional<bool> allowed;
    if (actionId == QLatin1String("mute") || actionId == QLatin1String("unmute"))
      muted = actionId == QLatin1String("mute");
    else
      allowed = actionId == QLatin1String("allow_speaking");
    const bool ok = co_await chat->group().setMemberSpeaking(member, allowed, muted);
    if (!alive) co_return;
    co_return toast(ok ? "chat_group_member_speaking_updated" : "chat_member_action_failed", !ok);
  }
  if (actionId == QLatin1String("transfer")) {
    const bool yes = co_await confirmed(i18n("chat_transfer_owner_confirm").arg(name), i18n("common_confirm"));
    // While the question was open this controller or the chat may have gone, so both are checked
    // along with the answer before the request is sent.
    if (!alive || !yes || !chat) co_return;
    const bool ok = co_await chat->group().transferOwnerTo(member);
    if (!alive) co_return;
    co_return toast(ok ? "chat_owner_transferred" : "chat_member_action_failed", !ok);
  }
  if (actionId == QLatin1String("remove")) {
    const bool yes = co_await confirmed(i18n("chat_remove_member_confirm").arg(name), i18n("common_delete"));
    if (!alive || !yes || !chat) co_return;
    // The result is a count rather than a flag: 1 or more is success, 0 or a negative number is
    // failure.
    const int removed = co_await chat->group().removeMember(member);
    if (!alive) co_return;
    co_return toast(removed > 0 ? "chat_member_removed" : "chat_member_action_failed", removed <= 0);
  }
  if (actionId == QLatin1String("leave")) {
    const bool yes = co_await confirmed(i18n("chat_leave_group_confirm"), i18n("chat_leave_group"));
    if (!alive || !yes || !chat) co_return;
    const bool ok = co_await chat->group().leaveGroup();
    if (!alive) co_return;
    if (!ok) co_return toast("chat_leave_group_failed", true);
    // After the sheet has closed, a successful leave ends silently: going back now would act on
    // whatever page is open by then. A failure has already been reported above.
    if (!shown_) co_return;
    toast("chat_left_group", false);
    Q_EMIT closeRequested();
    deps_.leaveChatPage();
  }
}

void GroupMembersController::addMembers() {
  // The right is checked again at the click, since it may have changed after the button was drawn.
  if (!canInvite()) return;
  Q_EMIT closeRequested();
  openInviteSheet_();
}

// ---------------------------------------------------------------- invite sheet

void InviteCandidateModel::setRows(QList<InviteCandidate> rows, const QStringList& agents, const QStringList& friends) {
  // Stored before the rows are compared, because SelectedRole reads these lists as soon as
  // dataChanged goes out.
  agents_ = agents;
  friends_ = friends;
  bool same = rows.size() == rows_.size();
  // Ticks are not part of the comparison, so toggling one repaints the rows without resetting the
  // list.
  for (int i = 0; same && i < rows.size(); ++i) same = rows[i].id == rows_[i].id && rows[i].agent == rows_[i].agent;
  if (same) {
    rows_ = std::move(rows);
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(count() - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  Q_EMIT countChanged();
}

int InviteCandidateModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant InviteCandidateModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const InviteCandidate& c = rows_.at(index.row());
  switch (role) {
    case CandidateIdRole:
      return c.id;
    case IsAgentRole:
      return c.agent;
    case TitleRole:
      return c.title;
    case SubtitleRole:
      return c.subtitle;
    case AvatarUrlRole:
      return c.avatarUrl;
    case SelectedRole:
      // Looked up in the list of the candidate's own kind, so an agent and a friend with the same
      // id are ticked separately.
      return c.agent ? agents_.contains(c.id) : friends_.contains(c.id);
    case SectionRole:
      return c.agent ? i18n("ai_agents_title") : i18n("contacts_friends");
    default:
      return {};
  }
}

QHash<int, QByteArray> InviteCandidateModel::roleNames() const {
  return {{CandidateIdRole, "candidateId"}, {IsAgentRole, "isAgent"},     {TitleRole, "title"},
          {SubtitleRole, "subtitle"},       {AvatarUrlRole, "avatarUrl"}, {SelectedRole, "selected"},
          {SectionRole, "section"}};
}

InviteMembersController::InviteMembersController(ChatCtrl* chat, GroupSheetDeps deps, QObject* parent)
    : QObject(parent), chat_(chat), deps_(std::move(deps)) {
  // Connected before the loads below are started, so their results lead to a rebuild.
  followChatGroup(chat, this, &InviteMembersController::rebuild);
  if (chat) {
    connect(chat, &QObject::destroyed, this, &InviteMembersController::closeRequested);
    // Both lists come in later when they are still loading.
    chat->group().ensureFriendsLoaded();
    chat->group().reloadAgents();
  }
  rebuild();
}

void InviteMembersController::setQuery(const QString& text) {
  const QString q = text.trimmed();
  if (q == query_) return;
  // Only the filter changes here. Ticked candidates stay selected while the search hides them.
  query_ = q;
  Q_EMIT queryChanged();
  rebuild();
}

void InviteMembersController::rebuild() {
  QList<InviteCandidate> rows;
  if (chat_) {
    const QString q = query_.toLower();
    ChatGroupCtrl& group = chat_->group();
    // Agents are added before friends, which keeps each section in one block. Agents are searched
    // by name only, friends by nickname or username.
    for (const AgentModel& a : group.invitableAgents()) {
      if (!q.isEmpty() && !a.agent_name.toLower().contains(q)) continue;
      rows.append({a.id.trimmed(), true, a.agent_name, agentSubtitle(a), a.profile.avatar_url.trimmed()});
    }
    for (const ChatFriend& f : group.invitableFriends()) {
      const QString nickname = f.nickname.trimmed();
      if (!q.isEmpty() && !nickname.toLower().contains(q) && !f.username.toLower().contains(q)) continue;
      // A friend without a nickname is titled by username.
      rows.append({f.userId.trimmed(), false, nickname.isEmpty() ? f.username : nickname,
                   QStringLiteral("@") + f.username, f.avatarUrl.trimmed()});
    }
  }
  model_.setRows(std::move(rows), selectedAgents_, selectedFriends_);
}

void InviteMembersController::toggle(const QString& id, bool agent) {
  // Ticks are frozen while a request runs, so the selection shown stays the one being added.
  if (submitting_ || id.trimmed().isEmpty()) return;
  QStringList& list = agent ? selectedAgents_ : selectedFriends_;
  if (list.contains(id.trimmed()))
    list.removeAll(id.trimmed());
  else
    list.append(id.trimmed());
  // Hands the new selections to the model so the tick is redrawn; stateChanged then updates
  // canConfirm.
  rebuild();
  Q_EMIT stateChanged();
}

QCoro::Task<> InviteMembersController::confirmInviteMembers() {
  // Also stops a second confirm while the first request is still running.
  if (!chat_ || submitting_ || (selectedAgents_.isEmpty() && selectedFriends_.isEmpty())) co_return;
  auto alive = alive_.guard();
  QPointer<ChatCtrl> chat = chat_;
  submitting_ = true;
  Q_EMIT stateChanged();
  const int added = co_await chat->group().addMembersFromPicker(selectedAgents_, selectedFriends_);
  if (!alive || !shown_) co_return;
  submitting_ = false;
  Q_EMIT stateChanged();
  // A negative result means failure, and its reason is read from the chat if that still exists.
  // Zero or more is success and fills the number in the message. On failure the sheet stays open
  // with its ticks, ready for another try.
  if (added < 0) {
    const QString reason = chat ? chat->group().lastAddMembersError().trimmed() : QString();
    deps_.toast(reason.isEmpty() ? i18n("chat_add_members_failed") : reason, true);
    co_return;
  }
  deps_.toast(i18n("chat_add_members_success").arg(added), false);
  Q_EMIT closeRequested();
}

// ---------------------------------------------------------------- runtime settings

GroupRuntimeSettingsController::GroupRuntimeSettingsController(ChatCtrl* chat, GroupSheetDeps deps, QObject* parent)
    : QObject(parent), chat_(chat), deps_(std::move(deps)) {
  if (chat) {
    // Copied once. Later group changes refresh only the threshold and warning texts and do not
    // overwrite switches the user has already moved.
    allMuted_ = chat->allMembersMuted();
    allowInvite_ = chat->allowMemberInvite();
    connect(chat, &ChatCtrl::groupChanged, this, &GroupRuntimeSettingsController::groupChanged);
    connect(chat, &QObject::destroyed, this, &GroupRuntimeSettingsController::closeRequested);
  }
}

void GroupRuntimeSettingsController::setAllMuted(bool on) {
  // Refused while saving, because the save reads the switches again after its first await.
  if (saving_ || on == allMuted_) return;
  allMuted_ = on;
  Q_EMIT stateChanged();
}

void GroupRuntimeSettingsController::setAllowInvite(bool on) {
  if (saving_ || on == allowInvite_) return;
  allowInvite_ = on;
  Q_EMIT stateChanged();
}

QString GroupRuntimeSettingsController::thresholdText() const {
  const int threshold = chat_ ? chat_->memberInviteThreshold() : 0;
  return i18n("chat_group_member_invite_threshold_desc").arg(QString::number(threshold));
}

QString GroupRuntimeSettingsController::warningText() const {
  if (!chat_) return QString();
  const int threshold = chat_->memberInviteThreshold();
  // A threshold of 0 or less gives no warning. With 50, a group of 50 shows none and a group of 51
  // does.
  if (threshold <= 0 || chat_->groupMemberCount() <= threshold) return QString();
  return i18n("chat_member_invite_threshold_reached").arg(QString::number(threshold));
}

QCoro::Task<> GroupRuntimeSettingsController::saveGroupRuntimeSettings() {
  if (!chat_ || saving_) co_return;
  auto alive = alive_.guard();
  QPointer<ChatCtrl> chat = chat_;
  saving_ = true;
  Q_EMIT stateChanged();
  // Compared with the group as it is now: a refresh or another admin may
  // have changed it since the dialog opened.
  bool ok = true;
  // A switch is sent only when it differs from the group. If just the invite switch was moved,
  // this request is skipped.
  if (allMuted_ != chat->allMembersMuted()) ok = co_await chat->group().saveAllMembersMuted(allMuted_);
  // alive comes first, since allowInvite_ belongs to an object that may be gone after the await
  // above. A failed first save leaves ok false, so the invite setting is not sent.
  if (alive && chat && ok && allowInvite_ != chat->allowMemberInvite())
    ok = co_await chat->group().saveInviteSetting(allowInvite_);
  if (!alive || !shown_) co_return;
  saving_ = false;
  Q_EMIT stateChanged();
  // The dialog stays open with the switches as set, and another save compares them with the group
  // afresh. If nothing differed, ok is still true and the save counts as done.
  if (!ok) {
    deps_.toast(i18n("chat_group_runtime_settings_save_failed"), true);
    co_return;
  }
  deps_.toast(i18n("chat_group_runtime_settings_saved"), false);
  Q_EMIT closeRequested();
}

}  // namespace nolu
