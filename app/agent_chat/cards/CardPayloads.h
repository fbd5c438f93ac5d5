#pragma once

#include "core/AppEnums.h"
#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <variant>

// The typed payload of each card kind. A payload is read leniently (texts
// trimmed, numbers from numeric texts) and validated strictly: a payload
// that breaks its kind's rules makes no card at all, and its message shows
// as the text it is.
namespace nolu {

using CardTextPairs = QList<std::pair<QString, QString>>;

struct UserProfileCard {
  QString user_id;
  QString nickname;
  QString avatar_url;
  int peer_type = 1;  // 1 person, 2 agent

  QString displayName() const { return nickname.isEmpty() ? user_id : nickname; }
  // {user_id, peer_type, nickname, avatar_url}, the order links are written in.
  Json toPayload() const;
};

struct ConversationCard {
  QString session_id;
  QString session_type;  // "group" or "private"
  QString title;
  QString peer_id;
  QString peer_nickname;
  QString avatar_url;

  QString sessionTitle() const { return title.isEmpty() ? session_id : title; }
  // {session_id, session_type, title, peer_id, peer_nickname, avatar_url}.
  Json toPayload() const;
};

struct ExecApprovalCard {
  QString approval_id;
  QString approval_slug;
  QString approval_command_id;
  QString command;
  QString host;
  QString node_id;
  QString cwd;
  QString warning_text;
  std::optional<qint64> expires_in_seconds;
  std::optional<qint64> expires_at_ms;
  QStringList allowed_decisions;  // valid, without repeats, never empty
  CardTextPairs decision_commands;

  bool allowsDecision(const QString& decision) const { return allowed_decisions.contains(decision); }
};

struct ExecStatusCard {
  QString status;
  QString summary;
  QString detail_text;
  QString approval_id;
  QString approval_command_id;
  QString host;
  QString node_id;
  QString session_id;
  QString reason;
  QString decision;
  QString resolved_by_id;
  QString command;
  QString exit_label;
  QString channel_label;
  QString warning_text;
};

struct ToolExecutionCardData {
  QString summary_text;
  QString detail_text;
};

struct ToolExecutionGroupCard {
  QList<ToolExecutionCardData> children;  // never empty

  const ToolExecutionCardData& latest() const { return children.constLast(); }
};

struct EggInstallStatusCard {
  QString install_id;
  QString status;
  QString summary;
  QString step;
  QString detail_text;
  QString target_agent_id;
  QString error_code;
  QString error_msg;
};

struct AgentStatusCard {
  QString category;
  QString status;
  QString summary;
  QString detail_text;
  QString reference_id;
  QString card_instance_id;
};

struct AgentQuestionItem {
  qint64 index = 0;
  QString header;
  QString prompt;
  QString field_key;
  QStringList options;
  bool multi_select = false;
};

struct AgentQuestionCard {
  QString request_id;
  QList<AgentQuestionItem> questions;  // empty in the web-page mode
  QString mode;                        // lower-cased; "form" when absent
  QString message;
  QString url;
  QString open_url_label;
  QString footer_text;
  QString submitted_answer;
  QString submitted_accept_text;
  QString submitted_cancel_text;
  qint64 expires_at = 0;

  bool isUrlMode() const { return mode == QLatin1String("url"); }
};

struct AgentPairingCard {
  QString pairing_code;
  QString instruction_text;
  QString command_hint;
};

struct AgentOpenSessionCardData {
  QString card_instance_id;
  QString summary_text;
  QString detail_text;
  QString initial_cwd;
  QString submitted_path;
};

struct CallOwnerCard {
  QString agent_name;
  QString session_id;
  qint64 ts = 0;
};

struct ThinkingCard {
  QString content;
};

struct ProgressCard {
  QString label;
  std::optional<qint64> percent;  // as sent; views clamp it
};

// One alternative per kind, in the order of ChatMessageCardType, so that the
// variant's index is the kind's.
using ChatCardRecord =
    std::variant<UserProfileCard, ConversationCard, ExecApprovalCard, ExecStatusCard, ToolExecutionCardData,
                 ToolExecutionGroupCard, EggInstallStatusCard, AgentStatusCard, AgentQuestionCard, AgentPairingCard,
                 AgentOpenSessionCardData, CallOwnerCard, ThinkingCard, ProgressCard>;

// A payload value as an integer: integers as they are, other numbers
// truncated, texts trimmed and parsed (sign, decimal or 0x hex); else none.
std::optional<qint64> readCardInt(const Json& value);
// 1 or 2, else none.
std::optional<int> cardPeerTypeOf(const Json& value);
bool isValidApprovalDecision(const QString& decision);
bool isKnownExecStatus(const QString& status);
// The seven statuses that settle an approval (the other three describe the
// command's run).
bool isApprovalOutcomeStatus(const QString& status);
bool isKnownEggInstallStatus(const QString& status);

// The typed record of a payload of the given kind, or none when the payload
// breaks the kind's rules.
std::optional<ChatCardRecord> readCardRecord(ChatMessageCardType type, const Json& payload);

}  // namespace nolu
