/*
 * Decides which call entries a chat offers and starts the calls, either from a call request card
 * or from the page's own entries. The entry queries look the chat's agent up in the agent lists
 * and leave the verdict to shared rule functions. The start methods ask the same queries again
 * before they hand agent and session ids to the call service, so a stale button does nothing.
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

// ---------------------------------------------------------------- call request cards

bool ChatCtrl::acceptCallRequestCard(const QString& rowKey) {
  if (isClosed()) return false;
  const ChatViewModel& vm = viewModel();
  // A row key no longer in the view model yields -1 and is refused. Messages and cards are
  // parallel arrays, so this one index serves both.
  const int index = vm.indexByRowKey.value(rowKey, -1);
  if (index < 0) return false;
  const MessageModel& message = vm.messages[std::size_t(index)];
  const auto& card = vm.cards[std::size_t(index)];
  if (!card || card->type != ChatMessageCardType::callOwner) return false;
  // Only an agent's request, in this chat, for this chat's session.
  if (message.sender_type != 2 || isOwnMessage(message, ownId())) return false;
  // Both the message and its card must name this session. Only the message's id is trimmed, so a
  // card id with stray spaces is refused.
  if (message.session_id.trimmed() != sessionId_ || card->text("session_id") != sessionId_) return false;
  // In a group the sender must be among the known agent members; in a private chat it must be the
  // session's peer. The peer comparison applies only when a session record exists.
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

// The agent a private chat is with: the page's peer, or the session's own
// peer when the page was opened without one (from a conversation tile).
QString agentPeerOf(const QString& pagePeerId, const std::optional<SessionModel>& session) {
  const QString id = pagePeerId.trimmed();
  // A page peer of spaces counts as empty: with session peer " a7 " the result is "a7", and with
  // no session it is an empty string.
  return !id.isEmpty() || !session ? id : session->peer_id.trimmed();
}

}  // namespace

bool ChatCtrl::voiceCallEntry() const {
  const std::optional<SessionModel> s = sessionRecord();
  const bool agentChat = !isGroup() && s && s->peer_type == 2;
  // The lists are searched only for an agent chat. An agent that is not listed gives the rule an
  // empty provider type rather than ruling the entry out here.
  const std::optional<AgentModel> agent =
      agentChat ? listedAgent(services_.agents.get(), agentPeerOf(peerId_, s)) : std::nullopt;
  return voiceCallEntryApplies(agentChat, services_.calls->voiceCallEnabled(),
                               agent ? std::optional<int>(int(agent->provider_type)) : std::nullopt);
}

// Not const, because asking may create the actions part. A closed chat stops at the first test and
// creates nothing.
bool ChatCtrl::remoteBrowseEntry() { return !isClosed() && !actions().remoteBrowseAgentId().isEmpty(); }

bool ChatCtrl::voiceBrainEntry() const {
  const std::optional<SessionModel> s = sessionRecord();
  const bool agentChat = !isGroup() && s && s->peer_type == 2;
  const std::optional<AgentModel> agent =
      agentChat ? listedAgent(services_.agents.get(), agentPeerOf(peerId_, s)) : std::nullopt;
  return voiceBrainEntryApplies(agentChat, services_.calls->voiceBrainEnabled(),
                                agent ? std::optional<int>(int(agent->provider_type)) : std::nullopt);
}

bool ChatCtrl::delegatedCallListenable() const { return services_.calls->hasDelegatedCall(sessionId_); }

void ChatCtrl::startVoiceCall() {
  if (isClosed() || !voiceCallEntry()) return;
  // Only a listed voice agent is called; any other only closes the panel.
  const std::optional<AgentModel> agent = listedAgent(services_.agents.get(), agentPeerOf(peerId_, sessionRecord()));
  // The entry rule can be given no provider type, so the agent is looked up again and its type
  // checked before its fields are used.
  if (!agent || agent->provider_type != 4) return;
  services_.calls->startDirectAiCall(agent->id.trimmed(), agent->agent_name.trimmed());
}

void ChatCtrl::startVoiceBrainCall() {
  if (isClosed() || !voiceBrainEntry()) return;
  const std::optional<AgentModel> agent = listedAgent(services_.agents.get(), agentPeerOf(peerId_, sessionRecord()));
  // An id and a name are needed to start, so an unlisted agent ends here even if the entry
  // applies. Unlike the direct call, this one carries the session id and tests no provider type.
  if (!agent) return;
  services_.calls->startVoiceBrain(agent->id.trimmed(), agent->agent_name.trimmed(), sessionId_);
}

void ChatCtrl::listenToDelegatedCall() {
  // Asked again at the moment of use, since the delegated call may have ended after the entry was
  // shown.
  if (isClosed() || !delegatedCallListenable()) return;
  services_.calls->openDelegatedCall(sessionId_);
}

}  // namespace nolu
