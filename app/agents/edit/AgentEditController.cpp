/*
 * Keeps the state of the agent edit page and moves it between the form, the service and the
 * install guides. onInit fills the form from a passed agent, then starts loads of the record,
 * guides, voice models and categories, which may finish in different orders; the sync and select
 * methods therefore run again whenever one of their inputs arrives. save validates, builds the
 * payload, creates or updates the agent, uploads a picked avatar and takes over the server's
 * answer. save, remove and rotateApiKey share saving_ so that they don't overlap. Coroutines test
 * a LivenessGuard after awaiting, before touching members.
 */
#include "agents/edit/AgentEditController.h"

#include "agents/categories/AgentCategoryTree.h"
#include "agents/edit/AgentCreateController.h"
#include "agents/service/AgentService.h"
#include "agents/tab/AgentsListController.h"
#include "agents/voice/AgentVoiceRules.h"
#include "core/i18n/Translations.h"

#include <QUrl>

namespace nolu {

namespace {

// How long the button shows "saved" before it goes back to "idle".
constexpr qint64 kSavedShownMs = 2000;

// Marks a value that is still missing: a label "Agent ID" gives "<Agent ID>".
QString placeholderOf(const char* labelKey, const Translations& texts) {
  return QLatin1Char('<') + texts.text(QLatin1String(labelKey)) + QLatin1Char('>');
}

// Both sides are trimmed, so a value of blanks counts as empty; the result is empty when neither
// has text.
QString firstNonEmpty(const QString& a, const QString& b) {
  const QString t = a.trimmed();
  return t.isEmpty() ? b.trimmed() : t;
}

}  // namespace

// Fills the {{key}} marks of a guide. With agent id "42", "id={{agent_id}}" becomes "id=42";
// without an id and with the label "Agent ID" it becomes "id=<Agent ID>", or "id=%3CAgent%20ID%3E"
// in a link. A blank template gives an empty string, not placeholders.
QString renderGuideTemplate(const QString& templ, const AgentGuideValues& values, const Translations& texts,
                            bool forLink) {
  if (templ.trimmed().isEmpty()) return QString();
  struct Slot {
    const char* key;
    QString value;
    const char* label;
  };
  const Slot fills[] = {
      {"agent_name", values.agentName, textKey("ai_agent_name")},
      {"agent_id", values.agentId, textKey("ai_agent_api_agent_id")},
      {"api_endpoint", values.apiEndpoint, textKey("ai_agent_api_endpoint")},
      // A link is opened in the browser: the key would leak into its history
      // and the far side's logs, so it never goes into one.
      {"api_key", forLink ? QString() : values.apiKey, textKey("ai_agent_api_key")},
  };
  QString out = templ;
  for (const Slot& s : fills) {
    const QString value = s.value.trimmed();
    QString filled = value.isEmpty() ? placeholderOf(s.label, texts) : value;
    // Encoded value by value, not as a whole link: a name "a&b" turns into "a%26b" and cannot
    // split the query, while the template's own separators stay.
    if (forLink) filled = QString::fromUtf8(QUrl::toPercentEncoding(filled));
    out.replace(QStringLiteral("{{") + QLatin1String(s.key) + QStringLiteral("}}"), filled);
  }
  return out;
}

// Tries the current choice, then the preferred type, then the default, and skips those that are
// blank or not offered. With guides of types a and b, no current choice, preferred c and default
// b, the answer is b. When none fits, the first guide's type is used; without guides the result is
// empty.
QString chooseInstallType(const QList<AgentInstallGuide>& guides, const QString& current, const QString& preferred,
                          const QString& defaultType) {
  if (guides.isEmpty()) return QString();
  for (const QString& candidate : {current, preferred, defaultType}) {
    const QString wanted = normalizeInstallType(candidate);
    if (wanted.isEmpty()) continue;
    for (const AgentInstallGuide& g : guides)
      if (normalizeInstallType(g.type) == wanted) return wanted;
  }
  return normalizeInstallType(guides.first().type);
}

// Gives the text for the "copy all" action, or an empty string while the full API key is unknown,
// since a text without it would not connect a client. The guide's own copy template comes first,
// then the content of a guide that is not a link, then a plain list of the three values.
QString copyAllTextFor(const std::optional<AgentInstallGuide>& guide, const AgentGuideValues& values,
                       const Translations& texts) {
  if (values.apiKey.trimmed().isEmpty()) return QString();
  if (guide && !guide->copy_template.trimmed().isEmpty())
    return renderGuideTemplate(guide->copy_template.trimmed(), values, texts);
  if (guide && !guide->isLinkGuide() && !guide->content_template.trimmed().isEmpty())
    return renderGuideTemplate(guide->content_template, values, texts);
  const QString id = values.agentId.trimmed();
  const QString endpoint = values.apiEndpoint.trimmed();
  const QString key = values.apiKey.trimmed();
  // The plain list has no placeholders, so it needs the id and the endpoint as well as the key.
  if (id.isEmpty() || endpoint.isEmpty() || key.isEmpty()) return QString();
  const auto label = [&texts](const char* k) { return texts.text(QLatin1String(k)) + QLatin1Char(':'); };
  // Each label stands on its own line above its value, with an empty line between the three pairs.
  return QStringList{label(textKey("ai_agent_api_agent_id")), id,       QString(),
                     label(textKey("ai_agent_api_endpoint")), endpoint, QString(),
                     label(textKey("ai_agent_api_key")),      key}
      .join(QLatin1Char('\n'));
}

// The base class is initialised before deps_, so deps.clock is read before deps is moved from.
AgentEditController::AgentEditController(AgentEditDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

void AgentEditController::onInit() {
  const QVariantMap arguments = deps_.arguments.toMap();
  const QVariant agentArg = arguments.value(QStringLiteral("agent"));
  std::optional<AgentModel> given;
  // The exact type is required as well, so a value that could merely be converted to an AgentModel
  // is not taken for one.
  if (agentArg.canConvert<AgentModel>() && agentArg.metaType() == QMetaType::fromType<AgentModel>())
    given = agentArg.value<AgentModel>();
  if (given) fillFromAgent(*given);
  // An explicit "agent_id" wins over the id of the passed agent. With neither, the page stays in
  // create mode and no record is fetched.
  QString id = arguments.value(QStringLiteral("agent_id")).toString().trimmed();
  if (id.isEmpty() && given) id = given->id.trimmed();
  if (!id.isEmpty()) {
    isEditing_ = true;
    agentId_ = id;
    agentIdText_ = id;
    Q_EMIT formChanged();
    // The passed agent already fills the form; the fetched record replaces it when it arrives.
    loadAgent(id);
  }
  loadInstallGuides();
  loadVoiceModels();
  if (isEditing_) convertIntroductionMentions();
  // The lambda has parameters instead of captures because it is a coroutine: parameters are copied
  // into its frame, while captures would die with the temporary lambda at the end of this
  // statement, before the refresh returns.
  [](AgentEditController* self, LivenessGuard alive, std::function<QCoro::Task<>()> refresh) -> QCoro::Task<> {
    co_await refresh();
    if (!alive) co_return;
    Q_EMIT self->categoriesChanged();
    Q_EMIT self->formChanged();  // the category's name may only now be known
  }(this, guard(), deps_.refreshCategories.function());
}

void AgentEditController::onClose() {
  // Forgets the handle before the base class closes, so a later setSaveButtonState does not hand
  // the old timer to cancelTimer.
  saveStateTimer_ = nullptr;
  PageController::onClose();
}

// Takes a translation key. Messages that are already text, such as the service's last error, go to
// deps_.host.toast directly.
void AgentEditController::toast(const QString& key, bool error) const {
  deps_.host.toast(deps_.texts.text(key), error);
}

// Switching to voice needs the feature to be on. An agent that already has type 4 keeps it with
// the feature off, because fillFromAgent sets the type without coming through here.
void AgentEditController::setProviderType(int type) {
  if (type < 1 || type > 4 || type == providerType_) return;
  if (type == 4 && !voiceOffered() && providerType_ != 4) return;
  providerType_ = type;
  errors_.clear();
  Q_EMIT formChanged();
}

bool AgentEditController::voiceOffered() const { return deps_.isFeatureOn(QStringLiteral("agent_voice_llm")); }

QString AgentEditController::saveButtonStateName() const {
  switch (saveButtonState_) {
    case AgentSaveButtonState::saving:
      return QStringLiteral("saving");
    case AgentSaveButtonState::saved:
      return QStringLiteral("saved");
    case AgentSaveButtonState::idle:
      break;
  }
  return QStringLiteral("idle");
}

// A data URL lets the page show the picked picture before it is uploaded; empty when nothing is
// picked.
QString AgentEditController::pickedAvatarUrl() const {
  if (!pickedAvatarBytes_) return QString();
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pickedAvatarBytes_->toBase64());
}

// Looks only among the reachable categories. An id that is not there, perhaps because the
// categories have not loaded yet, shows the root label; onInit signals formChanged after the
// refresh so that the name is asked for again.
QString AgentEditController::categoryName() const {
  const QString id = categoryId_.trimmed();
  if (!id.isEmpty() && id != QLatin1String("0")) {
    for (const FlatCategory& f : flattenCategoryTree(deps_.categories()))
      if (f.category.id == id) return f.category.name;
  }
  return deps_.texts.text(QLatin1String(textKey("ai_agent_category_root")));
}

// Pre-order rows with their depth, enough for a flat list to draw the tree by indenting.
QVariantList AgentEditController::categoryRows() const {
  QVariantList out;
  for (const FlatCategory& f : flattenCategoryTree(deps_.categories()))
    out.append(QVariantMap{{QStringLiteral("id"), f.category.id},
                           {QStringLiteral("name"), f.category.name},
                           {QStringLiteral("depth"), f.depth}});
  return out;
}

// A blank id means the top level, stored as "0".
void AgentEditController::selectCategory(const QString& id) {
  const QString trimmed = id.trimmed();
  categoryId_ = trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
  Q_EMIT formChanged();
}

// The full key is shown when the page holds it. Otherwise the hint follows a row of dots, and with
// neither the result is empty.
QString AgentEditController::apiKeyShown() const {
  if (!apiKey_.isEmpty()) return apiKey_;
  if (!apiKeyHint_.isEmpty()) return QStringLiteral("••••••••") + apiKeyHint_;
  return QString();
}

// ---- the agent's record ----

void AgentEditController::fillFromAgent(const AgentModel& agent) {
  // Replaces the form with the agent's record. The field assignments come first, since the sync,
  // client type and mention steps at the end read them.
  name_ = agent.agent_name;
  introduction_ = agent.introduction;
  avatarUrl_ = agent.profile.avatar_url;
  // A picture picked earlier is dropped; otherwise the next save would upload it over the avatar
  // just loaded.
  pickedAvatarBytes_.reset();
  pickedAvatarFileName_.clear();
  // Keeps the introduction as the server sent it, so convertIntroductionMentions can tell whether
  // the text has changed since.
  loadedIntroduction_ = agent.introduction;
  modelProvider_ = agent.model_provider;
  systemPrompt_ = agent.system_prompt;
  localEndpoint_ = agent.local_endpoint;
  localModelName_ = agent.local_model_name;
  providerType_ = int(agent.provider_type);
  agentIdText_ = agent.id;
  apiEndpoint_ = agent.api_endpoint;
  apiKey_ = agent.api_key;
  apiKeyHint_ = agent.api_key_hint;
  categoryId_ = agent.category_id;
  // A record without a provider or model leaves the present values alone; syncVoiceModelOption
  // below then settles the selection if the models are loaded.
  if (!agent.voice_provider.isEmpty()) voiceProvider_ = agent.voice_provider;
  if (!agent.voice_model.isEmpty()) voiceModel_ = agent.voice_model;
  voiceEndpoint_ = agent.voice_endpoint;
  voiceId_ = agent.voice_id;
  voiceApiKeyHint_ = agent.voice_api_key_hint;
  // The limits are edited as text and turned back into numbers by buildSavePayload.
  maxCallSeconds_ = QString::number(agent.voice_max_call_seconds);
  dailyCallLimit_ = QString::number(agent.voice_daily_call_limit);
  allowVisitor_ = agent.voice_allow_visitor;
  welcomeByLocale_ = agent.voice_welcome_i18n;
  Q_EMIT formChanged();
  Q_EMIT voiceChanged();
  Q_EMIT introductionChanged();
  syncVoiceModelOption();
  applyClientType(agent.agent_client_type);
  Q_EMIT guideTextChanged();
  convertIntroductionMentions();
}

// Takes over the connection values and avatar address from an answer and leaves the other form
// fields as typed. Blank connection values come from the fallback: after an avatar upload whose
// answer lacks the API key, the key from the save's answer is still shown. The avatar address has
// no fallback.
void AgentEditController::applySavedAgent(const AgentModel& agent, const std::optional<AgentModel>& fallback) {
  const AgentModel none;
  const AgentModel& f = fallback ? *fallback : none;
  agentIdText_ = firstNonEmpty(agent.id, f.id);
  apiEndpoint_ = firstNonEmpty(agent.api_endpoint, f.api_endpoint);
  apiKeyHint_ = firstNonEmpty(agent.api_key_hint, f.api_key_hint);
  applyClientType(firstNonEmpty(agent.agent_client_type, f.agent_client_type));
  apiKey_ = firstNonEmpty(agent.api_key, f.api_key);
  avatarUrl_ = agent.profile.avatar_url;
  pickedAvatarBytes_.reset();
  pickedAvatarFileName_.clear();
  Q_EMIT formChanged();
  Q_EMIT guideTextChanged();
}

// The id is taken by value, so the coroutine frame has its own copy once onInit's local is gone.
// If the fetch fails, the form keeps what it had.
QCoro::Task<> AgentEditController::loadAgent(QString id) {
  const LivenessGuard alive = guard();
  const std::optional<AgentModel> agent = co_await deps_.service.getAgent(id);
  if (!alive || !agent) co_return;
  fillFromAgent(*agent);
}

// ---- install guides (the connection card) ----

QCoro::Task<> AgentEditController::loadInstallGuides() {
  if (installGuidesLoading_) co_return;
  const LivenessGuard alive = guard();
  installGuidesLoading_ = true;
  Q_EMIT guidesChanged();
  const std::optional<AgentInstallGuides> guides = co_await deps_.service.getAgentApiInstallGuides();
  if (!alive) co_return;
  installGuidesLoading_ = false;
  // A failed request keeps the guides and the choice already there.
  if (guides) {
    installGuides_ = guides->list;
    selectInstallType(guides->default_type);
  }
  Q_EMIT guidesChanged();
  Q_EMIT guideTextChanged();
}

// The argument is the server's default, not a choice; it counts only when neither the current nor
// the preferred type is among the guides.
void AgentEditController::selectInstallType(const QString& defaultType) {
  selectedInstallType_ = chooseInstallType(installGuides_, selectedInstallType_, preferredInstallType_, defaultType);
  Q_EMIT guidesChanged();
  Q_EMIT guideTextChanged();
}

void AgentEditController::applyClientType(const QString& clientType) {
  const QString type = normalizeInstallType(clientType);
  if (type.isEmpty()) return;
  // Remembered as well as selected, because the guides may not have arrived yet. In that case the
  // selection below finds nothing, and chooseInstallType uses the preferred type once they load.
  preferredInstallType_ = type;
  selectInstallTypeFromSheet(type);
}

// A type that no loaded guide has leaves the selection as it was.
void AgentEditController::selectInstallTypeFromSheet(const QString& type) {
  const QString wanted = normalizeInstallType(type);
  for (const AgentInstallGuide& g : installGuides_) {
    if (normalizeInstallType(g.type) != wanted) continue;
    selectedInstallType_ = wanted;
    Q_EMIT guidesChanged();
    Q_EMIT guideTextChanged();
    return;
  }
}

std::optional<AgentInstallGuide> AgentEditController::selectedGuide() const {
  // The test for an empty selection keeps a guide whose type normalizes to nothing from matching
  // when no type is selected.
  for (const AgentInstallGuide& g : installGuides_)
    if (normalizeInstallType(g.type) == selectedInstallType_ && !selectedInstallType_.isEmpty()) return g;
  return std::nullopt;
}

QVariantList AgentEditController::installGuideRows() const {
  QVariantList out;
  for (const AgentInstallGuide& g : installGuides_)
    out.append(QVariantMap{{QStringLiteral("type"), normalizeInstallType(g.type)},
                           {QStringLiteral("label"), g.label},
                           {QStringLiteral("intro"), g.intro.trimmed()},
                           {QStringLiteral("selected"), normalizeInstallType(g.type) == selectedInstallType_}});
  return out;
}

// The name comes from the form, unsaved edits included, so the guide texts follow the typing; the
// other three values come from the last answer or record.
AgentGuideValues AgentEditController::guideValues() const {
  return {name_.trimmed(), agentIdText_, apiEndpoint_, apiKey_};
}

// A link guide fills "link" and leaves "content" empty; other guides do the reverse. The link is
// rendered with forLink set, which puts the key's placeholder in it instead of the key. Without a
// label, the address itself serves as the link text.
QVariantMap AgentEditController::selectedGuideView() const {
  const std::optional<AgentInstallGuide> g = selectedGuide();
  if (!g) return {};
  const AgentGuideValues values = guideValues();
  const QString link = g->isLinkGuide() ? renderGuideTemplate(g->link_url, values, deps_.texts, true) : QString();
  return {{QStringLiteral("type"), g->type.trimmed()},
          {QStringLiteral("label"), g->label},
          {QStringLiteral("intro"), g->intro.trimmed()},
          {QStringLiteral("isLink"), g->isLinkGuide()},
          {QStringLiteral("link"), link},
          {QStringLiteral("linkText"), g->link_label.trimmed().isEmpty() ? link : g->link_label.trimmed()},
          {QStringLiteral("content"),
           g->isLinkGuide() ? QString() : renderGuideTemplate(g->content_template, values, deps_.texts)}};
}

QString AgentEditController::copyAllText() const { return copyAllTextFor(selectedGuide(), guideValues(), deps_.texts); }

void AgentEditController::copy(const QString& text) {
  // copyAllText is empty while the key is unknown; returning here avoids announcing a copy that
  // did not happen.
  if (text.isEmpty()) return;
  deps_.host.copyText(text);
  toast(QLatin1String(textKey("ai_agent_api_copied")), false);
}

QCoro::Task<> AgentEditController::openGuideLink() {
  const QString link = selectedGuideView().value(QStringLiteral("link")).toString();
  const QUrl url(link, QUrl::StrictMode);
  // The address comes from a template, so only web schemes are opened. Another scheme, or the
  // empty link of a guide that is not a link, ends in the failure toast.
  const bool web = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
  const LivenessGuard alive = guard();
  bool opened = false;
  if (web) opened = co_await deps_.host.openLink(url.toString(QUrl::FullyEncoded));
  if (alive && !opened) toast(QLatin1String(textKey("ai_agent_api_guide_open_failed")), true);
}

QCoro::Task<> AgentEditController::rotateApiKey() {
  // Only a saved agent of type 3 can get a new key, and not while another request of this page
  // runs.
  if (providerType_ != 3 || !agentId_ || saving_) co_return;
  const LivenessGuard alive = guard();
  // A new key cuts off the client that runs with the old one: asked first.
  {
    const bool go = co_await deps_.host.confirm(deps_.texts.text(QLatin1String(textKey("ai_agent_api_rotate"))),
                                                deps_.texts.text(QLatin1String(textKey("ai_agent_api_rotate_confirm"))),
                                                deps_.texts.text(QLatin1String(textKey("ai_agent_api_rotate"))), true);
    // saving_ is tested again because a save may have started while the question was open.
    if (!alive || !go || saving_) co_return;
  }
  saving_ = true;
  Q_EMIT formChanged();
  const std::optional<AgentModel> agent = co_await deps_.service.rotateAgentApiKey(*agentId_);
  if (!alive) co_return;
  // No fallback here: the old key must not fill in for a new one missing from the answer. If the
  // request fails, the shown key stays.
  if (agent) applySavedAgent(*agent, std::nullopt);
  saving_ = false;
  Q_EMIT formChanged();
}

// ---- voice state ----

QCoro::Task<> AgentEditController::loadVoiceModels() {
  if (voiceModelsLoading_) co_return;
  const LivenessGuard alive = guard();
  voiceModelsLoading_ = true;
  Q_EMIT voiceChanged();
  QList<VoiceModel> models = co_await deps_.service.getVoiceModels();
  if (!alive) co_return;
  voiceModelsLoading_ = false;
  // An empty answer keeps the earlier list, so a failed reload does not take the choices away.
  if (!models.isEmpty()) {
    voiceModels_ = std::move(models);
    syncVoiceModelOption();
  }
  Q_EMIT voiceChanged();
}

// Matches the agent's provider and model to an entry of the model list. Called both when the
// record and when the models arrive, as either can be first; without models it does nothing. An
// agent with no provider or model gets the first entry.
void AgentEditController::syncVoiceModelOption() {
  if (voiceModels_.isEmpty()) return;
  const QString model = voiceModel_.trimmed();
  if (voiceProvider_.isEmpty() || model.isEmpty()) {
    applyVoiceModelOption(voiceModels_.first().id);
    return;
  }
  for (const VoiceModel& m : voiceModels_) {
    if (m.provider == voiceProvider_ && m.model == model) {
      applyVoiceModelOption(m.id);
      return;
    }
  }
  // The agent's model is not in the list, so an entry for it goes in front and keeps it
  // selectable. With stored "p" and "m2" and a list holding only "m1", the rows become "p · m2"
  // and "m1".
  const QString current = QStringLiteral("__current__");
  // An entry made for an earlier provider and model goes first, so that the list holds at most one
  // with this id.
  voiceModels_.removeIf([&current](const VoiceModel& m) { return m.id == current; });
  VoiceModel stored;
  stored.id = current;
  stored.label = voiceProvider_ + QStringLiteral(" · ") + voiceModel_;
  stored.provider = voiceProvider_;
  stored.model = voiceModel_;
  stored.endpoint = voiceEndpoint_.trimmed();
  voiceModels_.prepend(stored);
  selectedVoiceOptionId_ = current;
  Q_EMIT voiceChanged();
}

// Copies the entry into the fields that are saved, replacing the endpoint the agent had, and
// offers that model's voices. An unknown id changes nothing.
void AgentEditController::applyVoiceModelOption(const QString& optionId) {
  for (const VoiceModel& m : voiceModels_) {
    if (m.id != optionId) continue;
    selectedVoiceOptionId_ = m.id;
    voiceProvider_ = m.provider;
    voiceModel_ = m.model;
    voiceEndpoint_ = m.endpoint;
    voicePresets_ = m.voices;
    Q_EMIT voiceChanged();
    return;
  }
}

QVariantList AgentEditController::voiceModelRows() const {
  QVariantList out;
  for (const VoiceModel& m : voiceModels_)
    out.append(QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("label"), m.label}});
  return out;
}

QVariantList AgentEditController::voicePresetRows() const {
  QVariantList out;
  for (const VoicePreset& p : voicePresets_)
    out.append(QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("label"), p.label}});
  return out;
}

QVariantMap AgentEditController::welcomeByLocaleMap() const {
  QVariantMap out;
  for (auto it = welcomeByLocale_.cbegin(); it != welcomeByLocale_.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

void AgentEditController::setWelcomeByLocale(const QVariantMap& map) {
  QMap<QString, QString> next;
  for (auto it = map.cbegin(); it != map.cend(); ++it) next.insert(it.key(), it.value().toString());
  // An equal map is not signalled, so a binding that writes back what it just read does not start
  // a loop.
  if (next == welcomeByLocale_) return;
  welcomeByLocale_ = next;
  Q_EMIT voiceChanged();
}

// An agent that was never saved has no id and is passed as an empty one.
bool AgentEditController::canStartTestCallNow() const {
  const bool callsOn = deps_.isFeatureOn(QStringLiteral("voice_call"));
  return canStartTestCall(providerType_, callsOn, agentId_.value_or(QString()));
}

void AgentEditController::startTestCall() {
  if (!canStartTestCallNow()) return;
  deps_.testCalls.startTestCall(*agentId_, name_.trimmed());
}

// ---- "@" references ----

QCoro::Task<> AgentEditController::convertIntroductionMentions() {
  // Turns the ids mentioned in the loaded introduction into names for editing. The tokens kept in
  // insertedTokens_ let buildSavePayload turn them back into ids. Without a loaded introduction
  // there is nothing to convert.
  if (!loadedIntroduction_) co_return;
  const QString captured = *loadedIntroduction_;
  const LivenessGuard alive = guard();
  QList<QPair<QString, QString>> directory;
  directory = co_await deps_.loadFriendNames();
  if (!alive) co_return;
  co_await deps_.service.loadAgents();
  if (!alive) co_return;
  // Both loads take time. If a newer record came in, the user typed, or another run already
  // converted the text, this result is out of date and would overwrite it.
  if (loadedIntroduction_ != captured || introduction_ != captured) co_return;
  // Agents go in after friends, so an agent's name wins if both have the same id.
  for (const AgentModel& a : allAgentsDeduped(deps_.service)) {
    const QString id = a.id.trimmed();
    const QString name = a.agent_name.trimmed();
    if (!id.isEmpty() && !name.isEmpty()) directory.append({id, name});
  }
  // A later entry for an id replaces an earlier one.
  QList<QPair<QString, QString>> unique;
  // Walks backwards and keeps the first entry it meets for an id: (1,A), (2,B), (1,C) becomes
  // (2,B), (1,C).
  for (qsizetype i = directory.size() - 1; i >= 0; --i) {
    const QString id = directory[i].first.trimmed();
    bool seen = false;
    for (const auto& u : unique) seen = seen || u.first == id;
    if (!seen) unique.prepend({id, directory[i].second.trimmed()});
  }
  const MentionConversion converted = mentionIdsToNames(captured, unique);
  insertedTokens_ = converted.tokens;
  introduction_ = converted.text;
  Q_EMIT introductionChanged();
}

// Notes a mention put in while editing, so that saving can map its name to the id. Blank parts and
// repeated pairs are ignored.
void AgentEditController::recordInsertedToken(const QString& id, const QString& name) {
  const InsertedIdToken token{id.trimmed(), name.trimmed()};
  if (token.id.isEmpty() || token.name.isEmpty() || insertedTokens_.contains(token)) return;
  insertedTokens_.append(token);
}

// ---- avatar ----

QCoro::Task<> AgentEditController::pickAvatar() {
  if (saving_) co_return;
  const LivenessGuard alive = guard();
  const std::optional<QPair<QByteArray, QString>> picked = co_await deps_.pickAvatar();
  // Cancelling the picker, or an empty file, keeps the picture picked before.
  if (!alive || !picked || picked->first.isEmpty()) co_return;
  pickedAvatarBytes_ = picked->first;
  // A name is always set, because save uploads the picture only when the file name is not empty.
  pickedAvatarFileName_ = picked->second.trimmed().isEmpty() ? QStringLiteral("agent_avatar.jpg") : picked->second;
  Q_EMIT formChanged();
}

// ---- save and delete ----

bool AgentEditController::validate() {
  // The errors shared with the create form come first; a voice error under the same key would
  // replace one of them.
  errors_ = agentFormErrors(name_, providerType_, localEndpoint_, deps_.texts);
  const QVariantMap voice = voiceSectionErrors(
      {providerType_, !voiceModels_.isEmpty(), selectedVoiceOptionId_, voiceModel_, voiceApiKey_, voiceApiKeyHint_},
      deps_.texts);
  for (auto it = voice.cbegin(); it != voice.cend(); ++it) errors_.insert(it.key(), it.value());
  Q_EMIT formChanged();
  return errors_.isEmpty();
}

// Sends the common fields and those of the chosen type; values typed for another type stay in the
// form but are not sent. Type 3 has no fields of its own.
std::optional<Json> AgentEditController::buildSavePayload() {
  const auto text = [](const QString& s) { return s.trimmed().toStdString(); };
  const auto number = [](const QString& s) {
    bool ok = false;
    const qint64 n = s.trimmed().toLongLong(&ok, 10);
    // Text that is not a whole number, such as "12a" or nothing, is sent as 0.
    return ok ? n : qint64(0);
  };
  Json payload = Json::object();
  payload["agent_name"] = text(name_);
  payload["introduction"] = mentionNamesToIds(introduction_, insertedTokens_).toStdString();
  payload["provider_type"] = providerType_;
  payload["category_id"] = categoryId_.toStdString();
  if (providerType_ == 1) {
    payload["model_provider"] = text(modelProvider_);
    payload["system_prompt"] = text(systemPrompt_);
  } else if (providerType_ == 2) {
    payload["local_endpoint"] = text(localEndpoint_);
    payload["local_model_name"] = text(localModelName_);
  } else if (providerType_ == 4) {
    payload["voice_provider"] = voiceProvider_.toStdString();
    payload["voice_model"] = text(voiceModel_);
    payload["voice_endpoint"] = text(voiceEndpoint_);
    payload["voice_id"] = text(voiceId_);
    payload["system_prompt"] = text(systemPrompt_);
    // Left out when nothing was typed, instead of being sent as an empty key.
    if (!voiceApiKey_.trimmed().isEmpty()) payload["voice_api_key"] = text(voiceApiKey_);
    payload["voice_max_call_seconds"] = number(maxCallSeconds_);
    payload["voice_daily_call_limit"] = number(dailyCallLimit_);
    payload["voice_allow_visitor"] = allowVisitor_;
    Json welcome = Json::object();
    for (auto it = welcomeByLocale_.cbegin(); it != welcomeByLocale_.cend(); ++it)
      welcome[it.key().toStdString()] = it.value().toStdString();
    payload["voice_welcome_i18n"] = welcome;
  }
  return payload;
}

void AgentEditController::setSaveButtonState(AgentSaveButtonState state, std::optional<qint64> resetAfterMs) {
  // A pending reset is cancelled first. If a new save starts 1500 ms after "saved" appeared, the
  // old timer would otherwise fire 500 ms into it.
  cancelTimer(saveStateTimer_);
  saveButtonState_ = state;
  Q_EMIT formChanged();
  if (!resetAfterMs) return;
  saveStateTimer_ = startSingleShot(*resetAfterMs, [this, state] {
    saveStateTimer_ = nullptr;
    if (saveButtonState_ != state) return;
    saveButtonState_ = AgentSaveButtonState::idle;
    Q_EMIT formChanged();
  });
}

// Creates or updates the agent, then uploads a picked avatar as a second request, because the
// upload needs the agent's id.
QCoro::Task<> AgentEditController::save() {
  if (saving_ || !validate()) co_return;
  if (providerType_ == 4 && (selectedVoiceOptionId_.isEmpty() || voiceModel_.trimmed().isEmpty())) {
    toast(QLatin1String(textKey("ai_voice_model_required")), true);
    co_return;
  }
  const LivenessGuard alive = guard();
  setSaveButtonState(AgentSaveButtonState::saving);
  saving_ = true;
  Q_EMIT formChanged();
  // Clears saving_ on each way out, the early co_returns included, when the coroutine's locals are
  // destroyed. The guard covers the case where the page went away in the meantime.
  struct Done {
    AgentEditController* self;
    LivenessGuard alive;
    ~Done() {
      if (!alive) return;
      self->saving_ = false;
      Q_EMIT self->formChanged();
    }
  } done{this, alive};
  const std::optional<Json> payload = buildSavePayload();
  // Worked out before the request, since a success changes both flags; the failure text depends on
  // it too.
  const bool creating = !isEditing_ || !agentId_;
  std::optional<AgentModel> saved;
  if (creating) {
    saved = co_await deps_.service.createAgent(*payload);
  } else {
    saved = co_await deps_.service.updateAgent(*agentId_, *payload);
  }
  if (!alive) co_return;
  if (!saved) {
    setSaveButtonState(AgentSaveButtonState::idle);
    const QString error = deps_.service.lastError().trimmed();
    if (!error.isEmpty()) {
      deps_.host.toast(error, true);
    } else {
      toast(QLatin1String(creating ? textKey("ai_agents_create_failed") : textKey("ai_agents_update_failed")), true);
    }
    co_return;
  }
  // Set before the avatar upload: if that fails, the next save updates this agent instead of
  // creating a second one.
  isEditing_ = true;
  agentId_ = saved->id;
  agentIdText_ = saved->id;
  AgentModel final = *saved;
  if (pickedAvatarBytes_ && !pickedAvatarFileName_.isEmpty()) {
    const ApiResult<AgentModel> uploaded =
        co_await deps_.service.uploadAgentAvatar(saved->id, *pickedAvatarBytes_, pickedAvatarFileName_);
    if (!alive) co_return;
    if (!uploaded.ok || !uploaded.data) {
      // The agent itself is saved by now. The picked picture stays, so another save tries the
      // upload again.
      setSaveButtonState(AgentSaveButtonState::idle);
      deps_.host.toast(uploaded.message.trimmed().isEmpty()
                           ? deps_.texts.text(QLatin1String(textKey("ai_agent_avatar_upload_failed")))
                           : uploaded.message,
                       true);
      co_return;
    }
    final = *uploaded.data;
    QStringList stale;
    // Both the address before the upload and the one after it are passed to forgetImages, once if
    // they are equal.
    for (const QString& url : {saved->profile.avatar_url.trimmed(), final.profile.avatar_url.trimmed()})
      if (!url.isEmpty() && !stale.contains(url)) stale << url;
    if (!stale.isEmpty()) deps_.forgetImages(stale);
  }
  // The upload's answer leads, and the save's answer fills its gaps.
  applySavedAgent(final, *saved);
  if (providerType_ == 4) {
    // The typed key has been sent, so the field is emptied and the hint from the save's answer
    // takes its place.
    voiceApiKeyHint_ = saved->voice_api_key_hint;
    voiceApiKey_.clear();
    Q_EMIT voiceChanged();
  }
  setSaveButtonState(AgentSaveButtonState::saved, kSavedShownMs);
  // Types 3 and 4 stay on the page after saving; types 1 and 2 close it and report "saved" to the
  // opener.
  if (providerType_ == 3 || providerType_ == 4) {
    toast(QLatin1String(textKey("common_save_success")), false);
  } else {
    deps_.host.closePage(agentEditorResultName(AgentEditorResult::saved));
  }
}

QCoro::Task<> AgentEditController::remove() {
  const LivenessGuard alive = guard();
  {
    const bool go = co_await deps_.host.confirm(deps_.texts.text(QLatin1String(textKey("common_confirm"))),
                                                deps_.texts.text(QLatin1String(textKey("ai_agents_delete_confirm"))),
                                                deps_.texts.text(QLatin1String(textKey("common_delete"))), true);
    if (!alive || !go) co_return;
  }
  // Tested after the question, because a save may have begun while it was open. An agent that was
  // never saved has nothing to delete.
  if (!agentId_ || saving_) co_return;
  saving_ = true;
  Q_EMIT formChanged();
  const bool deleted = co_await deps_.service.deleteAgent(*agentId_);
  if (!alive) co_return;
  saving_ = false;
  Q_EMIT formChanged();
  // The page closes only when the deletion worked; after a failure it stays with its contents.
  if (deleted) {
    deps_.host.closePage(agentEditorResultName(AgentEditorResult::deleted));
  } else {
    toast(QLatin1String(textKey("ai_agents_delete_failed")), true);
  }
}

// The context page is opened by agent id, so a new agent has to be saved first.
void AgentEditController::openContextFile() {
  if (isEditing_ && agentId_) {
    deps_.host.openRoute(QStringLiteral("/agent/context"), {{QStringLiteral("agent_id"), *agentId_}});
    return;
  }
  toast(QLatin1String(textKey("ai_agent_save_first")), false);
}

}  // namespace nolu
