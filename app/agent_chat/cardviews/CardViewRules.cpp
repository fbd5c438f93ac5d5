/*
 * Turns chat card records into QVariantMaps that a view can show without knowing the card types,
 * and turns status, decision, step and category strings into labels, tone names and icon paths.
 * staticCardView picks a builder by card type; the builder reads the typed record with as<>() and
 * calls the string rules further down. An empty map is the shared answer for a record that does
 * not match its type or has nothing to show. Nothing about a card is remembered between calls:
 * expanded, collapsed and copied states come in as flags, and the only static data are fixed
 * lookup tables and one pattern.
 */
#include "agent_chat/cardviews/CardViewRules.h"

#include "agent_chat/cards/AgentStatusText.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>
#include <QVariantList>
#include <algorithm>

namespace nolu {
namespace {

using M = QVariantMap;

QString rulesTone(const char* name) { return QString::fromLatin1(name); }

// A line of a field ("Host: devbox"): the label and the value apart, so the
// view can style them.
M rulesLine(const QString& label, const QString& separator, const QString& value) {
  // The separator travels as its own value, so joining the three parts in order gives the full
  // line, while the view can still give the label and the value different styles.
  return M{
      {QStringLiteral("label"), label}, {QStringLiteral("separator"), separator}, {QStringLiteral("value"), value}};
}

// Kept as its text when the rule index does not fit a 64-bit integer.
std::optional<qint64> rulesRuleIndex(const QString& decision) {
  // Both anchors matter: a bare "allow-rule" or "allow-rule:2x" is not an indexed rule. With
  // "allow-rule:12" the captured group is "12" and the result is 12.
  static const QRegularExpression rule(QStringLiteral("^allow-rule:([0-9]+)$"));
  const auto match = rule.match(decision);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  // The pattern admits digits of any length, so the conversion can still overflow; ok catches that
  // and the decision is then treated like one without an index.
  const qint64 n = match.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

// Builds the view of a command execution status. Its details are marked monospace only when the
// status is "finished"; in other states they are shown as ordinary text.
M execStatusView(const ChatMessageCard& card) {
  const auto* s = card.as<ExecStatusCard>();
  if (!s) return {};
  QVariantList chips;
  // Skips empty values, so optional fields leave no bare label behind. The label is translated
  // only for a chip that is really added, and the call order below is the order the chips are
  // shown in.
  auto chip = [&](const char* key, const QString& separator, const QString& value) {
    if (!value.isEmpty()) chips.append(rulesLine(i18n(key), separator, value));
  };
  const QString colon = QStringLiteral(": ");
  chip(textKey("chat_message_card_exec_status_approval_id"), colon, s->approval_id);
  chip(textKey("chat_message_card_exec_approval_host"), colon, s->host);
  // When both ids are the same, the approval chip above already shows the value. The " ID: "
  // separator tells this chip apart from the command text, which uses the same label as its title.
  if (s->approval_command_id != s->approval_id)
    chip(textKey("chat_message_card_exec_status_command"), QStringLiteral(" ID: "), s->approval_command_id);
  chip(textKey("chat_message_card_exec_approval_node"), colon, s->node_id);
  chip(textKey("chat_message_card_exec_status_session"), colon, s->session_id);
  chip(textKey("chat_message_card_exec_status_exit"), colon, s->exit_label);
  chip(textKey("chat_message_card_exec_status_reason"), colon, s->reason);
  // An unknown decision has no label, so its raw text is shown instead. If the decision itself is
  // empty, the raw text is empty too and chip() drops it.
  const QString decision = execDecisionLabel(s->decision);
  chip(textKey("chat_message_card_exec_status_decision"), colon, decision.isEmpty() ? s->decision : decision);
  chip(textKey("chat_message_card_exec_status_resolved_by"), colon, s->resolved_by_id);
  chip(textKey("chat_message_card_exec_status_channel"), colon, s->channel_label);
  return M{{QStringLiteral("tone"), execStatusCardTone(s->status)},
           {QStringLiteral("icon"), execStatusIcon(s->status)},
           {QStringLiteral("title"), i18n("chat_message_card_exec_status_label")},
           {QStringLiteral("statusLabel"), execStatusLabel(s->status)},
           {QStringLiteral("warningTitle"), i18n("chat_message_card_exec_status_warning")},
           {QStringLiteral("warning"), localizeAgentStatusText(s->warning_text)},
           {QStringLiteral("summary"), localizeAgentStatusText(s->summary)},
           {QStringLiteral("chips"), chips},
           {QStringLiteral("commandTitle"), i18n("chat_message_card_exec_status_command")},
           {QStringLiteral("command"), s->command},
           {QStringLiteral("detailsTitle"), i18n("chat_message_card_exec_status_details")},
           {QStringLiteral("details"), localizeAgentStatusText(s->detail_text)},
           {QStringLiteral("detailsMonospace"), s->status == QLatin1String("finished")}};
}

// Builds the view of a general agent status. The tone and the icon come from the same status
// string, so agentStatusTone and agentStatusIcon need to change together when a status is added.
M agentStatusView(const ChatMessageCard& card) {
  const auto* s = card.as<AgentStatusCard>();
  if (!s) return {};
  // Stays empty for a "session" status even when it carries a reference id, and for any other
  // category without one. The label is joined in here, so an empty string means there is no
  // reference line at all.
  QString reference;
  if (s->category != QLatin1String("session") && !s->reference_id.isEmpty())
    reference = i18n("chat_message_card_agent_status_reference") + QStringLiteral(": ") + s->reference_id;
  return M{{QStringLiteral("tone"), agentStatusTone(s->status)},
           {QStringLiteral("icon"), agentStatusIcon(s->status)},
           {QStringLiteral("label"), i18n("chat_message_card_agent_status_label")},
           {QStringLiteral("category"), agentStatusCategoryLabel(s->category)},
           {QStringLiteral("summary"), localizeAgentStatusText(s->summary)},
           {QStringLiteral("reference"), reference},
           {QStringLiteral("detail"), localizeAgentStatusText(s->detail_text)}};
}

// Builds the view of an install status. Step, target agent and error code become lines only when
// present; the summary, error message and details are passed on even when empty.
M eggInstallView(const ChatMessageCard& card, const CardAgentNames& agentName) {
  const auto* e = card.as<EggInstallStatusCard>();
  if (!e) return {};
  QVariantList lines;
  if (!e->step.isEmpty())
    lines.append(rulesLine(i18n("chat_message_card_egg_install_status_step"), QStringLiteral(": "),
                           eggInstallStepLabel(e->step)));
  if (!e->target_agent_id.isEmpty()) {
    // The name lookup is optional, so it is tested before the call. An unset lookup, or a name
    // that is blank after trimming, falls back to the agent id, which keeps the line from ending
    // in an empty value.
    const QString name = agentName ? agentName(e->target_agent_id).trimmed() : QString();
    lines.append(rulesLine(i18n("chat_message_card_egg_install_status_target_agent"), QStringLiteral(": "),
                           name.isEmpty() ? e->target_agent_id : name));
  }
  if (!e->error_code.isEmpty())
    lines.append(
        rulesLine(i18n("chat_message_card_egg_install_status_error_code"), QStringLiteral(": "), e->error_code));
  return M{{QStringLiteral("tone"), eggInstallTone(e->status)},
           {QStringLiteral("installIdLabel"), i18n("chat_message_card_egg_install_status_install_id")},
           {QStringLiteral("installId"), e->install_id},
           {QStringLiteral("badge"), eggInstallStatusLabel(e->status)},
           {QStringLiteral("summary"), e->summary},
           {QStringLiteral("lines"), lines},
           {QStringLiteral("errorTitle"), i18n("chat_message_card_egg_install_status_error")},
           {QStringLiteral("error"), e->error_msg},
           {QStringLiteral("detailsTitle"), i18n("chat_message_card_egg_install_status_details")},
           {QStringLiteral("details"), e->detail_text}};
}

// Builds the view of a single tool run. The caller's expanded flag counts only when there is a
// detail text, so a run with a summary alone is never reported as open.
M toolView(const ChatMessageCard& card, bool expanded) {
  const auto* t = card.as<ToolExecutionCardData>();
  if (!t) return {};
  const bool hasDetail = !t->detail_text.isEmpty();
  return M{{QStringLiteral("label"), i18n("chat_message_card_tool_execution_label")},
           {QStringLiteral("hasDetail"), hasDetail},
           {QStringLiteral("expanded"), hasDetail && expanded},
           {QStringLiteral("toggle"), expanded ? i18n("chat_message_card_tool_execution_collapse")
                                               : i18n("chat_message_card_tool_execution_expand")},
           {QStringLiteral("summary"), t->summary_text},
           {QStringLiteral("detailCaption"), i18n("chat_message_card_tool_execution_details")},
           {QStringLiteral("detail"), t->detail_text},
           {QStringLiteral("detailMonospace"), isMonospaceToolDetail(t->detail_text)}};
}

// Builds the view of several tool runs shown as one card. Only the summaries of the children are
// passed on, in their stored order, not their details.
M toolGroupView(const ChatMessageCard& card, bool expanded) {
  const auto* g = card.as<ToolExecutionGroupCard>();
  // The empty check has to stay ahead of the latest() call below, which needs at least one child
  // to name.
  if (!g || g->children.isEmpty()) return {};
  QVariantList steps;
  for (const ToolExecutionCardData& child : g->children) steps.append(child.summary_text);
  return M{{QStringLiteral("label"), i18n("chat_message_card_tool_execution_group_label")},
           {QStringLiteral("count"), int(g->children.size())},
           {QStringLiteral("expanded"), expanded},
           {QStringLiteral("toggle"), expanded ? i18n("chat_message_card_tool_execution_group_hide_all")
                                               : i18n("chat_message_card_tool_execution_group_show_all")},
           {QStringLiteral("latest"), g->latest().summary_text},
           {QStringLiteral("steps"), steps}};
}

// The flag here means collapsed, the opposite sense of the expanded flag of the tool cards. The
// full content and the one-line preview are both sent in either state, so toggling only changes
// which one the view picks.
M thinkingView(const ChatMessageCard& card, bool collapsed) {
  const auto* t = card.as<ThinkingCard>();
  if (!t) return {};
  return M{{QStringLiteral("label"), i18n("chat_message_card_thinking_label")},
           {QStringLiteral("collapsed"), collapsed},
           {QStringLiteral("toggle"),
            collapsed ? i18n("chat_message_card_thinking_expand") : i18n("chat_message_card_thinking_collapse")},
           {QStringLiteral("content"), t->content},
           {QStringLiteral("preview"), thinkingPreviewLine(t->content)}};
}

// Builds the view of a pairing code. The copied flag changes the caption of the copy action and is
// also passed on by itself, so the view need not compare translated texts.
M pairingView(const ChatMessageCard& card, bool copied) {
  const auto* p = card.as<AgentPairingCard>();
  if (!p) return {};
  // Label and command are empty together: without a hint there is no caption left standing alone.
  QString command;
  if (!p->command_hint.isEmpty()) command = i18n("chat_message_card_agent_pairing_command") + QStringLiteral(": ");
  return M{{QStringLiteral("label"), i18n("chat_message_card_agent_pairing_label")},
           {QStringLiteral("copied"), copied},
           {QStringLiteral("copyText"),
            copied ? i18n("chat_message_card_agent_pairing_copied") : i18n("chat_message_card_agent_pairing_copy")},
           {QStringLiteral("codeCaption"), i18n("chat_message_card_agent_pairing_code")},
           {QStringLiteral("code"), p->pairing_code},
           {QStringLiteral("instruction"), p->instruction_text},
           {QStringLiteral("commandLabel"), command},
           {QStringLiteral("command"), p->command_hint}};
}

// Text, fraction and tone come from the same clamped percent, so they cannot disagree. A percent
// of 45 gives "45%", 0.45 and the accent tone; 150 is clamped first and gives "100%", 1.0 and the
// success tone.
M progressView(const ChatMessageCard& card) {
  const auto* p = card.as<ProgressCard>();
  if (!p) return {};
  // Without a percent the text is empty and the fraction is -1.0. A real fraction lies between 0
  // and 1, so the negative value keeps "unknown" apart from a progress of 0.
  const auto shown = progressShownPercent(*p);
  return M{{QStringLiteral("label"), p->label},
           {QStringLiteral("percentText"), shown ? QString::number(*shown) + QLatin1Char('%') : QString()},
           {QStringLiteral("fraction"), shown ? double(*shown) / 100.0 : -1.0},
           {QStringLiteral("tone"), shown && *shown >= 100 ? rulesTone("success") : rulesTone("accent")}};
}

}  // namespace

// ---------------------------------------------------------------- approvals

QString execStatusLabel(const QString& status) {
  // The table holds keys, not translated texts, so it can be built once while the translation is
  // still looked up on each call.
  static const QHash<QString, const char*> keys{
      {QStringLiteral("approval-expired"), textKey("chat_message_card_exec_status_expired")},
      {QStringLiteral("approval-forwarded"), textKey("chat_message_card_exec_status_forwarded")},
      {QStringLiteral("approval-unavailable"), textKey("chat_message_card_exec_status_unavailable")},
      {QStringLiteral("resolved-allow-once"), textKey("chat_message_card_exec_status_resolved_allow_once")},
      {QStringLiteral("resolved-allow-always"), textKey("chat_message_card_exec_status_resolved_allow_always")},
      {QStringLiteral("resolved-allow-rule"), textKey("chat_message_card_exec_status_resolved_allow_rule")},
      {QStringLiteral("resolved-deny"), textKey("chat_message_card_exec_status_resolved_deny")},
      {QStringLiteral("running"), textKey("chat_message_card_exec_status_running")},
      {QStringLiteral("finished"), textKey("chat_message_card_exec_status_finished")},
      {QStringLiteral("denied"), textKey("chat_message_card_exec_status_denied")},
  };
  const char* key = keys.value(status, nullptr);
  // A status missing from the table is shown as it came, so a new one still gives a readable label
  // before it gets a translation.
  return key ? i18n(key) : status;
}

// The prefix test covers "resolved-allow-once", "resolved-allow-always" and "resolved-allow-rule"
// alike. Everything not named falls to the error tone, which includes "resolved-deny",
// "approval-expired" and any unknown status.
QString execApprovalStatusTone(const QString& status) {
  if (status == QLatin1String("approval-forwarded")) return rulesTone("forwarded");
  if (status == QLatin1String("running")) return rulesTone("running");
  if (status.startsWith(QLatin1String("resolved-allow")) || status == QLatin1String("finished"))
    return rulesTone("success");
  return rulesTone("error");
}

// Differs from execApprovalStatusTone in two cases: a forwarded approval is "primary" instead of
// "forwarded", and an unavailable one is "warning" instead of "error". A status added to one of
// them usually needs a decision in the other.
QString execStatusCardTone(const QString& status) {
  if (status == QLatin1String("approval-forwarded")) return rulesTone("primary");
  if (status == QLatin1String("approval-unavailable")) return rulesTone("warning");
  if (status == QLatin1String("running")) return rulesTone("running");
  if (status.startsWith(QLatin1String("resolved-allow")) || status == QLatin1String("finished"))
    return rulesTone("success");
  return rulesTone("error");
}

// The first test takes every "resolved-" status, so "resolved-deny" gets the check mark too; the
// icon says that the approval was settled and the tone says how. Statuses not named, such as
// "denied", end at the close icon.
QString execStatusIcon(const QString& status) {
  if (status.startsWith(QLatin1String("resolved-"))) return QStringLiteral("assets/icons/check.svg");
  if (status == QLatin1String("approval-expired")) return QStringLiteral("assets/icons/timer_off.svg");
  if (status == QLatin1String("approval-forwarded")) return QStringLiteral("assets/icons/forward.svg");
  if (status == QLatin1String("approval-unavailable")) return QStringLiteral("assets/icons/warning.svg");
  if (status == QLatin1String("running")) return QStringLiteral("assets/icons/terminal.svg");
  if (status == QLatin1String("finished")) return QStringLiteral("assets/icons/delivery_answered.svg");
  return QStringLiteral("assets/icons/close.svg");
}

// Labels a decision already taken, mostly with the same texts as the resolved statuses. The empty
// result for an unknown decision is a signal: execStatusView relies on it to fall back to the raw
// string.
QString execDecisionLabel(const QString& decision) {
  if (decision == QLatin1String("allow")) return i18n("chat_message_card_exec_approval_allow");
  if (decision == QLatin1String("allow-once")) return i18n("chat_message_card_exec_status_resolved_allow_once");
  if (decision == QLatin1String("allow-always")) return i18n("chat_message_card_exec_status_resolved_allow_always");
  if (decision == QLatin1String("allow-rule")) return i18n("chat_message_card_exec_status_resolved_allow_rule");
  if (decision == QLatin1String("deny")) return i18n("chat_message_card_exec_status_resolved_deny");
  return QString();
}

// Labels a decision that is still on offer, so the wording keys differ from execDecisionLabel. A
// rule must carry its index here: "allow-rule:3" puts 3 into the translated text, while a bare
// "allow-rule" gives nullopt, as does any unknown decision.
std::optional<QString> execDecisionButtonLabel(const QString& decision) {
  if (decision == QLatin1String("allow")) return i18n("chat_message_card_exec_approval_allow");
  if (decision == QLatin1String("allow-once")) return i18n("chat_message_card_exec_approval_allow_once");
  if (decision == QLatin1String("allow-always")) return i18n("chat_message_card_exec_approval_allow_always");
  if (decision == QLatin1String("deny")) return i18n("chat_message_card_exec_approval_deny");
  if (const auto n = rulesRuleIndex(decision)) return i18n("chat_message_card_exec_approval_allow_rule").arg(*n);
  return std::nullopt;
}

// Builds a key from any decision, known or not, and does not check that a text exists for it.
// "allow-once" becomes "chat_message_card_exec_approval_allow_once" and "allow-rule:3" ends in
// "allow_rule_3".
QString execDecisionButtonKey(const QString& decision) {
  // Indexed rules go first because the plain path below replaces only hyphens and would leave the
  // colon in the key. A rule whose index does not fit takes that plain path and keeps its colon.
  if (const auto n = rulesRuleIndex(decision))
    return QStringLiteral("chat_message_card_exec_approval_allow_rule_") + QString::number(*n);
  QString key = decision;
  key.replace(QLatin1Char('-'), QLatin1Char('_'));
  return QStringLiteral("chat_message_card_exec_approval_") + key;
}

// ---------------------------------------------------------------- frames

QString interactionToneName(ChatAgentInteractionResultTone tone) {
  // There is no default branch, so a compiler that checks switches over enums can point here when
  // a tone is added. Pending and info share the accent tone after the switch.
  switch (tone) {
    case ChatAgentInteractionResultTone::success:
      return rulesTone("success");
    case ChatAgentInteractionResultTone::warning:
      return rulesTone("warning");
    case ChatAgentInteractionResultTone::error:
      return rulesTone("error");
    case ChatAgentInteractionResultTone::pending:
    case ChatAgentInteractionResultTone::info:
      break;
  }
  return rulesTone("accent");
}

// Spaces around the status are ignored but case is not: " success " counts as success, "Success"
// as info. Pending is never returned, since no status string leads to it.
ChatAgentInteractionResultTone outcomeToneOf(const QString& status) {
  const QString s = status.trimmed();
  if (s == QLatin1String("success")) return ChatAgentInteractionResultTone::success;
  if (s == QLatin1String("warning")) return ChatAgentInteractionResultTone::warning;
  if (s == QLatin1String("error")) return ChatAgentInteractionResultTone::error;
  return ChatAgentInteractionResultTone::info;
}

// ---------------------------------------------------------------- status cards

QString agentStatusTone(const QString& status) {
  if (status == QLatin1String("success")) return rulesTone("success");
  if (status == QLatin1String("warning")) return rulesTone("warning");
  if (status == QLatin1String("error")) return rulesTone("error");
  return rulesTone("accent");
}

// Follows the same three statuses as agentStatusTone, with the info icon as the partner of the
// accent tone.
QString agentStatusIcon(const QString& status) {
  if (status == QLatin1String("success")) return QStringLiteral("assets/icons/check.svg");
  if (status == QLatin1String("warning")) return QStringLiteral("assets/icons/warning.svg");
  if (status == QLatin1String("error")) return QStringLiteral("assets/icons/error.svg");
  return QStringLiteral("assets/icons/info.svg");
}

// An unknown category is shown as its raw text. The "session" value also decides in
// agentStatusView whether the reference is shown, so the two comparisons have to use the same
// spelling.
QString agentStatusCategoryLabel(const QString& category) {
  if (category == QLatin1String("approval")) return i18n("chat_message_card_agent_status_category_approval");
  if (category == QLatin1String("question")) return i18n("chat_message_card_agent_status_category_question");
  if (category == QLatin1String("access")) return i18n("chat_message_card_agent_status_category_access");
  if (category == QLatin1String("session")) return i18n("chat_message_card_agent_status_category_session");
  return category;
}

// A running install takes the warning tone, whereas a running command has a tone of its own.
// Statuses outside these three stay neutral.
QString eggInstallTone(const QString& status) {
  if (status == QLatin1String("running")) return rulesTone("warning");
  if (status == QLatin1String("success")) return rulesTone("success");
  if (status == QLatin1String("failed")) return rulesTone("error");
  return rulesTone("accent");
}

QString eggInstallStatusLabel(const QString& status) {
  if (status == QLatin1String("running")) return i18n("chat_message_card_egg_install_status_running");
  if (status == QLatin1String("success")) return i18n("chat_message_card_egg_install_status_success");
  if (status == QLatin1String("failed")) return i18n("chat_message_card_egg_install_status_failed");
  return status;
}

// The steps include ways an install can end, such as "download_failed", as well as stages of
// progress. The tone does not come from here but from the separate status, through eggInstallTone.
QString eggInstallStepLabel(const QString& step) {
  static const QHash<QString, const char*> keys{
      {QStringLiteral("agent_created"), textKey("chat_message_card_egg_install_status_step_agent_created")},
      {QStringLiteral("downloaded"), textKey("chat_message_card_egg_install_status_step_downloaded")},
      {QStringLiteral("installed"), textKey("chat_message_card_egg_install_status_step_installed")},
      {QStringLiteral("completed"), textKey("chat_message_card_egg_install_status_step_completed")},
      {QStringLiteral("user_cancelled"), textKey("chat_message_card_egg_install_status_step_user_cancelled")},
      {QStringLiteral("target_not_found"), textKey("chat_message_card_egg_install_status_step_target_not_found")},
      {QStringLiteral("download_failed"), textKey("chat_message_card_egg_install_status_step_download_failed")},
  };
  const char* key = keys.value(step, nullptr);
  // An unknown step is shown by its raw name, so the line built in eggInstallView always has a
  // value.
  return key ? i18n(key) : step;
}

// ---------------------------------------------------------------- thinking, tools, progress

QString thinkingPreviewLine(const QString& content) {
  // Takes the first line with visible text. For "\n  \n  Plan \nnext" the first two lines trim to
  // nothing and the result is "Plan"; content that is empty or only blank gives an empty preview.
  // Trimming also drops the carriage return of Windows line ends.
  for (const QString& line : content.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) return t;
  }
  return QString();
}

bool isMonospaceToolDetail(const QString& detail) {
  // Trimming comes first so that a line break at the end does not count: "done\n" stays in the
  // normal font, while "a\nb" or a text that starts with a code fence is monospace.
  const QString t = detail.trimmed();
  return t.startsWith(QLatin1String("```")) || t.contains(QLatin1Char('\n'));
}

// Keeps "no percent" apart from 0 and brings values out of range to the nearest end: -5 becomes 0
// and 130 becomes 100. progressView relies on this range for its fraction.
std::optional<qint64> progressShownPercent(const ProgressCard& card) {
  if (!card.percent) return std::nullopt;
  return std::clamp<qint64>(*card.percent, 0, 100);
}

// Time already past is shown as zero, so -3 gives "00:00". Hours appear only when there are any
// and are not padded: 65 gives "01:05" and 3725 gives "1:02:05". They do not roll over into days,
// so 90000 gives "25:00:00".
QString formatCountdown(qint64 seconds) {
  const qint64 s = std::max<qint64>(0, seconds);
  const qint64 h = s / 3600, m = (s % 3600) / 60, r = s % 60;
  // The arguments ask for a width of two in base 10, padded with zeros, which keeps minutes and
  // seconds at two digits.
  const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
  const QString ss = QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0'));
  return h > 0 ? QString::number(h) + QLatin1Char(':') + mm + QLatin1Char(':') + ss : mm + QLatin1Char(':') + ss;
}

// ---------------------------------------------------------------- attached cards

std::optional<AgentStatusCard> attachedStatusCard(const ChatMessageCard& card, const char* slot) {
  const Json& value = jsonField(card.data, slot);
  if (!value.is_object()) return std::nullopt;
  const auto record = readCardRecord(ChatMessageCardType::agentStatus, value);
  if (!record) return std::nullopt;
  // std::get throws when the variant holds another type, so the card type passed to readCardRecord
  // and the type named here must be changed together. The record is returned by value and does not
  // depend on the outer card's lifetime.
  return std::get<AgentStatusCard>(*record);
}

// Works like attachedStatusCard for an execution status, with the same pairing of card type and
// record type to keep.
std::optional<ExecStatusCard> attachedExecStatus(const ChatMessageCard& card, const char* slot) {
  const Json& value = jsonField(card.data, slot);
  if (!value.is_object()) return std::nullopt;
  const auto record = readCardRecord(ChatMessageCardType::execStatus, value);
  if (!record) return std::nullopt;
  return std::get<ExecStatusCard>(*record);
}

// ---------------------------------------------------------------- read-only views

QVariantMap staticCardView(const ChatMessageCard& card, const StaticCardFlags& flags, const CardAgentNames& agentName) {
  using T = ChatMessageCardType;
  // The type picks the branch and as<>() then checks the record, so a card whose type and record
  // disagree gives an empty map. Single tool runs and tool groups both read flags.expanded.
  switch (card.type) {
    case T::userProfile: {
      const auto* u = card.as<UserProfileCard>();
      if (!u) return {};
      // The colour key is the user id, not the shown name, so it stays the same when the name
      // changes.
      return M{{QStringLiteral("caption"), i18n("chat_message_card_user_profile_label")},
               {QStringLiteral("name"), u->displayName()},
               {QStringLiteral("avatarUrl"), u->avatar_url},
               {QStringLiteral("colourKey"), u->user_id}};
    }
    case T::conversation: {
      const auto* c = card.as<ConversationCard>();
      if (!c) return {};
      // Only the exact type "group" counts as a group; any other session type, an empty one
      // included, is shown as a non-group conversation.
      return M{{QStringLiteral("title"), c->sessionTitle()},
               {QStringLiteral("group"), c->session_type == QLatin1String("group")}};
    }
    case T::execStatus:
      return execStatusView(card);
    case T::toolExecution:
      return toolView(card, flags.expanded);
    case T::toolExecutionGroup:
      return toolGroupView(card, flags.expanded);
    case T::eggInstallStatus:
      return eggInstallView(card, agentName);
    case T::agentStatus:
      return agentStatusView(card);
    case T::agentPairing:
      return pairingView(card, flags.copied);
    case T::callOwner: {
      const auto* c = card.as<CallOwnerCard>();
      if (!c) return {};
      // An unnamed agent gets its own sentence, since putting an empty name into the named one
      // would leave a gap in the text.
      return M{{QStringLiteral("text"), c->agent_name.isEmpty()
                                            ? i18n("chat_message_card_call_owner_asks")
                                            : i18n("chat_message_card_call_owner_asks_named").arg(c->agent_name)},
               {QStringLiteral("accept"), i18n("chat_message_card_call_owner_accept")}};
    }
    case T::thinking:
      return thinkingView(card, flags.thinkingCollapsed);
    case T::progress:
      return progressView(card);
    // These types have no read-only view here and give an empty map; a question card, for one,
    // builds its view in AgentQuestionCardState. Listing them instead of using a default lets the
    // compiler point out a new card type that has no branch.
    case T::execApproval:
    case T::agentQuestion:
    case T::agentOpenSession:
      break;
  }
  return {};
}

}  // namespace nolu
