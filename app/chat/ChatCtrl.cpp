/*
 * Runs one open chat: it reads the route, builds its part objects on first use and turns signals
 * from the message window, sessions, friends, agents and calls into refreshed state for the page.
 * onInit must run first because it sets the session id that the rest is keyed by. onReady then
 * checks sign-in and session, starts the lifecycle part and connects the long-lived signals, and
 * onClose undoes this. Window changes mark the view model stale at once, while the costlier work
 * waits in a debounced reaction that settles approvals, profiles, stale agent runs and scrolling.
 * Parts report back through signals and callbacks, so the fields the page shows stay in this
 * controller.
 */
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
#include "core/media/MediaFetchRoute.h"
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
  // Static, so the reference handed out by windowMessages() stays valid after the call returns.
  static const std::vector<MessageModel> empty;
  return empty;
}

// "@<digits>" tokens whose neighbours are not ASCII word characters.
QStringList chatCtrlMentionIds(const QString& text) {
  QStringList out;
  if (!text.contains(QLatin1Char('@'))) return out;
  // The lookarounds reject a token glued to a word on either side. In "a@12 @34 @34x" only the
  // middle "@34" matches: the first has "a" before the sign, and the last cannot backtrack to "@3"
  // because the next digit is itself a word character.
  static const QRegularExpression mention(QStringLiteral("(?<![A-Za-z0-9_])@([0-9]+)(?![A-Za-z0-9_])"));
  auto it = mention.globalMatch(text);
  while (it.hasNext()) {
    const QString id = it.next().captured(1).trimmed();
    // Keeps ids in order of first appearance, with a repeated mention listed once.
    if (!id.isEmpty() && !out.contains(id)) out.append(id);
  }
  return out;
}

}  // namespace

// Everything that is not "group" after trimming and lowercasing counts as private, the empty
// string included: " Group " gives "group", "" and "channel" give "private".
QString chatSessionTypeGroupOrPrivate(const QString& type) {
  return type.trimmed().toLower() == QLatin1String("group") ? QStringLiteral("group") : QStringLiteral("private");
}

ChatCtrl::ChatCtrl(ChatServices services, RouteArguments route, QObject* parent)
    : PageController(*services.clock, parent), services_(std::move(services)), route_(std::move(route)) {
  // Reads from services_, since the services parameter has been moved from by now. The base class
  // could still use the parameter's clock because bases are initialised before members.
  markdownViews_ = std::make_unique<MarkdownViewServices>(MarkdownViewServices::Deps{
      *services_.clock, *services_.frames, services_.rendering->pipeline, services_.diagrams.get(),
      services_.clipboard.get(), [links = services_.links](const QUrl& url) { links->openExternalLink(url); },
      services_.mediaAllowed, services_.cardKindOfLink});
  connect(&services_.background.get(), &ChatBackgroundService::styleChanged, this, &ChatCtrl::backgroundChanged);
  // A chat left at the default background follows the theme.
  connect(&AppThemeState::instance(), &AppThemeState::changed, this, &ChatCtrl::backgroundChanged);
  connect(&services_.fontSize.get(), &ChatFontSizeService::textScaleChanged, this, &ChatCtrl::textScaleChanged);
  // Connected before any view of this chat can follow the window, so each
  // change is counted before anyone reads the view model for it.
  {
    using M = QAbstractItemModel;
    MessageWindowModel* model = window().model();
    // viewModelHoldsWindow() compares this count with the one stored at the last build. With a
    // build at 4 and one more row change the count is 5, so the view model no longer counts as
    // current even before it is marked stale.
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
  // Later calls leave here, so the connections below are made exactly once per part. The other
  // part accessors follow the same pattern.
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
    // A group, a session the list does not know yet, or a visitor session needs its detail read
    // from the service. The answer comes back through the group part's signals, which may also
    // correct the session type. Any other private chat has nothing to read, so leftover visitor
    // and group state is cleared instead.
    if (isGroup() || !known || visitor) {
      group().refreshSessionDetail(!isGroup());
    } else {
      applyVisitorInfo(std::nullopt);
      resetGroupMemberState();
    }
    // An unknown session is left out here: its peer is refreshed by the turnedPrivate handler once
    // the detail shows it is private.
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
  // The rule state and the lost-group flag go in as callbacks rather than values, so the part
  // reads this controller's fields as they are at the time of use, not as they were when the part
  // was made.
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
                        // Shared with the lostGroup handler below: leaving on purpose and losing
                        // the group set the same flag, which the part reads back through
                        // lostGroupHandled.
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
    // The type changes before any member data is applied, so code reacting to the later setters
    // already sees isGroup() as true.
    setSessionType(QStringLiteral("group"));
    // A group has no single peer; a name, id or avatar left from an earlier private reading would
    // otherwise still be shown.
    setPeerFields(QString(), QString(), QString());
    setGroupDetail(g.memberCount, g.allMembersMuted, g.allowMemberInvite, g.memberInviteThreshold);
    // A detail without a member list differs from one with an empty list. Here the old members and
    // their names are dropped and an empty changed-id list is passed on, while the count and mute
    // settings set above remain.
    if (!g.members) {
      setGroupMembers({});
      refreshMemberState(false, QStringList{});
      memberNames_.clear();
      return;
    }
    for (const Json& m : *g.members) {
      // Type 1 is a human member, as in findHumanMember(); members of other types have no user
      // profile to ask for.
      if (readJsonInt(jsonField(m, "member_type")) == 1) requestProfile(jsonTextOrEmpty(jsonField(m, "member_id")));
    }
    setGroupMembers(*g.members);
    // Has to follow setGroupMembers(), since it works on the member list just stored.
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
  // Borrowed, not copied: the pointer refers to this controller's own list, so the returned state
  // must not be kept beyond the controller and will show later member changes.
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
        // Limit, dirty flag and panel state are owned by this controller. The part reads them
        // through this snapshot and hands changes back through stateSynced, so there is a single
        // copy to keep right.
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
  // The composer is reached only inside the callbacks and connections, so making this part does
  // not make the composer as a side effect.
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
  // The parent owns this object through the Qt object tree, which is why the member is a raw
  // pointer and must not be deleted by hand.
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
  // An unchanged type emits nothing, so repeated detail reads cause no refreshes. A real change
  // also announces the title, because isPrivateAgentChat and the header texts notify through
  // titleChanged.
  if (normalised != sessionType_) {
    sessionType_ = normalised;
    Q_EMIT sessionTypeChanged();
    Q_EMIT titleChanged();
  }
  return sessionType_;
}

// ---------------------------------------------------------------- life

void ChatCtrl::onInit() {
  // Must come before the composer is touched: drafts and attachments are looked up by the session
  // id that is set here.
  initFromRoute();
  composer().restoreDraftsFromMemory();
}

void ChatCtrl::initFromRoute() {
  // Route arguments that are not a map are treated as an empty map, leaving the query parameters
  // as the only source.
  const QVariantMap args =
      route_.arguments.typeId() == QMetaType::QVariantMap ? route_.arguments.toMap() : QVariantMap();
  QVariantMap params;
  for (auto it = route_.query.cbegin(); it != route_.query.cend(); ++it) params.insert(it.key(), it.value());
  const ChatSessionArguments read = ChatSessionArguments::read(args, params);
  sessionId_ = read.session_id.trimmed();
  title_ = read.title;
  // Assigned directly instead of through setSessionType(), so no change signals are emitted during
  // initialisation.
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
  // Without a session id there is nothing to start, so none of the workers are connected. A home
  // tab showing the chat area stays where it is; any other route is reset to home.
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
  // From here on focusMessage() may run the window reaction itself. Before this point it just
  // stores its target, which the first reaction then picks up.
  readyDone_ = true;
  composer().onReady();
  delegate().syncLimit();
}

void ChatCtrl::debounce(std::unique_ptr<Timer>& timer, qint64 ms, std::function<void()> action) {
  // Each call replaces the pending timer, so the action runs after a quiet spell. With 80 ms and
  // calls at 0, 50 and 100 ms it runs once, at 180 ms. Callers passing the same timer cancel each
  // other's pending action, so a timer should be shared only by callers that want the same action.
  nolu::cancelTimer(timer);
  timer = clock().singleShot(ms, [this, action = std::move(action)] {
    // Checked when the timer fires, because the chat may have closed since it was started.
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
    // Shares windowDebounce_ with the row changes, so a page load that both inserts rows and
    // changes paging leads to one reaction. Paging alone changes no rows, so the view model is not
    // marked stale.
    addWorker(connect(w, &MessageWindow::pagingChanged, this, [this] {
      debounce(windowDebounce_, kWindowReactionDebounceMs, [this] { runWindowReaction(); });
    }));
  }
  // Rows already in the window send no signal to the connections just made, so the first build is
  // asked for explicitly.
  rebuildViewModel();
  addWorker(connect(&im(), &ImService::connectedChanged, this, &ChatCtrl::linkConnectedChanged));

  // Used with two separate timers below, so a burst of agent output changes cannot postpone the
  // update for session activity, or the reverse.
  auto followIfWanted = [this] {
    Q_EMIT activityChanged();
    if (lifecycle().wantsBottom()) lifecycle().requestChatScrollToBottom();
  };
  const Messaging& m = messaging();
  addWorker(connect(&m.outputs, &AgentOutputStates::changed, this,
                    [this, followIfWanted] { debounce(agentRunDebounce_, kActivityDebounceMs, followIfWanted); }));
  // The delegate limit follows the IM service's delegate entries.
  addWorker(connect(&m.replies, &InboundAgentReplies::delegatesChanged, this, &ChatCtrl::onDelegateEntriesChanged));
  addWorker(connect(&m.replies, &InboundAgentReplies::voiceDelegatesChanged, this, &ChatCtrl::voiceDelegateChanged));
  // Both counters take their starting value before their signals are connected, so changes from
  // before the chat opened are not mistaken for new ones.
  lastMemberChangeCount_ = memberChangeCountNow();
  lastAccessRevokedCount_ = accessRevokedCountNow();
  addWorker(connect(&m.events, &SessionEvents::membersChanged, this, [this] { onMemberChangeCounter(); }));
  addWorker(connect(&m.events, &SessionEvents::sessionGone, this, [this] { onAccessRevokedCounter(); }));
  addWorker(connect(&m.sessions, &SessionList::sessionsChanged, this, [this] {
    // The session list can change often, so names and avatars are refreshed here with fetching
    // turned off.
    refreshPeerName(false);
    refreshPeerAvatar(false);
    Q_EMIT titleChanged();
  }));
  addWorker(connect(&m.activity, &SessionActivities::activitiesChanged, this,
                    [this, followIfWanted] { debounce(activityDebounce_, kActivityDebounceMs, followIfWanted); }));
  // The agent side is optional; without it, presence changes are simply not followed.
  if (AgentChat* agentSide = m.agentChat.get()) {
    addWorker(connect(&agentSide->presence, &AgentPresence::versionChanged, this, &ChatCtrl::activityChanged));
  }
  {
    ChatFriendDirectory* friends = &services_.friends.get();
    // Sets the baseline: later refreshes return the ids that differ from these snapshots, and only
    // those senders' rows are rebuilt. The result of this first call is of no use and is dropped.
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
      // The agent signals do not say which agent changed, so every sender's revision is raised
      // rather than a chosen few.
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
  // Ends a chain: a change of agents, calls, peer or session type announces the call entries, and
  // that in turn announces the remote browse entry. A new source needs connecting only to
  // callEntriesChanged to reach both.
  addWorker(connect(this, &ChatCtrl::callEntriesChanged, this, &ChatCtrl::remoteBrowseEntryChanged));
}

int ChatCtrl::memberChangeCountNow() const { return messaging().events.memberChangeVersion(sessionId_); }

int ChatCtrl::accessRevokedCountNow() const { return messaging().events.sessionGoneVersion(sessionId_); }

void ChatCtrl::onMemberChangeCounter() {
  const int now = memberChangeCountNow();
  // The signal carries no session, so the version kept for this session decides. If the last value
  // is 3 and another session's members changed, the version is still 3 and nothing is done; at 4
  // the detail is read again.
  if (now <= lastMemberChangeCount_) return;
  lastMemberChangeCount_ = now;
  // The detail cached before the change would hide it.
  services_.sessions->dropCachedDetail(sessionId_);
  group().refreshSessionDetail(true);
}

void ChatCtrl::onAccessRevokedCounter() {
  const int now = accessRevokedCountNow();
  if (now <= lastAccessRevokedCount_) return;
  // Stored before the handling starts, so a further signal at the same version returns early
  // instead of leaving the group twice.
  lastAccessRevokedCount_ = now;
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without being
  // awaited.
  handleSessionRemoved();
}

QCoro::Task<> ChatCtrl::handleSessionRemoved() { return group().leaveLostGroup(); }

void ChatCtrl::runWindowReaction() {
  mirrorHasMoreOlder();
  const auto& list = windowMessages();
  // Reading the view model may force a build, so it is skipped while no submitted approval is
  // waiting for its outcome.
  if (!submittedApprovalIds_.isEmpty()) {
    const ChatViewModel& vm = viewModel();
    for (std::size_t i = 0; i < vm.cards.size(); ++i) {
      const auto& card = vm.cards[i];
      // Only the session's agents resolve approvals: a card link anyone
      // posts must not free an approval for a second decision.
      if (!card || i >= vm.messages.size() || !actions().isSessionAgentSender(vm.messages[i])) continue;
      const QString id = card->text("approval_id");
      if (id.isEmpty()) continue;
      // Two cards can settle an approval: the approval card itself once it carries a resolution,
      // or a separate status card whose status is terminal. Both are matched to the submission by
      // approval_id.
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
      // An agent run is taken as over when a message other than its trigger is newer than its last
      // update by more than kStaleRunMs. With updated_at 10000, a message at 14999 differs by 4999
      // and keeps the run; one at 15000 differs by 5000 and removes it. A run without a positive
      // updated_at is left alone.
      if (updatedAt > 0 && newest.msg_id != trigger && newest.created_at - updatedAt > kStaleRunMs)
        runs.remove(sessionId_);
    }
  }
  // While a target message is being looked for, the scrolling to the bottom below must not run, or
  // it would pull the view away from it.
  if (!focusMsgId_.isEmpty() && !list.empty() && revealFocusMessage()) return;
  if (lifecycle().initialLoadPending())
    lifecycle().scheduleChatScrollToBottom(true);
  else if (lifecycle().followBottom())
    lifecycle().scheduleChatScrollToBottom(false);
}

void ChatCtrl::focusMessage(const QString& msgId) {
  if (msgId.trimmed().isEmpty() || isClosed()) return;
  focusMsgId_ = msgId.trimmed();
  // Each new target gets the full allowance of pages and layout attempts; it also replaces a
  // target still being searched for.
  focusPages_ = 0;
  focusTries_ = 0;
  if (readyDone_) runWindowReaction();
}

bool ChatCtrl::revealFocusMessage() {
  // A copy, because focusMsgId_ is cleared below while the id is still needed for the mark and the
  // log line.
  const QString target = focusMsgId_;
  const auto& list = windowMessages();
  const bool held = std::any_of(list.begin(), list.end(), [&](const MessageModel& m) { return m.msg_id == target; });
  if (held) {
    if (lifecycle().revealMessage(target)) {
      focusMsgId_.clear();
      focusedMsgId_ = target;
      Q_EMIT focusedMessageChanged();
      // Focusing another message within this time restarts the timer, so the new mark also shows
      // for its full duration.
      debounce(focusMarkTimer_, kFocusMarkMs, [this] {
        focusedMsgId_.clear();
        Q_EMIT focusedMessageChanged();
      });
      return true;
    }
    // The list is not laid out yet: again after its next frame.
    if (++focusTries_ <= 20) {
      // Failed attempts 1 to 20 each try again after a frame; the 21st falls through and gives the
      // target up, so a list that is never laid out cannot keep this going forever. The guard is
      // tested first because the chat may be destroyed before the frame comes.
      frames().afterNextFrame([this, alive = guard()] {
        if (alive && !isClosed() && !focusMsgId_.isEmpty()) runWindowReaction();
      });
      return true;
    }
  } else if (hasMoreOlder_ && focusPages_ < kMaxFocusPages) {
    // While a page is already loading, the search waits without using up its allowance. The paging
    // and row signals run the window reaction again, which leads back here.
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
      // A mention of a session member of type 2 is skipped; any other mentioned id is taken for a
      // user whose profile may be missing.
      const Json* member = findMember(id, 2);
      if (!member) add(id);
    }
    if (m.sender_type == 1) {
      const QString sender = m.sender_id.trimmed();
      // The user's own messages may carry "me" instead of the real id, so both forms are left out.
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
  // The keys stay and their values turn false, so a row looked up later reads as off.
  for (auto it = rowFlags_.begin(); it != rowFlags_.end(); ++it) it.value() = false;
  friendSnapshots_.clear();
  senderSnapshots_.clear();
  // These parts are tested through their pointers, since calling the accessors would create a part
  // just to close it.
  if (composer_) composer_->close();
  if (toolbar_) toolbar_->close();
  if (attachments_) attachments_->close();
  lifecycle().dispose();
  // The window outlives this chat and holds a callback that captures this controller, so it has to
  // be withdrawn here.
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
    // The application may not come back from these states, so the draft is saved now, provided a
    // composer was ever made.
    if (composer_) composer_->flushDraft();
  } else if (state == Qt::ApplicationActive) {
    im().requestAgentToolbar(sessionId_);
  }
}

void ChatCtrl::reloadAgents() { services_.agents->loadAgents(); }

}  // namespace nolu
