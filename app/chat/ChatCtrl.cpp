#include "chat/ChatCtrl.h"
#include "chat/view/ChatAttachmentMenuRules.h"

#include <algorithm>

#include "media/MessageMediaPolicy.h"

#include "chat/actions/ChatActionsCtrl.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/ChatCardStates.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentWorkingState.h"
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/body/ChatRenderPrewarm.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/theme/AppTheme.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SessionActivities.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "sessions/rest/SessionService.h"

#include <QRegularExpression>

namespace nolu {
namespace {

const std::vector<MessageModel>& chatCtrlEmptyWindow() {
  static const std::vector<MessageModel> empty;
  return empty;
}

// "@<digits>" tokens whose neighbours are not ASCII word characters.
QStringList chatCtrlMentionIds(const QString& text) {
  QStringList out;
  if (!text.contains(QLatin1Char('@'))) return out;
  static const QRegularExpression mention(QStringLiteral("(?<![A-Za-z0-9_])@([0-9]+)(?![A-Za-z0-9_])"));
  auto it = mention.globalMatch(text);
  while (it.hasNext()) {
    const QString id = it.next().captured(1).trimmed();
    if (!id.isEmpty() && !out.contains(id)) out.append(id);
  }
  return out;
}

}  // namespace

QString chatSessionTypeGroupOrPrivate(const QString& type) {
  return type.trimmed().toLower() == QLatin1String("group") ? QStringLiteral("group") : QStringLiteral("private");
}

ChatCtrl::ChatCtrl(ChatServices services, RouteArguments route, QObject* parent)
    : PageController(*services.clock, parent), services_(std::move(services)), route_(std::move(route)) {
  markdownViews_ = std::make_unique<MarkdownViewServices>(MarkdownViewServices::Deps{
      *services_.clock, *services_.frames, services_.rendering->pipeline, services_.diagrams.get(),
      &services_.clipboard.get(), [links = services_.links](const QUrl& url) { links->openExternalLink(url); },
      [this](const QUrl& url) { return isAllowedMessageMediaUrl(url, QUrl(apiBaseUrl())); },
      [](const QString& href) {
        // A card link whose payload its kind refuses is plain text.
        const auto card = parseCardLinkMessage(href);
        return card ? cardNameOfType(card->type) : QString();
      }});
  connect(&services_.background.get(), &ChatBackgroundService::styleChanged, this, &ChatCtrl::backgroundChanged);
  // A chat left at the default background follows the theme.
  connect(&AppThemeState::instance(), &AppThemeState::changed, this, &ChatCtrl::backgroundChanged);
  connect(&services_.fontSize.get(), &ChatFontSizeService::textScaleChanged, this, &ChatCtrl::textScaleChanged);
  // Connected before any view of this chat can follow the window, so each
  // change is counted before anyone reads the view model for it.
  {
    using M = QAbstractItemModel;
    MessageWindowModel* model = window().model();
    const auto counted = [this] { ++windowChanges_; };
    connect(model, &M::rowsInserted, this, counted);
    connect(model, &M::rowsRemoved, this, counted);
    connect(model, &M::rowsMoved, this, counted);
    connect(model, &M::dataChanged, this, counted);
    connect(model, &M::modelReset, this, counted);
    connect(model, &M::layoutChanged, this, counted);
  }
}

double ChatCtrl::textScale() const { return services_.fontSize->textScale(); }

QColor ChatCtrl::backgroundColor() const {
  return ChatBackgroundStyle::shownColor(services_.background->style().color);
}

QString ChatCtrl::backgroundImageUrl() const { return services_.background->style().imageUrl.trimmed(); }

const AppTheme& ChatCtrl::backgroundTextTheme() const {
  // A picture is not read: its texts keep the shown theme's ink.
  if (!backgroundImageUrl().isEmpty()) return currentAppTheme();
  return themeForTextOver(backgroundColor(), currentAppTheme());
}

ChatCtrl::~ChatCtrl() {
  // The pending prewarm's timer runs on this chat's clock.
  services_.prewarm->clearIfOwner(sessionId_);
}

ChatLifecycleCtrl& ChatCtrl::lifecycle() {
  if (lifecycle_) return *lifecycle_;
  ChatLifecycleDeps d{.clock = clock(),
                      .frames = frames(),
                      .window = window(),
                      .im = im(),
                      .sessions = sessionList(),
                      .page = *this,
                      .enterDelayMs = kEnterDelayMs};
  lifecycle_ = std::make_unique<ChatLifecycleCtrl>(std::move(d));
  connect(lifecycle_.get(), &ChatLifecycleCtrl::loadingOlderChanged, this, &ChatCtrl::setLoadingOlder);
  connect(lifecycle_.get(), &ChatLifecycleCtrl::windowPaged, this, &ChatCtrl::mirrorHasMoreOlder);
  connect(lifecycle_.get(), &ChatLifecycleCtrl::sessionTypeResolved, this, &ChatCtrl::setSessionType);
  connect(lifecycle_.get(), &ChatLifecycleCtrl::sessionEntered, this, [this](bool known) {
    const auto record = sessionRecord();
    const bool visitor = record && record->is_visitor;
    if (isGroup() || !known || visitor) {
      group().refreshSessionDetail(!isGroup());
    } else {
      applyVisitorInfo(std::nullopt);
      resetGroupMemberState();
    }
    if (!isGroup() && known) {
      refreshPeerName(true);
      refreshPeerAvatar(true);
    }
    reloadAgents();
    requestUnknownProfiles();
  });
  return *lifecycle_;
}
ChatNamesCtrl& ChatCtrl::names() {
  if (names_) return *names_;
  ChatNamesDeps d{.sessions = sessionList(), .friends = services_.friends, .agents = services_.agents, .page = *this};
  names_ = std::make_unique<ChatNamesCtrl>(std::move(d));
  return *names_;
}
ChatGroupCtrl& ChatCtrl::group() {
  if (group_) return *group_;
  ChatGroupDeps d{.sessions = sessionList(),
                  .events = messaging().events,
                  .sessionService = services_.sessions,
                  .page = *this,
                  .navigation = services_.navigation,
                  .showToast = services_.showToast,
                  .lostGroupHandled = [this] { return lostGroupHandled_; },
                  .ruleState = [this] { return groupRuleState(); },
                  .friends = services_.friends,
                  .agents = services_.agents,
                  .markGroupLeft =
                      [this] {
                        lostGroupHandled_ = true;
                        resetGroupMemberState();
                      }};
  group_ = std::make_unique<ChatGroupCtrl>(std::move(d));
  connect(group_.get(), &ChatGroupCtrl::visitorDetailRead, this, &ChatCtrl::applyVisitorInfo);
  connect(group_.get(), &ChatGroupCtrl::turnedPrivate, this, [this] {
    setSessionType(QStringLiteral("private"));
    resetGroupMemberState();
    refreshPeerName(true);
    refreshPeerAvatar(true);
  });
  connect(group_.get(), &ChatGroupCtrl::groupDetailRead, this, [this](const ChatGroupDetail& g) {
    setSessionType(QStringLiteral("group"));
    setPeerFields(QString(), QString(), QString());
    setGroupDetail(g.memberCount, g.allMembersMuted, g.allowMemberInvite, g.memberInviteThreshold);
    if (!g.members) {
      setGroupMembers({});
      refreshMemberState(false, QStringList{});
      memberNames_.clear();
      return;
    }
    for (const Json& m : *g.members) {
      if (readJsonInt(jsonField(m, "member_type")) == 1) requestProfile(jsonTextOrEmpty(jsonField(m, "member_id")));
    }
    setGroupMembers(*g.members);
    refreshMemberState();
  });
  connect(group_.get(), &ChatGroupCtrl::lostGroup, this, [this] {
    lostGroupHandled_ = true;
    resetGroupMemberState();
  });
  return *group_;
}
ChatGroupRuleState ChatCtrl::groupRuleState() const {
  ChatGroupRuleState s;
  s.isGroup = isGroup();
  s.sessionId = sessionId_.trimmed();
  s.ownId = ownId().trimmed();
  s.memberCount = groupMemberCount_;
  s.allMembersMuted = allMembersMuted_;
  s.allowMemberInvite = allowMemberInvite_;
  s.memberInviteThreshold = memberInviteThreshold_;
  s.members = &groupMembers_;
  s.ownAgents = services_.agents->ownAgents();
  s.friends = services_.friends->friends();
  return s;
}
ChatDelegateCtrl& ChatCtrl::delegate() {
  if (delegate_) return *delegate_;
  const Messaging& m = messaging();
  ChatDelegateDeps d{
      .clock = clock(),
      .outputs = m.outputs,
      .streams = m.streams,
      .activity = m.activity,
      .names = names(),
      .friends = services_.friends,
      .replies = m.replies,
      .page = *this,
      .state = [this] {
        return ChatDelegateState{maxConsecutiveReplies_, maxConsecutiveRepliesDirty_, delegatePanelOpen_};
      }};
  delegate_ = std::make_unique<ChatDelegateCtrl>(std::move(d));
  connect(delegate_.get(), &ChatDelegateCtrl::stateSynced, this,
          [this](ChatDelegateState s) { setDelegateState(s.limit, s.dirty, s.panelOpen); });
  return *delegate_;
}
ChatThreadsCtrl& ChatCtrl::threads() {
  if (!threads_)
    threads_ =
        std::make_unique<ChatThreadsCtrl>(sessionList(), services_.friends, services_.agents, services_.translations);
  return *threads_;
}

ChatAttachmentCtrl& ChatCtrl::attachments() {
  if (attachments_) return *attachments_;
  const ChatServices& s = services_;
  ChatAttachmentDeps d{.sessionId = sessionId_,
                       .clock = clock(),
                       .sendRoad = messaging().sendRoad,
                       .oss = s.oss,
                       .clipboard = s.clipboard,
                       .fileDialogs = s.fileDialogs,
                       .mediaCapture = s.mediaCapture,
                       .prefs = s.prefs,
                       .attachmentFolder = s.attachmentFolder,
                       .draftKey = [this] { return chatAttachDraftKey(services_.account->self().id, sessionId_); },
                       .showToast = s.showToast,
                       .uploading = [this] { return composer().uploading(); },
                       .sendBlockReason = [this] { return composer().sendBlockReason(); }};
  attachments_ = new ChatAttachmentCtrl(std::move(d), this);
  connect(attachments_, &ChatAttachmentCtrl::attachAccepted, this, [this] { composer().closeAttachmentPanel(); });
  connect(attachments_, &ChatAttachmentCtrl::uploadingChanged, this, [this](bool on) { composer().setUploading(on); });
  connect(attachments_, &ChatAttachmentCtrl::sentWithText, this,
          [this](const QString& text) { composer().finishAttachmentSend(text); });
  return *attachments_;
}
bool ChatCtrl::submitComposer() { return composer().submit(); }
std::optional<Json> ChatCtrl::withAuditExtra(const QString& sessionId, const std::optional<Json>& extra) {
  return actions().withAuditExtra(sessionId, extra);
}

FrameScheduler& ChatCtrl::frames() const { return *services_.frames; }
ChatSelfProfile ChatCtrl::self() const { return services_.account->self(); }

const std::vector<MessageModel>& ChatCtrl::windowMessages() const {
  const MessageWindow& w = window();
  // The window is the open session's; another session's rows are not ours.
  if (!w.isCurrentSession(sessionId_)) return chatCtrlEmptyWindow();
  return w.messageWindow();
}

std::optional<SessionModel> ChatCtrl::sessionRecord() const { return sessionList().findSession(sessionId_); }

QString ChatCtrl::setSessionType(const QString& type) {
  const QString normalised = chatSessionTypeGroupOrPrivate(type);
  if (normalised != sessionType_) {
    sessionType_ = normalised;
    Q_EMIT sessionTypeChanged();
    Q_EMIT titleChanged();
  }
  return sessionType_;
}

// ---------------------------------------------------------------- life

void ChatCtrl::onInit() {
  initFromRoute();
  composer().restoreDraftsFromMemory();
}

void ChatCtrl::initFromRoute() {
  const QVariantMap args =
      route_.arguments.typeId() == QMetaType::QVariantMap ? route_.arguments.toMap() : QVariantMap();
  QVariantMap params;
  for (auto it = route_.query.cbegin(); it != route_.query.cend(); ++it) params.insert(it.key(), it.value());
  const ChatSessionArguments read = ChatSessionArguments::read(args, params);
  sessionId_ = read.session_id.trimmed();
  title_ = read.title;
  sessionType_ = chatSessionTypeGroupOrPrivate(read.type);
  initialGroupAvatarMembers_ = read.initial_group_avatar_members;
  focusMsgId_ = read.focus_msg_id;
  // The stored renders the window reads back are those of the texts this
  // chat's bubbles render.
  if (!sessionId_.isEmpty())
    window().setBodyTextOf(this, sessionId_, [this](const MessageModel& m) { return bodyTextOf(m); });
}

void ChatCtrl::onReady() {
  if (isClosed()) return;
  diagnosticLog(QStringLiteral("[ChatCtrl] onReady: session_id=%1 type=%2").arg(sessionId_, sessionType_));
  if (!services_.account->isSignedIn()) {
    services_.navigation->resetTo(QStringLiteral("/login"));
    return;
  }
  if (sessionId_.isEmpty()) {
    const QString current = services_.navigation->currentRoute();
    diagnosticLog(QStringLiteral("ChatCtrl onReady: sessionId is EMPTY, route=") + current);
    if (!services_.navigation->isHomeTabRoute(current)) services_.navigation->resetTo(QStringLiteral("/home"));
    return;
  }
  // The service outlives sign-ins: make sure it shows the current user's style.
  services_.background->refreshForCurrentUser();
  lifecycle().onReady();
  createWorkers();
  readyDone_ = true;
  composer().onReady();
  delegate().syncLimit();
}

void ChatCtrl::debounce(std::unique_ptr<Timer>& timer, qint64 ms, std::function<void()> action) {
  nolu::cancelTimer(timer);
  timer = clock().singleShot(ms, [this, action = std::move(action)] {
    if (!isClosed()) action();
  });
}

void ChatCtrl::createWorkers() {
  // Every change of the window makes the view model stale (rebuilt once per
  // turn, or at the first read); the heavier reaction waits 80 ms of quiet.
  {
    MessageWindow* w = &window();
    MessageWindowModel* model = w->model();
    auto onChange = [this] {
      if (isClosed()) return;
      markViewModelStale();
      debounce(windowDebounce_, kWindowReactionDebounceMs, [this] { runWindowReaction(); });
    };
    followWindowEdits(model);
    addWorker(connect(model, &QAbstractItemModel::rowsInserted, this, onChange));
    addWorker(connect(model, &QAbstractItemModel::rowsRemoved, this, onChange));
    addWorker(connect(model, &QAbstractItemModel::dataChanged, this, onChange));
    addWorker(connect(model, &QAbstractItemModel::modelReset, this, onChange));
    addWorker(connect(model, &QAbstractItemModel::layoutChanged, this, onChange));
    addWorker(connect(w, &MessageWindow::pagingChanged, this, [this] {
      debounce(windowDebounce_, kWindowReactionDebounceMs, [this] { runWindowReaction(); });
    }));
  }
  rebuildViewModel();
  addWorker(connect(&im(), &ImService::connectedChanged, this, &ChatCtrl::linkConnectedChanged));

  auto followIfWanted = [this] {
    Q_EMIT activityChanged();
    if (lifecycle().wantsBottom()) lifecycle().requestChatScrollToBottom();
  };
  const Messaging& m = messaging();
  addWorker(connect(&m.outputs, &AgentOutputStates::changed, this,
                    [this, followIfWanted] { debounce(agentRunDebounce_, kActivityDebounceMs, followIfWanted); }));
  // The delegate limit follows the IM service's delegate entries.
  addWorker(connect(&m.replies, &InboundAgentReplies::delegatesChanged, this, &ChatCtrl::onDelegateEntriesChanged));
  lastMemberChangeCount_ = memberChangeCountNow();
  lastAccessRevokedCount_ = accessRevokedCountNow();
  addWorker(connect(&m.events, &SessionEvents::membersChanged, this, [this] { onMemberChangeCounter(); }));
  addWorker(connect(&m.events, &SessionEvents::sessionGone, this, [this] { onAccessRevokedCounter(); }));
  addWorker(connect(&m.sessions, &SessionList::sessionsChanged, this, [this] {
    refreshPeerName(false);
    refreshPeerAvatar(false);
    Q_EMIT titleChanged();
  }));
  addWorker(connect(&m.activity, &SessionActivities::activitiesChanged, this,
                    [this, followIfWanted] { debounce(activityDebounce_, kActivityDebounceMs, followIfWanted); }));
  if (AgentChat* agentSide = m.agentChat.get()) {
    addWorker(connect(&agentSide->presence, &AgentPresence::versionChanged, this, &ChatCtrl::activityChanged));
  }
  {
    ChatFriendDirectory* friends = &services_.friends.get();
    refreshFriendSnapshots();
    refreshSenderSnapshots();
    addWorker(connect(friends, &ChatFriendDirectory::friendsChanged, this, [this] {
      debounce(friendsDebounce_, kFriendsDebounceMs, [this] {
        const QSet<QString> changed = refreshFriendSnapshots();
        bumpSenderRevisions(QStringList(changed.cbegin(), changed.cend()));
        refreshSenderSnapshots();
        refreshPeerName(false);
        refreshPeerAvatar(false);
      });
    }));
    addWorker(connect(friends, &ChatFriendDirectory::directoryChanged, this, [this] {
      const QSet<QString> senders = refreshSenderSnapshots();
      bumpSenderRevisions(QStringList(senders.cbegin(), senders.cend()));
      refreshPeerName(false);
      refreshPeerAvatar(false);
    }));
  }
  {
    ChatAgentDirectory* agents = &services_.agents.get();
    auto onAgents = [this] {
      refreshPeerAvatar(false);
      bumpAllSenderRevisions();
      Q_EMIT titleChanged();
      Q_EMIT delegateAgentsChanged();
    };
    addWorker(connect(agents, &ChatAgentDirectory::ownAgentsChanged, this, onAgents));
    addWorker(connect(agents, &ChatAgentDirectory::sharedAgentsChanged, this, onAgents));
    addWorker(connect(agents, &ChatAgentDirectory::ownAgentsChanged, this, &ChatCtrl::callEntriesChanged));
    addWorker(connect(agents, &ChatAgentDirectory::sharedAgentsChanged, this, &ChatCtrl::callEntriesChanged));
  }
  addWorker(connect(&services_.calls.get(), &ChatCalls::changed, this, &ChatCtrl::callEntriesChanged));
  addWorker(connect(this, &ChatCtrl::peerChanged, this, &ChatCtrl::callEntriesChanged));
  addWorker(connect(this, &ChatCtrl::sessionTypeChanged, this, &ChatCtrl::callEntriesChanged));
}

int ChatCtrl::memberChangeCountNow() const { return messaging().events.memberChangeVersion(sessionId_); }

int ChatCtrl::accessRevokedCountNow() const { return messaging().events.sessionGoneVersion(sessionId_); }

void ChatCtrl::onMemberChangeCounter() {
  const int now = memberChangeCountNow();
  if (now <= lastMemberChangeCount_) return;
  lastMemberChangeCount_ = now;
  // The detail cached before the change would hide it.
  services_.sessions->dropCachedDetail(sessionId_);
  group().refreshSessionDetail(true);
}

void ChatCtrl::onAccessRevokedCounter() {
  const int now = accessRevokedCountNow();
  if (now <= lastAccessRevokedCount_) return;
  lastAccessRevokedCount_ = now;
  handleSessionRemoved();
}

QCoro::Task<> ChatCtrl::handleSessionRemoved() { return group().leaveLostGroup(); }

void ChatCtrl::runWindowReaction() {
  mirrorHasMoreOlder();
  const auto& list = windowMessages();
  if (!submittedApprovalIds_.isEmpty()) {
    const ChatViewModel& vm = viewModel();
    for (std::size_t i = 0; i < vm.cards.size(); ++i) {
      const auto& card = vm.cards[i];
      // Only the session's agents resolve approvals: a card link anyone
      // posts must not free an approval for a second decision.
      if (!card || i >= vm.messages.size() || !actions().isSessionAgentSender(vm.messages[i])) continue;
      const QString id = card->text("approval_id");
      if (id.isEmpty()) continue;
      const bool resolved =
          (card->type == ChatMessageCardType::execApproval && !jsonField(card->data, "resolution").is_null()) ||
          (card->type == ChatMessageCardType::execStatus && isTerminalApprovalStatus(card->text("status")));
      if (resolved) submittedApprovalIds_.remove(id);
    }
    if (cardStates_) cardStates_->approvalsChanged();
  }
  requestUnknownProfiles();
  if (!list.empty()) {
    AgentOutputStates& runs = messaging().outputs;
    if (const auto state = runs.stateOf(sessionId_)) {
      const qint64 updatedAt = readJsonInt(jsonField(*state, "updated_at"));
      const MessageModel& newest = list.back();
      const QString trigger = trimmedText(jsonField(*state, "trigger_msg_id"));
      if (updatedAt > 0 && newest.msg_id != trigger && newest.created_at - updatedAt > kStaleRunMs)
        runs.remove(sessionId_);
    }
  }
  if (!focusMsgId_.isEmpty() && !list.empty() && revealFocusMessage()) return;
  if (lifecycle().initialLoadPending())
    lifecycle().scheduleChatScrollToBottom(true);
  else if (lifecycle().followBottom())
    lifecycle().scheduleChatScrollToBottom(false);
}

void ChatCtrl::focusMessage(const QString& msgId) {
  if (msgId.trimmed().isEmpty() || isClosed()) return;
  focusMsgId_ = msgId.trimmed();
  focusPages_ = 0;
  focusTries_ = 0;
  if (readyDone_) runWindowReaction();
}

bool ChatCtrl::revealFocusMessage() {
  const QString target = focusMsgId_;
  const auto& list = windowMessages();
  const bool held = std::any_of(list.begin(), list.end(), [&](const MessageModel& m) { return m.msg_id == target; });
  if (held) {
    if (lifecycle().revealMessage(target)) {
      focusMsgId_.clear();
      focusedMsgId_ = target;
      Q_EMIT focusedMessageChanged();
      debounce(focusMarkTimer_, kFocusMarkMs, [this] {
        focusedMsgId_.clear();
        Q_EMIT focusedMessageChanged();
      });
      return true;
    }
    // The list is not laid out yet: again after its next frame.
    if (++focusTries_ <= 20) {
      frames().afterNextFrame([this, alive = guard()] {
        if (alive && !isClosed() && !focusMsgId_.isEmpty()) runWindowReaction();
      });
      return true;
    }
  } else if (hasMoreOlder_ && focusPages_ < kMaxFocusPages) {
    if (!lifecycle().pagingBusy()) {
      ++focusPages_;
      lifecycle().loadOlderMessages();
    }
    return true;
  }
  // Not found within reach: the chat opens at its end, as without a target.
  diagnosticLog(QStringLiteral("[ChatCtrl] message to open at not found: ") + target);
  focusMsgId_.clear();
  return false;
}

void ChatCtrl::requestUnknownProfiles() {
  const QString own = ownId();
  QStringList ids;
  auto add = [&](const QString& id) {
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  };
  for (const MessageModel& m : windowMessages()) {
    for (const QString& id : chatCtrlMentionIds(m.content)) {
      if (id == own) continue;
      const Json* member = findMember(id, 2);
      if (!member) add(id);
    }
    if (m.sender_type == 1) {
      const QString sender = m.sender_id.trimmed();
      if (sender != QLatin1String("me") && sender != own) add(sender);
    }
  }
  if (!isGroup()) {
    const QString peer = peerUserId();
    if (peer != own) add(peer);
  }
  for (const QString& id : ids) requestProfile(id);
}

void ChatCtrl::onClose() {
  if (isClosed()) return;
  for (auto it = rowFlags_.begin(); it != rowFlags_.end(); ++it) it.value() = false;
  friendSnapshots_.clear();
  senderSnapshots_.clear();
  if (composer_) composer_->close();
  if (toolbar_) toolbar_->close();
  if (attachments_) attachments_->close();
  lifecycle().dispose();
  window().clearBodyTextOf(this);
  nolu::cancelTimer(windowDebounce_);
  nolu::cancelTimer(agentRunDebounce_);
  nolu::cancelTimer(activityDebounce_);
  nolu::cancelTimer(friendsDebounce_);
  services_.prewarm->clearIfOwner(sessionId_);
  PageController::onClose();
}

void ChatCtrl::onAppLifecycleChanged(Qt::ApplicationState state) {
  if (isClosed()) return;
  if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden || state == Qt::ApplicationInactive) {
    if (composer_) composer_->flushDraft();
  } else if (state == Qt::ApplicationActive) {
    if (im().requestAgentToolbar) {
      im().requestAgentToolbar(sessionId_);
    } else {
      Json payload = Json::object();
      payload["session_id"] = sessionId_.toStdString();
      im().sendPacket(makeImFrame(QStringLiteral("agent_toolbar_get"), std::nullopt, std::move(payload)), true);
    }
  }
}

void ChatCtrl::reloadAgents() { services_.agents->loadAgents(); }

// ---------------------------------------------------------------- view model

const ChatViewModel& ChatCtrl::viewModel() const {
  if (viewModelStale_) buildViewModelNow();
  return viewModel_;
}

void ChatCtrl::buildViewModelNow() const {
  viewModel_ = builder_.build(replayWindowEdits(), ownId(), sessionAgentIds());
  viewModelStale_ = false;
  viewModelBuiltAt_ = windowChanges_;
  ++viewModelBuilds_;
}

void ChatCtrl::followWindowEdits(MessageWindowModel* model) {
  using M = QAbstractItemModel;
  const MessageWindowModel* rows = model;
  auto copyOf = [rows](int first, int last) {
    const auto& all = rows->messages();
    return std::vector<MessageModel>(all.begin() + first, all.begin() + last + 1);
  };
  auto lost = [this] {
    windowEdits_.clear();
    windowEditsComplete_ = false;
  };
  addWorker(connect(model, &M::rowsInserted, this, [this, copyOf](const QModelIndex&, int first, int last) {
    if (!viewModelHoldsWindow()) noteWindowEdit({first, 0, copyOf(first, last)});
  }));
  addWorker(connect(model, &M::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    if (!viewModelHoldsWindow()) noteWindowEdit({first, last - first + 1, {}});
  }));
  addWorker(connect(model, &M::dataChanged, this, [this, copyOf](const QModelIndex& from, const QModelIndex& to) {
    if (!viewModelHoldsWindow()) noteWindowEdit({from.row(), to.row() - from.row() + 1, copyOf(from.row(), to.row())});
  }));
  // A change the view model was already built after (the list's rows read
  // it first) is in its messages: nothing to replay.
  auto changedAll = [this, lost] {
    if (!viewModelHoldsWindow()) lost();
  };
  addWorker(connect(model, &M::rowsMoved, this, changedAll));
  addWorker(connect(model, &M::layoutChanged, this, changedAll));
  addWorker(connect(model, &M::modelReset, this, changedAll));
  addWorker([this, lost] {
    windowEditsFollowed_ = false;
    lost();
  });
  windowEditsFollowed_ = true;
  lost();
}

void ChatCtrl::noteWindowEdit(WindowEdit edit) {
  if (!windowEditsComplete_) return;
  windowEdits_.push_back(std::move(edit));
  // More edits than a copy of the window costs: copied at the next build.
  std::size_t held = 0;
  for (const WindowEdit& e : windowEdits_) held += e.rows.size() + 1;
  if (held > window().model()->messages().size()) {
    windowEdits_.clear();
    windowEditsComplete_ = false;
  }
}

// The view model's messages brought up to the window: the last build's with
// the edits since replayed, else a copy of the window.
std::vector<MessageModel> ChatCtrl::replayWindowEdits() const {
  const std::vector<MessageModel>& window = windowMessages();
  const bool tracked = windowEditsFollowed_ && &window == &this->window().model()->messages();
  std::vector<MessageModel> rows;
  bool replayed = tracked && windowEditsComplete_;
  if (replayed) {
    rows = std::move(viewModel_.messages);
    for (WindowEdit& e : windowEdits_) {
      if (e.first < 0 || std::size_t(e.first) + std::size_t(e.removed) > rows.size()) {
        replayed = false;
        break;
      }
      const auto at = rows.erase(rows.begin() + e.first, rows.begin() + e.first + e.removed);
      rows.insert(at, std::make_move_iterator(e.rows.begin()), std::make_move_iterator(e.rows.end()));
    }
    // Never another window than the one shown: the same rows, or a copy.
    replayed = replayed && rows.size() == window.size() &&
               std::equal(rows.begin(), rows.end(), window.begin(), [](const MessageModel& a, const MessageModel& b) {
                 return a.msg_id == b.msg_id && a.created_at == b.created_at && a.content == b.content;
               });
  }
  if (!replayed) rows = window;
  windowEdits_.clear();
  windowEditsComplete_ = tracked;
  return rows;
}

// Each change of the window is told here more than once (by the list's rows,
// which read the view model for it at once, and by this chat's own
// reaction): a view model built after the change is not built again.
void ChatCtrl::markViewModelStale() {
  if (!viewModelHoldsWindow()) viewModelStale_ = true;
  if (viewModelFlushPending_) return;
  viewModelFlushPending_ = true;
  QMetaObject::invokeMethod(this, &ChatCtrl::flushViewModel, Qt::QueuedConnection);
}

void ChatCtrl::flushViewModel() {
  viewModelFlushPending_ = false;
  if (!isClosed()) announceViewModel();
}

void ChatCtrl::scheduleRenderPrewarm() {
  if (isClosed() || sessionId_.isEmpty()) return;
  const QSet<QString> streaming = messaging().streams.streamingMsgIds();
  const ChatPrewarmPick pick = pickPrewarmTexts(services_.prewarm->rendering().cache, windowMessages(), streaming,
                                                [this](const MessageModel& m) { return bodyTextOf(m); });
  services_.prewarm->schedule(clock(), sessionId_, pick);
}

void ChatCtrl::rebuildViewModel() {
  viewModelStale_ = true;
  announceViewModel();
}

void ChatCtrl::announceViewModel() {
  const auto& list = windowMessages();
  const ChatViewModel& vm = viewModel();
  ++viewModelRevision_;
  if (!selectedKeys_.isEmpty() || !rowFlags_.isEmpty()) {
    const auto& keys = vm.indexByRowKey;
    for (auto it = selectedKeys_.begin(); it != selectedKeys_.end();) {
      if (keys.contains(*it)) {
        ++it;
        continue;
      }
      rowFlags_.remove(*it);
      it = selectedKeys_.erase(it);
    }
    for (auto it = rowFlags_.begin(); it != rowFlags_.end();) {
      if (!keys.contains(it.key()) && !it.value())
        it = rowFlags_.erase(it);
      else
        ++it;
    }
    if (selectedKeys_.isEmpty()) setSelectionMode(false);
  }
  if (!senderRevisions_.isEmpty()) {
    QSet<QString> keys;
    for (const MessageModel& m : list) keys.insert(senderKey(isOwnMessage(m, ownId()), m.sender_id, m.sender_type));
    for (auto it = senderRevisions_.begin(); it != senderRevisions_.end();) {
      if (it.key() != QLatin1String("self") && !keys.contains(it.key()))
        it = senderRevisions_.erase(it);
      else
        ++it;
    }
  }
  if (!senderSnapshots_.isEmpty()) {
    const QSet<QString> humans = humanSendersOfWindow();
    for (auto it = senderSnapshots_.begin(); it != senderSnapshots_.end();) {
      if (!humans.contains(it.key()))
        it = senderSnapshots_.erase(it);
      else
        ++it;
    }
  }
  syncCardStates();
  Q_EMIT viewModelChanged();
  scheduleRenderPrewarm();
}

void ChatCtrl::setLoadingOlder(bool v) {
  if (loadingOlder_ == v) return;
  loadingOlder_ = v;
  Q_EMIT pagingChanged();
}

void ChatCtrl::setHasMoreOlder(bool v) {
  if (hasMoreOlder_ == v) return;
  hasMoreOlder_ = v;
  Q_EMIT pagingChanged();
}

void ChatCtrl::mirrorHasMoreOlder() {
  const MessageWindow& w = window();
  if (w.isCurrentSession(sessionId_)) setHasMoreOlder(w.windowHasOlder());
}

void ChatCtrl::setScrollSurface(ChatScrollSurface* surface) {
  surface_ = surface;
  lifecycle().attach(surface);
}

// ---------------------------------------------------------------- revisions and upkeep

QSet<QString> ChatCtrl::humanSendersOfWindow() const {
  QSet<QString> out;
  for (const MessageModel& m : windowMessages()) {
    const QString id = m.sender_id.trimmed();
    if (m.sender_type == 1 && !id.isEmpty()) out.insert(id);
  }
  return out;
}

int ChatCtrl::senderRevision(bool isOwn, const QString& senderId, qint64 senderType) {
  const QString key = senderKey(isOwn, senderId, senderType);
  if (key.isEmpty()) return 0;
  return senderRevisions_.insert(key, senderRevisions_.value(key)).value();
}

void ChatCtrl::bumpKey(const QString& key) {
  senderRevisions_[key] += 1;
  Q_EMIT senderRevisionChanged(key);
}

void ChatCtrl::bumpSenderRevisions(const QStringList& ids) {
  const QSet<QString> humans = humanSendersOfWindow();
  const QString own = ownId();
  QSet<QString> done;
  for (const QString& raw : ids) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || !humans.contains(id)) continue;
    const QString key = id == own ? QStringLiteral("self") : QStringLiteral("1:") + id;
    if (done.contains(key)) continue;
    done.insert(key);
    bumpKey(key);
  }
}

void ChatCtrl::bumpAllSenderRevisions() {
  const QString own = ownId();
  QSet<QString> keys;
  for (const MessageModel& m : windowMessages()) {
    const QString id = m.sender_id.trimmed();
    if (id.isEmpty()) continue;
    if (m.sender_type != 2 && (id == QLatin1String("me") || (!own.isEmpty() && id == own)))
      keys.insert(QStringLiteral("self"));
    else
      keys.insert(QString::number(m.sender_type) + QLatin1Char(':') + id);
  }
  for (const QString& key : keys) bumpKey(key);
}

void ChatCtrl::setPeerFields(const QString& name, const QString& id, const QString& avatar) {
  if (name == peerName_ && id == peerId_ && avatar == peerAvatarUrl_) return;
  peerName_ = name;
  peerId_ = id;
  peerAvatarUrl_ = avatar;
  Q_EMIT peerChanged();
  Q_EMIT titleChanged();
}

void ChatCtrl::refreshPeerName(bool fetch) {
  if (isGroup()) {
    setPeerFields(QString(), QString(), QString());
    return;
  }
  const QString stored = sessionPeerName();
  if (!stored.isEmpty()) {
    setPeerName(stored);
    return;
  }
  const QString peer = peerUserId();
  if (peer.isEmpty()) {
    if (fetch) probePrivatePeerId();
    setPeerName(QString());
    return;
  }
  const QString name = services_.friends->displayNameOf(peer).trimmed();
  if (!name.isEmpty())
    setPeerName(name);
  else if (fetch)
    requestProfile(peer);
}

void ChatCtrl::refreshPeerAvatar(bool fetch) {
  if (isGroup()) {
    setPeerAvatarUrl(QString());
    return;
  }
  const auto record = sessionRecord();
  if (record && record->type == QLatin1String("private") && record->peer_type == 2) {
    const QString agentId = record->peer_id.trimmed();
    QString url;
    if (!agentId.isEmpty()) {
      for (const AgentModel& a : services_.agents->ownAgents()) {
        if (a.id.trimmed() == agentId) {
          url = a.profile.avatar_url.trimmed();
          break;
        }
      }
    }
    setPeerAvatarUrl(url);
    return;
  }
  const QString peer = peerUserId();
  if (peer.isEmpty()) {
    setPeerAvatarUrl(QString());
    if (fetch) probePrivatePeerId();
    return;
  }
  const QString url = services_.friends->avatarUrlOf(peer).trimmed();
  if (!url.isEmpty()) {
    setPeerAvatarUrl(url);
    return;
  }
  setPeerAvatarUrl(QString());
  if (fetch) requestProfile(peer);
}

void ChatCtrl::requestProfile(const QString& userId) {
  ChatFriendDirectory* friends = &services_.friends.get();
  if (userId.isEmpty() || profileRequests_.contains(userId)) return;
  // A profile the directory already names is not fetched again (an avatar
  // it lacks would not come with a second fetch); one whose fetch failed is
  // asked for again by a later change.
  if (!friends->displayNameOf(userId).trimmed().isEmpty()) return;
  profileRequests_.insert(userId);
  [](ChatCtrl* self, QPointer<ChatFriendDirectory> dir, QString id, LivenessGuard alive) -> QCoro::Task<> {
    if (dir) co_await dir->fetchUserProfile(id);
    if (!alive || self->isClosed()) co_return;
    self->profileRequests_.remove(id);
    const QSet<QString> changed = self->refreshSenderSnapshots();
    self->refreshMemberState(true, changed.contains(id) ? QStringList{id} : QStringList{});
    self->refreshPeerName(false);
    self->refreshPeerAvatar(false);
  }(this, QPointer<ChatFriendDirectory>(friends), userId, guard());
}

QSet<QString> ChatCtrl::refreshFriendSnapshots() {
  QSet<QString> changed;
  QHash<QString, ChatProfileSnapshot> next;
  for (const ChatFriend& f : services_.friends->friends()) {
    const QString id = f.userId.trimmed();
    if (id.isEmpty()) continue;
    ChatProfileSnapshot s{f.nickname.trimmed(), f.username.trimmed(), f.remarkName.trimmed(), f.avatarUrl.trimmed()};
    auto it = friendSnapshots_.constFind(id);
    if (it == friendSnapshots_.cend() || !(*it == s)) changed.insert(id);
    next.insert(id, s);
  }
  for (auto it = friendSnapshots_.cbegin(); it != friendSnapshots_.cend(); ++it) {
    if (!next.contains(it.key())) changed.insert(it.key());
  }
  friendSnapshots_ = std::move(next);
  return changed;
}

QSet<QString> ChatCtrl::refreshSenderSnapshots() {
  QSet<QString> changed;
  const QSet<QString> humans = humanSendersOfWindow();
  if (humans.isEmpty()) {
    senderSnapshots_.clear();
    return changed;
  }
  QHash<QString, ChatProfileSnapshot> next;
  const ChatFriendDirectory& f = services_.friends;
  for (const QString& id : humans) {
    const ChatProfileSnapshot s{f.displayNameOf(id).trimmed(), f.usernameOf(id).trimmed(), f.remarkNameOf(id).trimmed(),
                                f.avatarUrlOf(id).trimmed()};
    auto it = senderSnapshots_.constFind(id);
    if (it == senderSnapshots_.cend() || !(*it == s)) changed.insert(id);
    next.insert(id, s);
  }
  senderSnapshots_ = std::move(next);
  return changed;
}

void ChatCtrl::refreshMemberState(bool force, std::optional<QStringList> changedIds) {
  if (changedIds)
    bumpSenderRevisions(*changedIds);
  else
    bumpAllSenderRevisions();
  agentMemberIds_.clear();
  for (const Json& m : groupMembers_) {
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (!id.isEmpty() && readJsonInt(jsonField(m, "member_type")) == 2) agentMemberIds_.insert(id);
  }
  if (groupMembers_.empty()) return;
  if (force) Q_EMIT groupMembersChanged();
  if (visibleToIds_.isEmpty() && visibleToChecks_.isEmpty()) return;
  QSet<QString> memberIds;
  for (const Json& m : groupMembers_) memberIds.insert(jsonTextOrEmpty(jsonField(m, "member_id")).trimmed());
  QStringList kept;
  for (const QString& id : visibleToIds_) {
    const QString t = id.trimmed();
    if (!t.isEmpty() && memberIds.contains(t)) {
      kept.append(id);
    } else {
      auto check = visibleToChecks_.find(id);
      if (check != visibleToChecks_.end() && *check) *check = false;
    }
  }
  visibleToIds_ = kept;
  for (auto it = visibleToChecks_.begin(); it != visibleToChecks_.end();) {
    if (!memberIds.contains(it.key().trimmed()) && !it.value())
      it = visibleToChecks_.erase(it);
    else
      ++it;
  }
}

// ---------------------------------------------------------------- group fields

void ChatCtrl::setGroupDetail(int count, bool muted, bool invite, int threshold) {
  groupMemberCount_ = count;
  allMembersMuted_ = muted;
  allowMemberInvite_ = invite;
  memberInviteThreshold_ = threshold;
  Q_EMIT groupChanged();
}

void ChatCtrl::setGroupMembers(std::vector<Json> members) {
  initialGroupAvatarMembers_.clear();
  groupMembers_ = std::move(members);
  Q_EMIT groupMembersChanged();
  Q_EMIT titleChanged();
}

void ChatCtrl::resetGroupMemberState() {
  groupMemberCount_ = 0;
  initialGroupAvatarMembers_.clear();
  groupMembers_.clear();
  agentMemberIds_.clear();
  allMembersMuted_ = false;
  allowMemberInvite_ = false;
  memberInviteThreshold_ = 0;
  memberNames_.clear();
  Q_EMIT groupChanged();
  Q_EMIT groupMembersChanged();
}

QVariantMap ChatCtrl::visitorInfoMap() const { return jsonToVariant(visitorInfo_).toMap(); }

void ChatCtrl::applyVisitorInfo(const std::optional<Json>& detail) {
  bool visitor = false;
  Json info = Json::object();
  if (detail && readJsonBool(jsonField(*detail, "is_visitor")) && jsonField(*detail, "visitor_info").is_object()) {
    visitor = true;
    info = jsonField(*detail, "visitor_info");
  }
  if (visitor == isVisitorSession_ && info == visitorInfo_) return;
  isVisitorSession_ = visitor;
  visitorInfo_ = std::move(info);
  Q_EMIT visitorChanged();
}

// ---------------------------------------------------------------- delegate

void ChatCtrl::setDelegateState(int limit, bool dirty, bool panelOpen) {
  if (limit == maxConsecutiveReplies_ && dirty == maxConsecutiveRepliesDirty_ && panelOpen == delegatePanelOpen_)
    return;
  maxConsecutiveReplies_ = limit;
  maxConsecutiveRepliesDirty_ = dirty;
  delegatePanelOpen_ = panelOpen;
  Q_EMIT delegateChanged();
}

void ChatCtrl::editMaxConsecutiveReplies(int limit) {
  setDelegateState(limit, limit != delegate().maxConsecutiveReplies(), delegatePanelOpen_);
}

void ChatCtrl::onDelegateEntriesChanged() {
  if (isClosed() || !readyDone_) return;
  delegate().syncLimit();
  // A delegate may come or go with the same limit: hasDelegate changes anyway.
  Q_EMIT delegateChanged();
}

QString ChatCtrl::headerTitle() { return names().headerTitle(); }
QString ChatCtrl::sessionTitle() { return names().sessionTitle(); }

QList<MentionMember> ChatCtrl::headerAvatarMemberList() {
  if (!isGroup()) return {};
  if (groupMembers_.empty()) return initialGroupAvatarMembers_;
  QList<MentionMember> out;
  for (const Json& member : groupMembers_) {
    if (out.size() >= kMaxInitialAvatarMembers) break;
    const QString id = jsonTextOrEmpty(jsonField(member, "member_id")).trimmed();
    if (id.isEmpty()) continue;
    out.append(
        {id, readJsonInt(jsonField(member, "member_type")), names().memberDisplayName(member), memberAvatar(member)});
  }
  return out;
}

QVariantList ChatCtrl::headerAvatarMembers() {
  QVariantList out;
  for (const MentionMember& m : headerAvatarMemberList()) out.append(jsonToVariant(m.toMap()));
  return out;
}

QString ChatCtrl::activityText() { return delegate().activityText().value_or(QString()); }

QString ChatCtrl::agentStateText() const {
  if (!isPrivateAgentChat()) return QString();
  const Messaging& m = messaging();
  std::optional<bool> online;
  if (AgentChat* agentSide = m.agentChat.get()) {
    const auto record = sessionRecord();
    const QString agent = record ? record->peer_id.trimmed() : QString();
    if (agentSide->presence.entryOf(agent)) online = agentSide->presence.isOnline(agent);
  }
  const QString key =
      agentWorkingStateKey(m.outputs.stateOf(sessionId_), m.streams.hasAgentStreamInFlight(sessionId_), online);
  return key.isEmpty() ? QString() : i18n(key);
}

bool ChatCtrl::agentWorking() const {
  if (!isPrivateAgentChat()) return false;
  const Messaging& m = messaging();
  return m.outputs.contains(sessionId_) || m.streams.hasAgentStreamInFlight(sessionId_);
}

// ---------------------------------------------------------------- call request cards

bool ChatCtrl::acceptCallRequestCard(const QString& rowKey) {
  if (isClosed()) return false;
  const ChatViewModel& vm = viewModel();
  const int index = vm.indexByRowKey.value(rowKey, -1);
  if (index < 0) return false;
  const MessageModel& message = vm.messages[std::size_t(index)];
  const auto& card = vm.cards[std::size_t(index)];
  if (!card || card->type != ChatMessageCardType::callOwner) return false;
  // Only an agent's request, in this chat, for this chat's session.
  if (message.sender_type != 2 || isOwnMessage(message, ownId())) return false;
  if (message.session_id.trimmed() != sessionId_ || card->text("session_id") != sessionId_) return false;
  if (isGroup() ? !agentMemberIds_.contains(message.sender_id.trimmed())
                : (sessionRecord() && sessionRecord()->peer_id.trimmed() != message.sender_id.trimmed()))
    return false;
  services_.calls->startVoiceBrain(message.sender_id.trimmed(), card->text("agent_name"), sessionId_);
  return true;
}

// ---------------------------------------------------------------- call entries

namespace {

// The chat's agent as the agent lists have it.
std::optional<AgentModel> listedAgent(const ChatAgentDirectory& agents, const QString& id) {
  for (const auto& list : {agents.ownAgents(), agents.sharedAgents()})
    for (const AgentModel& a : list)
      if (a.id.trimmed() == id) return a;
  return std::nullopt;
}

}  // namespace

bool ChatCtrl::voiceCallEntry() const {
  const std::optional<SessionModel> s = sessionRecord();
  const bool agentChat = !isGroup() && s && s->peer_type == 2;
  const std::optional<AgentModel> agent =
      agentChat ? listedAgent(services_.agents.get(), peerId_.trimmed()) : std::nullopt;
  return voiceCallEntryApplies(agentChat, services_.calls->voiceCallEnabled(),
                               agent ? std::optional<int>(int(agent->provider_type)) : std::nullopt);
}

bool ChatCtrl::voiceBrainEntry() const {
  const std::optional<SessionModel> s = sessionRecord();
  const bool agentChat = !isGroup() && s && s->peer_type == 2;
  const std::optional<AgentModel> agent =
      agentChat ? listedAgent(services_.agents.get(), peerId_.trimmed()) : std::nullopt;
  return voiceBrainEntryApplies(agentChat, services_.calls->voiceBrainEnabled(),
                                agent ? std::optional<int>(int(agent->provider_type)) : std::nullopt);
}

bool ChatCtrl::delegatedCallListenable() const { return services_.calls->hasDelegatedCall(sessionId_); }

void ChatCtrl::startVoiceCall() {
  if (isClosed() || !voiceCallEntry()) return;
  // Only a listed voice agent is called; any other only closes the panel.
  const std::optional<AgentModel> agent = listedAgent(services_.agents.get(), peerId_.trimmed());
  if (!agent || agent->provider_type != 4) return;
  services_.calls->startDirectAiCall(agent->id.trimmed(), agent->agent_name.trimmed());
}

void ChatCtrl::startVoiceBrainCall() {
  if (isClosed() || !voiceBrainEntry()) return;
  const std::optional<AgentModel> agent = listedAgent(services_.agents.get(), peerId_.trimmed());
  if (!agent) return;
  services_.calls->startVoiceBrain(agent->id.trimmed(), agent->agent_name.trimmed(), sessionId_);
}

void ChatCtrl::listenToDelegatedCall() {
  if (isClosed() || !delegatedCallListenable()) return;
  services_.calls->openDelegatedCall(sessionId_);
}

}  // namespace nolu
