/*
 * Translates the fixed sentences that agents' plug-ins write into their status cards. A text is
 * split into lines, and each trimmed line is looked up first in a hash of whole sentences, then in
 * an ordered list of patterns whose capture groups become named parameters. The key found is
 * resolved through a lookup function, which lets the same code serve a given Translations or the
 * app-wide i18n. The tables are built on first use and then only read. Whenever a step finds
 * nothing, the line comes back unchanged.
 */
#include "agent_chat/cards/AgentStatusText.h"

#include "core/i18n/Translations.h"
#include "core/text/EcmaRegex.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace nolu {
namespace {

// A fixed UTF-8 text and the translation key it stands for. It serves both whole sentences and the
// toolbar type words, and it must match to the letter, final punctuation included.
struct ExactText {
  const char* text;
  const char* key;
};

// A sentence with variable parts. The first name in params belongs to capture group 1, the second
// to group 2, and so on, so a group added to or removed from the pattern needs the same change in
// params. The names must also equal the "@name" marks in the translated texts, or the value is
// never put in.
struct PatternRow {
  const char* pattern;  // ECMAScript
  const char* key;
  std::initializer_list<const char*> params;  // by capture group
};

// The keys are spelled out whole so that the key scan of the tests finds
// them (each needs a text in every locale).
const ExactText kExactTexts[] = {
    {"目录绑定成功。", textKey("chat_message_card_agent_status_text_bound_ok")},
    {"会话已过期，请新建会话后继续对话。", textKey("chat_message_card_agent_status_text_session_expired")},
    {"插件未在规定时间内响应，请稍后重试。", textKey("chat_message_card_agent_status_text_timeout_detail")},
    {"A workspace path is required.", textKey("chat_message_card_agent_status_text_err_cwd_required")},
    {"The workspace path is invalid.", textKey("chat_message_card_agent_status_text_err_cwd_invalid")},
    {"This chat is already bound to another workspace.",
     textKey("chat_message_card_agent_status_text_err_rebind_forbidden")},
    {"The session control action is invalid.", textKey("chat_message_card_agent_status_text_err_verb_invalid")},
    {"Choose a workspace folder before submitting again.",
     textKey("chat_message_card_agent_status_text_choose_folder")},
    {"Choose a valid workspace folder and try again.",
     textKey("chat_message_card_agent_status_text_choose_valid_folder")},
    {"Please try again.", textKey("chat_message_card_agent_status_text_try_again")},
    {"Exec approval allowed once.", textKey("chat_message_card_agent_status_text_exec_approval_once")},
    {"Exec approval allowed always.", textKey("chat_message_card_agent_status_text_exec_approval_always")},
    {"Exec approval allowed by rule.", textKey("chat_message_card_agent_status_text_exec_approval_rule")},
    {"Exec approval denied.", textKey("chat_message_card_agent_status_text_exec_approval_denied")},
    {"Exec approval submitted.", textKey("chat_message_card_agent_status_text_exec_approval_submitted")},
    {"Approval submission timed out.", textKey("chat_message_card_agent_status_text_exec_approval_submit_timeout")},
    {"The agent did not confirm the approval before the request timed out.",
     textKey("chat_message_card_agent_status_text_exec_approval_submit_timeout_detail")},
    {"Approval submission is unavailable.", textKey("chat_message_card_agent_status_text_exec_approval_unavailable")},
    {"Approval replies are not supported by the connected agent.",
     textKey("chat_message_card_agent_status_text_exec_approval_unavailable_detail")},
    {"Exec approvals are not enabled for this agent.",
     textKey("chat_message_card_agent_status_text_exec_approval_disabled")},
    {"This agent is not configured to accept approval replies.",
     textKey("chat_message_card_agent_status_text_exec_approval_disabled_detail")},
    {"You are not allowed to approve this request.",
     textKey("chat_message_card_agent_status_text_exec_approval_unauthorized")},
    {"The current approver does not have permission to submit this approval.",
     textKey("chat_message_card_agent_status_text_exec_approval_unauthorized_detail")},
    {"Exec approval expired.", textKey("chat_message_card_agent_status_text_exec_approval_expired")},
    {"This approval request is no longer valid.",
     textKey("chat_message_card_agent_status_text_exec_approval_expired_detail")},
    {"Failed to submit approval.", textKey("chat_message_card_agent_status_text_exec_approval_failed")},
    {"The agent rejected the approval request.",
     textKey("chat_message_card_agent_status_text_exec_approval_failed_detail")},
    {"Claude did not confirm the answer before the request timed out.",
     textKey("chat_message_card_agent_status_text_question_timeout_detail")},
    {"Reply recorded.", textKey("chat_message_card_agent_status_text_reply_recorded")},
    {"Approval recorded.", textKey("chat_message_card_agent_status_text_approval_recorded")},
    {"Approval could not be recorded.", textKey("chat_message_card_agent_status_text_approval_record_failed")},
    {"Reply could not be recorded.", textKey("chat_message_card_agent_status_text_reply_record_failed")},
    {"Request ID is required.", textKey("chat_message_card_agent_status_text_err_request_id_required")},
    {"The request could not be found.", textKey("chat_message_card_agent_status_text_err_request_not_found")},
    {"The request is no longer pending.", textKey("chat_message_card_agent_status_text_err_request_not_pending")},
    {"The reply format is invalid.", textKey("chat_message_card_agent_status_text_err_reply_invalid")},
    {"Claude did not accept the reply.", textKey("chat_message_card_agent_status_text_err_reply_rejected")},
    {"Paired! Say hi to Claude.", textKey("chat_message_card_agent_status_text_paired_ok")},
    {"该插件不支持目录绑定操作。", textKey("chat_message_card_agent_status_text_bind_unsupported")},
    {"请直接在插件中配置工作目录。", textKey("chat_message_card_agent_status_text_bind_unsupported_detail")},
    {"正在压缩上下文，请稍候...", textKey("chat_message_card_agent_status_text_compact_pending")},
    {"上下文压缩完成。", textKey("chat_message_card_agent_status_text_compact_done")},
    {"上下文压缩失败。", textKey("chat_message_card_agent_status_text_compact_failed")},
    {"请稍后重试。", textKey("chat_message_card_agent_status_text_retry_later")},
    {"上下文压缩超时。", textKey("chat_message_card_agent_status_text_compact_timeout")},
    {"用量查询超时。", textKey("chat_message_card_agent_status_text_usage_timeout")},
    {"当前会话尚未绑定，无法查询用量。", textKey("chat_message_card_agent_status_text_usage_no_binding")},
    {"未找到当前会话的用量数据。", textKey("chat_message_card_agent_status_text_usage_not_found")},
    {"当前连接暂不支持用量查询。", textKey("chat_message_card_agent_status_text_usage_unsupported")},
    {"用量查询参数无效。", textKey("chat_message_card_agent_status_text_usage_invalid_params")},
    {"用量查询失败。", textKey("chat_message_card_agent_status_text_usage_failed")},
    {"请先绑定会话后再试。", textKey("chat_message_card_agent_status_text_usage_no_binding_detail")},
    {"会话存在，但暂未采集到可用的 token 用量记录。",
     textKey("chat_message_card_agent_status_text_usage_not_found_detail")},
    {"请升级并重启 connector 后重试。", textKey("chat_message_card_agent_status_text_usage_unsupported_detail")},
    {"请求中缺少 session_id。", textKey("chat_message_card_agent_status_text_usage_invalid_params_detail")},
    {"Gemini 插件确认后会自动刷新工具栏最终状态。",
     textKey("chat_message_card_agent_status_text_gemini_toolbar_pending_detail")},
    {"当前插件版本未提供这个本地动作。",
     textKey("chat_message_card_agent_status_text_gemini_toolbar_unsupported_detail")},
};

// The order matters, because the first row that matches wins. The Gemini rows stand before the
// general switch rows: "Gemini 模型已切换为 X。" would also match "^(.+?)已切换为 (.+?)。$", which would take
// "Gemini 模型" as the type and miss the toolbar word "模型". A new narrow row therefore belongs above
// any wider one that also fits its sentence. Where a path is followed by a full stop, its group is
// greedy up to the last one, so "/srv/my.app." gives "/srv/my.app".
const PatternRow kPatternRows[] = {
    {"^已绑定 (.+)$", textKey("chat_message_card_agent_status_text_bound_path"), {"path"}},
    {"^No (.+?) session is bound to this chat\\.$",
     textKey("chat_message_card_agent_status_text_binding_missing"),
     {"provider"}},
    {"^Current (.+?) workspace is (.+)\\.$",
     textKey("chat_message_card_agent_status_text_where_path"),
     {"provider", "path"}},
    {"^(.+?) session is already bound\\.$", textKey("chat_message_card_agent_status_text_already_bound"), {"provider"}},
    {"^(.+?) workspace location is available\\.$",
     textKey("chat_message_card_agent_status_text_where_ok"),
     {"provider"}},
    {"^(.+?) session stopped for (.+)\\.$",
     textKey("chat_message_card_agent_status_text_stopped_path"),
     {"provider", "path"}},
    {"^(.+?) session stopped\\.$", textKey("chat_message_card_agent_status_text_stopped"), {"provider"}},
    {"^(.+?) session restarted for (.+)\\.$",
     textKey("chat_message_card_agent_status_text_restarted_path"),
     {"provider", "path"}},
    {"^(.+?) session restarted\\.$", textKey("chat_message_card_agent_status_text_restarted"), {"provider"}},
    {"^(.+?) session status is available\\.$", textKey("chat_message_card_agent_status_text_status_ok"), {"provider"}},
    {"^(.+?) session could not be opened\\.$",
     textKey("chat_message_card_agent_status_text_open_failed"),
     {"provider"}},
    {"^(.+?) session could not be stopped\\.$",
     textKey("chat_message_card_agent_status_text_stop_failed"),
     {"provider"}},
    {"^(.+?) session could not be restarted\\.$",
     textKey("chat_message_card_agent_status_text_restart_failed"),
     {"provider"}},
    {"^(.+?) workspace could not be read\\.$",
     textKey("chat_message_card_agent_status_text_where_failed"),
     {"provider"}},
    {"^(.+?) session status could not be read\\.$",
     textKey("chat_message_card_agent_status_text_status_failed"),
     {"provider"}},
    {"^(.+?) 会话操作超时。$", textKey("chat_message_card_agent_status_text_timeout"), {"provider"}},
    {"^(.+?) returned a runtime error\\.$", textKey("chat_message_card_agent_status_text_runtime_error"), {"provider"}},
    {"^(.+?) workspace path is required\\.$",
     textKey("chat_message_card_agent_status_text_open_cwd_required"),
     {"provider"}},
    {"^(.+?) workspace path is invalid\\.$",
     textKey("chat_message_card_agent_status_text_open_cwd_invalid"),
     {"provider"}},
    {"^(.+?) command completed\\.$", textKey("chat_message_card_agent_status_text_command_completed"), {"provider"}},
    {"^Workspace: (.+)$", textKey("chat_message_card_agent_status_text_detail_workspace"), {"path"}},
    {"^Worker: (.+)$", textKey("chat_message_card_agent_status_text_detail_worker"), {"status"}},
    {"^Question request (.+?) answers recorded\\.$",
     textKey("chat_message_card_agent_status_text_question_recorded"),
     {"request_id"}},
    {"^Question request (.+?) timed out\\.$",
     textKey("chat_message_card_agent_status_text_question_timeout"),
     {"request_id"}},
    {"^Question request (.+?) could not be recorded\\.$",
     textKey("chat_message_card_agent_status_text_question_record_failed"),
     {"request_id"}},
    {"^Pairing request (.+?) was denied\\. Ask the Claude Code user to request a new pairing code if you still need "
     "access\\.$",
     textKey("chat_message_card_agent_status_text_pairing_denied"),
     {"request_id"}},
    {"^正在切换 Gemini (.+?)到 (.+?)…$",
     textKey("chat_message_card_agent_status_text_gemini_toolbar_pending"),
     {"type", "label"}},
    {"^Gemini (.+?)已切换为 (.+?)。$",
     textKey("chat_message_card_agent_status_text_gemini_switched"),
     {"type", "label"}},
    {"^切换 Gemini (.+?)失败。$", textKey("chat_message_card_agent_status_text_gemini_switch_failed"), {"type"}},
    {"^Gemini 未能切换到 (.+?)。$",
     textKey("chat_message_card_agent_status_text_gemini_switch_failed_detail"),
     {"label"}},
    {"^Gemini 当前不支持切换(.+?)。$",
     textKey("chat_message_card_agent_status_text_gemini_switch_unsupported"),
     {"type"}},
    {"^切换 Gemini (.+?)超时。$", textKey("chat_message_card_agent_status_text_gemini_switch_timeout"), {"type"}},
    {"^(.+?)已切换为 (.+?)。$", textKey("chat_message_card_agent_status_text_switched"), {"type", "label"}},
    {"^(.+?)切换成功。$", textKey("chat_message_card_agent_status_text_switch_ok"), {"type"}},
    {"^切换(.+?)失败。$", textKey("chat_message_card_agent_status_text_switch_failed"), {"type"}},
    {"^未能切换到 (.+?)。$", textKey("chat_message_card_agent_status_text_switch_failed_detail"), {"label"}},
};

// The words a "type" parameter can carry, each translated on its own before it goes into the
// sentence. A word not listed here is inserted as the plug-in wrote it.
const ExactText kToolbarTypes[] = {
    {"模型", textKey("chat_message_card_agent_status_toolbar_type_model")},
    {"模式", textKey("chat_message_card_agent_status_toolbar_type_mode")},
    {"推理力度", textKey("chat_message_card_agent_status_toolbar_type_reasoning_effort")},
    {"设置", textKey("chat_message_card_agent_status_toolbar_type_setting")},
    {"审批模式", textKey("chat_message_card_agent_status_toolbar_type_approval_mode")},
};

// The ready-to-run form of a PatternRow; params keeps the order of the capture groups.
struct CompiledPattern {
  QRegularExpression re;
  QString key;
  QStringList params;
};

// The whole-sentence table as a hash, so that a known sentence is found without running a single
// pattern. The local static is built once, on the first call, and C++ makes that initialisation
// safe across threads. Should a sentence be listed twice, the later row replaces the earlier one.
const QHash<QString, QString>& exactTexts() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    // The sentences hold Chinese text and must be decoded as UTF-8; the keys are plain ASCII, for
    // which Latin-1 is enough.
    for (const ExactText& row : kExactTexts) m.insert(QString::fromUtf8(row.text), QString::fromLatin1(row.key));
    return m;
  }();
  return map;
}

// Built the same way as exactTexts, but keyed by the toolbar word found inside a sentence instead
// of by the sentence itself.
const QHash<QString, QString>& toolbarTypes() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    for (const ExactText& row : kToolbarTypes) m.insert(QString::fromUtf8(row.text), QString::fromLatin1(row.key));
    return m;
  }();
  return map;
}

// Compiled once, on first use, and kept: the status cards of a long chat
// run every line through them.
const std::vector<CompiledPattern>& patterns() {
  static const std::vector<CompiledPattern> compiled = [] {
    std::vector<CompiledPattern> out;
    out.reserve(std::size(kPatternRows));
    // Keeps the row order of kPatternRows, on which the first-match rule in localizeLine depends.
    for (const PatternRow& row : kPatternRows) {
      CompiledPattern p{ecma::regularExpression(QString::fromUtf8(row.pattern)), QString::fromLatin1(row.key), {}};
      // Has the expression compiled now, instead of at some later match.
      p.re.optimize();
      for (const char* name : row.params) p.params.append(QString::fromLatin1(name));
      out.push_back(std::move(p));
    }
    return out;
  }();
  return compiled;
}

// ECMAScript's trim: its white space and line terminators, U+FEFF included.
bool isEcmaSpace(QChar c) {
  switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The run of typographic spaces from U+2000 to U+200A. The zero-width space U+200B lies just
      // outside it and is kept as text.
      return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
  }
}

// Used in place of QString::trimmed, which does not strip U+FEFF. The second loop stops at begin,
// so a string of nothing but white space gives an empty result and never a negative length.
QString ecmaTrimmed(const QString& s) {
  qsizetype begin = 0, end = s.size();
  while (begin < end && isEcmaSpace(s.at(begin))) ++begin;
  while (end > begin && isEcmaSpace(s.at(end - 1))) --end;
  return s.mid(begin, end - begin);
}

// key -> its text in the user's language; the key itself when it has none.
using Lookup = std::function<QString(const QString& key)>;

// The key's text when it has one (a lookup that finds nothing gives the key).
QString translated(const Lookup& texts, const QString& key) {
  // Folds both signs of a missing text, an empty result and the key echoed back, into one empty
  // string, so callers need a single check and a raw key never reaches the card.
  const QString t = texts(key);
  return t.isEmpty() || t == key ? QString() : t;
}

// Every "@name" of a parameter replaced by its value, in one pass, so that a
// value that itself holds "@path" stays as it is. Longer names first.
QString withParams(const QString& text, const QList<std::pair<QString, QString>>& params) {
  QList<std::pair<QString, QString>> byLength = params;
  // If one name begins another, the shorter must not be tried first: with "id" and "id_full", the
  // mark "@id_full" would otherwise become the value of "id" followed by "_full".
  std::stable_sort(byLength.begin(), byLength.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  QString out;
  out.reserve(text.size());
  // Walks the text by hand because the step varies. With provider = "Claude", the text "@provider
  // ready" matches at i = 0, appends "Claude" and moves i to 9, the space before "ready". Values
  // go straight to the output and are not scanned again.
  for (qsizetype i = 0; i < text.size();) {
    if (text.at(i) == u'@') {
      const auto hit = std::find_if(byLength.cbegin(), byLength.cend(),
                                    [&](const auto& p) { return QStringView(text).mid(i + 1).startsWith(p.first); });
      if (hit != byLength.cend()) {
        out += hit->second;
        // Skips the "@" and the name, not the length of the value.
        i += 1 + hit->first.size();
        continue;
      }
    }
    // Also reached by an "@" that no known name follows; it is copied like any other character.
    out += text.at(i++);
  }
  return out;
}

// Takes one line through trimming, key lookup, parameter capture and translation. "Claude session
// stopped for /srv/app." is no whole sentence, so the patterns run; the matching row gives
// provider = "Claude" and path = "/srv/app", which withParams then puts into the translated text.
// A translated line loses the white space around it, while a line that is not translated keeps it.
QString localizeLine(const QString& line, const Lookup& texts) {
  const QString s = ecmaTrimmed(line);
  // A blank line returns as it came, with its spaces, which keeps the spacing between paragraphs.
  if (s.isEmpty()) return line;
  // Whole sentences go first for correctness as well as speed: "A workspace path is required."
  // would also match the pattern "^(.+?) workspace path is required\.$" and name "A" as the
  // provider.
  QString key = exactTexts().value(s);
  QList<std::pair<QString, QString>> params;
  if (key.isEmpty()) {
    for (const CompiledPattern& p : patterns()) {
      const QRegularExpressionMatch m = p.re.match(s);
      if (!m.hasMatch()) continue;
      key = p.key;
      for (qsizetype i = 0; i < p.params.size(); ++i) {
        // Group 0 is the whole match, hence i + 1. Trimming matters for the type lookup below: "切换
        // 模型失败。" captures " 模型" with its leading space, which would not be found in the toolbar
        // table.
        QString value = ecmaTrimmed(m.captured(int(i + 1)));
        // Only the "type" value is itself a word to translate. Paths, providers, labels and ids
        // stay as written, and so does a type whose word is unknown or has no translation.
        if (p.params.at(i) == QLatin1String("type")) {
          const QString typeKey = toolbarTypes().value(value);
          if (const QString word = typeKey.isEmpty() ? QString() : translated(texts, typeKey); !word.isEmpty())
            value = word;
        }
        params.append({p.params.at(i), value});
      }
      // Later rows may match too, but their captures would be wrong or would be appended to these.
      break;
    }
  }
  if (key.isEmpty()) return line;
  const QString text = translated(texts, key);
  // A known sentence without a translation falls back to the original line, untrimmed, so the user
  // sees the plug-in's words and not a key.
  if (text.isEmpty()) return line;
  // Without parameters the text is used untouched, so an "@" in it needs no care.
  return params.isEmpty() ? text : withParams(text, params);
}

QString localizeText(const QString& text, const Lookup& texts) {
  if (text.isEmpty()) return text;
  // Most of the work of splitting and joining is spared for a text of one line; the result is the
  // same.
  if (!text.contains(u'\n')) return localizeLine(text, texts);
  // The split keeps empty parts, so "a\n\nb" gives three lines and the join restores both line
  // feeds. With "\r\n" endings the "\r" stays on the line and is trimmed before matching; it is
  // lost only from lines that get translated.
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line = localizeLine(line, texts);
  return lines.join(u'\n');
}

// The lookup holds a reference to the tables and must not outlive them. Both callers below use it
// up within the call.
Lookup lookupIn(const Translations& texts) {
  return [&texts](const QString& key) { return texts.text(key); };
}

}  // namespace

// For a caller that already has a single line: there is no splitting, so text with inner line
// feeds is matched as one piece.
QString localizeAgentStatusLine(const QString& line, const Translations& texts) {
  return localizeLine(line, lookupIn(texts));
}

QString localizeAgentStatusText(const QString& text, const Translations& texts) {
  return localizeText(text, lookupIn(texts));
}

// Looks keys up through the app-wide i18n instead of given tables; the matching is identical.
QString localizeAgentStatusText(const QString& text) {
  return localizeText(text, [](const QString& key) { return i18n(key); });
}

}  // namespace nolu
