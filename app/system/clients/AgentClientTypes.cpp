/*
 * Holds a fixed table of agent clients and turns loosely spelled JSON fields into names to show.
 * Values pass through optionalText, then normalizeClientKey, whose key is looked up in the table
 * or tested as an adapter kind. providerDisplayName sits on top: it picks between the provider,
 * the client fields and the model id, and falls back to displayValue. The table and the patterns
 * are function-local statics, built on first use and not changed afterwards.
 */
#include "system/clients/AgentClientTypes.h"

#include "core/json/JsonReaders.h"

#include <QHash>
#include <QRegularExpression>

namespace nolu {

namespace {

struct Row {
  const char* id;
  const char* label;
  const char* icon;
  const char* command;
  bool monochrome;
};

// Row order is the display order, and table() derives each row's order and index from it, so
// moving a row renumbers others. Ids must stay lower case and unique: look-ups lower-case the key
// first, and a repeated id would overwrite the earlier index entry.
constexpr Row kRows[] = {
    {"openclaw", "OpenClaw", "openclaw.svg", "openclaw", false},
    {"claude", "Claude", "anthropic.svg", "claude", true},
    {"codex", "Codex", "openai.svg", "codex", true},
    {"gemini", "Gemini", "googlegemini.svg", "gemini", true},
    {"qwen", "Qwen", "qwen.svg", "qwen", true},
    {"pi", "Pi", "pi.svg", "pi", false},
    {"hermes", "Hermes", "hermes.svg", "hermes", false},
    {"gantrel", "Gantrel", "gantrel.svg", "gantrel", false},
    {"pellisk", "Pellisk", "pellisk.svg", "pellisk", false},
    {"opencode", "OpenCode", "opencode.svg", "opencode", false},
    {"kiro", "Kiro", "kiro.svg", "kiro-cli", false},
    {"copilot", "GitHub Copilot", "github-copilot.svg", "gh", true},
    {"agy", "Antigravity", "agy.svg", "agy", true},
    {"kimi", "Kimi", "kimi.svg", "kimi", true},
};

struct Table {
  QList<AgentClientTypeInfo> rows;
  QHash<QString, int> byId;
};

// The table is built once and never modified, so the references and row pointers handed out stay
// valid until static destruction at exit.
const Table& table() {
  static const Table built = [] {
    Table t;
    int order = 0;
    for (const Row& r : kRows) {
      t.byId.insert(QLatin1String(r.id), order);
      t.rows.append({QLatin1String(r.id), QLatin1String(r.label),
                     QStringLiteral("assets/icons/agent_clients/") + QLatin1String(r.icon), QLatin1String(r.command),
                     order, r.monochrome});
      ++order;
    }
    return t;
  }();
  return built;
}

}  // namespace

const QList<AgentClientTypeInfo>& agentClientTypes() { return table().rows; }

const AgentClientTypeInfo* agentClientTypeById(const QString& key) {
  const QString id = key.trimmed().toLower();
  if (id.isEmpty()) return nullptr;
  const auto it = table().byId.constFind(id);
  return it == table().byId.constEnd() ? nullptr : &table().rows.at(*it);
}

std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const QString text = jsonTextForm(value).trimmed();
  if (text.isEmpty() || text == u"null") return std::nullopt;
  return text;
}

// For example "GitHub_Copilot/gpt" is lowered to "github_copilot/gpt", cut to "github_copilot",
// stripped to "githubcopilot" and mapped to "copilot". Aliases are matched last, so their keys
// must be written in the stripped form. A value starting with "/" gives an empty key, not none.
std::optional<QString> normalizeClientKey(const Json& value) {
  const std::optional<QString> text = optionalText(value);
  if (!text) return std::nullopt;
  QString key = text->toLower();
  if (const qsizetype slash = key.indexOf(u'/'); slash >= 0) key = key.left(slash);
  key = key.trimmed();
  // ECMAScript's \s: every Unicode space separator and the line breaks.
  static const QRegularExpression separators(
      QStringLiteral("[-_\\t\\n\\v\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
                     "\\x{3000}\\x{feff}]+"));
  key.remove(separators);
  static const QHash<QString, QString> aliases{{QStringLiteral("githubcopilot"), QStringLiteral("copilot")},
                                               {QStringLiteral("opencodebase"), QStringLiteral("opencode")},
                                               {QStringLiteral("antigravity"), QStringLiteral("agy")},
                                               {QStringLiteral("moonshot"), QStringLiteral("kimi")}};
  return aliases.value(key, key);
}

bool isAdapterKind(const Json& value) {
  const std::optional<QString> key = normalizeClientKey(value);
  return key && (*key == u"acp" || *key == u"agentapi" || *key == u"api");
}

std::optional<QString> clientLabelOf(const QList<Json>& values) {
  for (const Json& value : values) {
    const std::optional<QString> key = normalizeClientKey(value);
    if (!key || isAdapterKind(value)) continue;
    if (const AgentClientTypeInfo* row = agentClientTypeById(*key)) return row->label;
    if (*key == u"deepseek") return QStringLiteral("DeepSeek");
  }
  return std::nullopt;
}

// The tests run in order and the first hit wins, so an id holding two names, such as
// "deepseek-r1-distill-qwen", gives "Qwen".
std::optional<QString> modelVendorLabel(const Json& modelId) {
  const std::optional<QString> text = optionalText(modelId);
  if (!text) return std::nullopt;
  const QString id = text->toLower();
  if (id.contains(u"kimi") || id.contains(u"moonshot")) return QStringLiteral("Kimi");
  if (id.contains(u"gemini")) return QStringLiteral("Gemini");
  if (id.contains(u"qwen") || id.contains(u"qwq")) return QStringLiteral("Qwen");
  if (id.contains(u"claude")) return QStringLiteral("Claude");
  if (id.contains(u"deepseek")) return QStringLiteral("DeepSeek");
  if (id.contains(u"copilot")) return QStringLiteral("GitHub Copilot");
  return std::nullopt;
}

QString providerDisplayName(const Json& record) {
  const Json& provider = jsonField(record, "provider");
  QList<Json> clientKeys;
  for (const char* key : {"agent_client_type", "agentClientType", "client_type", "clientType", "provider_key",
                          "providerKey", "adapter_id", "adapterId"})
    clientKeys.append(jsonField(record, key));
  // An adapter kind hides the real client, so other fields are asked first: provider "acp" with
  // client_type "codex" gives "Codex"; with no known client but model_id "qwen-max" it gives
  // "Qwen"; with neither it shows "acp".
  if (isAdapterKind(provider)) {
    if (const std::optional<QString> label = clientLabelOf(clientKeys)) return *label;
    if (const std::optional<QString> vendor = modelVendorLabel(jsonField(record, "model_id"))) return *vendor;
    return displayValue(provider);
  }
  if (const std::optional<QString> label = clientLabelOf({provider})) return *label;
  return displayValue(provider);
}

QString displayValue(const Json& value) {
  static const QString dash = QStringLiteral("\u2014");
  if (value.is_null()) return dash;
  const QString text = jsonTextForm(value);
  if (text.isEmpty()) return dash;
  if (!value.is_number()) return text;
  // Matches the gaps inside a number that have a multiple of three digits after them: 1234567
  // becomes 1,234,567, and \B keeps a comma from going in front of 123.
  static const QRegularExpression groups(QStringLiteral("\\B(?=(\\d{3})+(?!\\d))"));
  QString grouped = text;
  grouped.replace(groups, QStringLiteral(","));
  return grouped;
}

}  // namespace nolu
