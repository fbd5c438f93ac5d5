/*
 * Runs the form that makes a new agent, from the choice of provider type to the opened setup
 * guide. selectType moves to step 1, and for type 4 also fetches the voice models. submit then
 * validates, builds the JSON body, sends it and hands the created agent to openSetupInPlace. The
 * fetch and the submit are coroutines on the object's own state, so they take a liveness guard
 * before the first co_await and test it after each one. The two free validators at the top keep no
 * state, and the edit form uses them too.
 */
#include "agents/edit/AgentCreateController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

namespace nolu {

// Trimming comes first, so a tab at either end is dropped while one inside the name is refused.
std::optional<QString> validateAgentName(const QString& text, const Translations& texts) {
  const QString name = text.trimmed();
  if (name.isEmpty()) return texts.text(QLatin1String(textKey("ai_agent_name_required")));
  // Counted in code points, not UTF-16 units: 100 emoji outside the basic plane take 200 QChars
  // and still pass.
  const QList<uint> points = name.toUcs4();
  if (points.size() > 100) return texts.text(QLatin1String(textKey("ai_agent_name_too_long")));
  for (uint c : points)
    if (c < 32 || c == 127) return texts.text(QLatin1String(textKey("ai_agent_name_invalid_control_chars")));
  return std::nullopt;
}

// A field without an error has no key in the map, so an empty map means the form may be sent.
QVariantMap agentFormErrors(const QString& name, int providerType, const QString& localEndpoint,
                            const Translations& texts) {
  QVariantMap errors;
  if (const std::optional<QString> e = validateAgentName(name, texts)) errors.insert(QStringLiteral("name"), *e);
  if (providerType == 2 && localEndpoint.trimmed().isEmpty())
    errors.insert(QStringLiteral("localEndpoint"), texts.text(QLatin1String(textKey("ai_agent_endpoint_required"))));
  return errors;
}

namespace {

// CRLF has to go before the lone CR: the other way round, "a\r\nb" would become "a\n\nb" with an
// extra blank line.
QString normalizedIntroduction(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.trimmed();
}

}  // namespace

AgentCreateController::AgentCreateController(AgentCreateDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

// The preset is read through its text, so the number 2 and the string "2" both open step 1 with
// type 2. A missing, unreadable or out-of-range value leaves the page at the type choice.
void AgentCreateController::onInit() {
  if (deps_.arguments.typeId() != QMetaType::QVariantMap) return;
  const QVariant preset = deps_.arguments.toMap().value(QStringLiteral("preset_provider_type"));
  bool ok = false;
  const int type = preset.toString().trimmed().toInt(&ok, 10);
  if (ok && type >= 1 && type <= 4) selectType(type);
}

void AgentCreateController::setOptionalProfileExpanded(bool expanded) {
  if (optionalProfileExpanded_ == expanded) return;
  optionalProfileExpanded_ = expanded;
  Q_EMIT formChanged();
}

QVariantList AgentCreateController::voiceModelRows() const {
  QVariantList out;
  for (const VoiceModel& m : voiceModels_)
    out.append(QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("label"), m.label}});
  return out;
}

// Errors of the previous type are dropped, as they may name fields the new type does not show. The
// model fetch is started but not awaited.
void AgentCreateController::selectType(int type) {
  if (type < 1 || type > 4) return;
  providerType_ = type;
  step_ = 1;
  errors_.clear();
  Q_EMIT stepChanged();
  Q_EMIT formChanged();
  if (type == 4) loadVoiceModels();
}

void AgentCreateController::backToTypeChoice() {
  step_ = 0;
  Q_EMIT stepChanged();
}

// The id is not looked up here; buildCreatePayload does that and gives no payload for an unknown
// one.
void AgentCreateController::selectVoiceModel(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) return;
  selectedVoiceModelId_ = trimmed;
  Q_EMIT voiceModelsChanged();
}

QCoro::Task<> AgentCreateController::loadVoiceModels() {
  // A filled list is kept for the life of the page; an empty answer leaves the way open for a
  // retry.
  if (voiceModelsLoading_ || !voiceModels_.isEmpty()) co_return;
  const LivenessGuard alive = guard();
  voiceModelsLoading_ = true;
  Q_EMIT voiceModelsChanged();
  QList<VoiceModel> models = co_await deps_.service.getVoiceModels();
  if (!alive) co_return;
  voiceModels_ = std::move(models);
  // Preselects the first model, unless one was chosen while the request ran.
  if (!voiceModels_.isEmpty() && selectedVoiceModelId_.isEmpty()) selectedVoiceModelId_ = voiceModels_.first().id;
  voiceModelsLoading_ = false;
  Q_EMIT voiceModelsChanged();
}

// Type 3 adds nothing to the four common fields. The category "0" puts the new agent at the top
// level.
std::optional<Json> AgentCreateController::buildCreatePayload() const {
  if (providerType_ < 1 || providerType_ > 4) return std::nullopt;
  Json out = Json::object();
  out["agent_name"] = name_.trimmed().toStdString();
  out["introduction"] = normalizedIntroduction(introduction_).toStdString();
  out["provider_type"] = providerType_;
  out["category_id"] = "0";
  if (providerType_ == 2) {
    out["local_endpoint"] = localEndpoint_.trimmed().toStdString();
    out["local_model_name"] = localModelName_.trimmed().toStdString();
  } else if (providerType_ == 1) {
    out["model_provider"] = modelProvider_.trimmed().toStdString();
    out["system_prompt"] = systemPrompt_.trimmed().toStdString();
  } else if (providerType_ == 4) {
    const QString id = selectedVoiceModelId_.trimmed();
    const VoiceModel* model = nullptr;
    for (const VoiceModel& m : voiceModels_)
      if (m.id == id) model = &m;
    if (!model) return std::nullopt;
    out["voice_provider"] = model->provider.toStdString();
    out["voice_model"] = model->model.toStdString();
    out["voice_endpoint"] = model->endpoint.toStdString();
    out["voice_id"] = model->voices.isEmpty() ? std::string() : model->voices.first().id.toStdString();
    out["voice_api_key"] = voiceApiKey_.trimmed().toStdString();
  }
  return out;
}

// Starts from a fresh map, so errors fixed since the last attempt disappear.
bool AgentCreateController::validate() {
  errors_ = agentFormErrors(name_, providerType_, localEndpoint_, deps_.texts);
  if (providerType_ == 4) {
    if (selectedVoiceModelId_.trimmed().isEmpty())
      errors_.insert(QStringLiteral("voiceModel"), deps_.texts.text(QLatin1String(textKey("ai_voice_model_required"))));
    if (voiceApiKey_.trimmed().isEmpty())
      errors_.insert(QStringLiteral("voiceApiKey"),
                     deps_.texts.text(QLatin1String(textKey("ai_voice_api_key_required"))));
  }
  Q_EMIT formChanged();
  return errors_.isEmpty();
}

QCoro::Task<> AgentCreateController::submit() {
  if (providerType_ < 1 || providerType_ > 4 || submitting_) co_return;
  if (!validate()) co_return;
  const std::optional<Json> payload = buildCreatePayload();
  // Reached when a model id is selected but is not in the loaded list, which validate does not
  // check.
  if (!payload) {
    deps_.toast(deps_.texts.text(QLatin1String(textKey("ai_voice_model_required"))), true);
    co_return;
  }
  const LivenessGuard alive = guard();
  submitting_ = true;
  Q_EMIT formChanged();
  // Cleared first, so that a reason read after a failure belongs to this request.
  deps_.service.clearLastError();
  const std::optional<AgentModel> agent = co_await deps_.service.createAgent(*payload);
  if (!alive) co_return;
  if (!agent) {
    submitting_ = false;
    Q_EMIT formChanged();
    const QString reason = deps_.service.lastError().trimmed();
    deps_.toast(reason.isEmpty() ? deps_.texts.text(QLatin1String(textKey("ai_agents_create_failed"))) : reason, true);
    co_return;
  }
  // submitting_ stays true until the guide has opened, so a second tap cannot create another
  // agent. Opening it may end this page, hence the second guard test.
  co_await deps_.openSetupInPlace(*agent);
  if (!alive) co_return;
  submitting_ = false;
  Q_EMIT formChanged();
}

}  // namespace nolu
