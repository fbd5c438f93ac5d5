#pragma once

#include "agent_chat/cards/CardPayloads.h"
#include "agent_chat/cards/ChatCard.h"
#include "core/AppEnums.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// What the card views show, as rules: the label, tone and icon tables of
// every kind and the read-only cards' whole content. A view map holds
// finished texts (translated, trimmed) and tone names; the QML only lays it
// out and maps a tone name to the theme's colour:
//   "accent"    the theme's primary colour in the user's own message, else
//               its secondary colour
//   "tertiary"  the thinking card's colour
//   "primary"   the theme's primary colour whoever sent it
//   "success" (green 700), "warning" (orange 700), "running" (orange 800),
//   "forwarded" (blue 700), "error" (the theme's error colour)
namespace nolu {

// ---- exec approvals and their statuses
QString execStatusLabel(const QString& status);
// Inside an approval card: forwarded blue, unavailable the error colour.
QString execApprovalStatusTone(const QString& status);
// A status card on its own: forwarded primary, unavailable orange.
QString execStatusCardTone(const QString& status);
// "" for a status without an icon of its own.
QString execStatusIcon(const QString& status);
// The label of a decision an outcome names, by exact match; "" for none.
QString execDecisionLabel(const QString& decision);
// The label of a decision button ("allow-rule:7" reads index 7); none for a
// decision that gets no button (a rule index beyond 64 bits).
std::optional<QString> execDecisionButtonLabel(const QString& decision);
// The element key of a decision's button (its label key; a rule's ends in
// its index).
QString execDecisionButtonKey(const QString& decision);

// ---- interactive card frames
QString interactionToneName(ChatAgentInteractionResultTone tone);
// success, warning and error by the status; info for any other.
ChatAgentInteractionResultTone outcomeToneOf(const QString& status);

// ---- status cards
QString agentStatusTone(const QString& status);
QString agentStatusIcon(const QString& status);
QString agentStatusCategoryLabel(const QString& category);
QString eggInstallTone(const QString& status);
QString eggInstallStatusLabel(const QString& status);
QString eggInstallStepLabel(const QString& step);

// ---- thinking and tools
QString thinkingPreviewLine(const QString& content);
bool isMonospaceToolDetail(const QString& detail);

// ---- progress
std::optional<qint64> progressShownPercent(const ProgressCard& card);

// ---- question cards
// 65 s gives "01:05", 3725 s "1:02:05".
QString formatCountdown(qint64 seconds);

// The whole content of a card kind that keeps no state of its own besides a
// fold (tool runs, thinking) or a copy mark (pairing): everything but the
// approval, question and open-session cards.
struct StaticCardFlags {
  bool expanded = false;           // a tool run or group unfolded
  bool thinkingCollapsed = false;  // thinking folded to its first line
  bool copied = false;             // the pairing code was copied
};
// agentName: the name an agent is known by (empty when unknown); the card
// shows the id of an agent it cannot name.
using CardAgentNames = std::function<QString(const QString& agentId)>;
QVariantMap staticCardView(const ChatMessageCard& card, const StaticCardFlags& flags = {},
                           const CardAgentNames& agentName = {});

// A status card the chat's grouping attached to a card, read from the
// card's in-memory slot; none when the slot is empty.
std::optional<AgentStatusCard> attachedStatusCard(const ChatMessageCard& card, const char* slot);
std::optional<ExecStatusCard> attachedExecStatus(const ChatMessageCard& card, const char* slot);

}  // namespace nolu
