#pragma once

#include "agents/records/AgentCatalogue.h"
#include "core/json/Json.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "sessions/records/AgentModel.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

namespace nolu {

class AgentService;
class Translations;

// The name check of the agent forms: the translated error, or none.
// Trimmed empty: required; more than 100 code points: too long; a code point
// below 32 or 127 (tabs and line breaks too): refused.
std::optional<QString> validateAgentName(const QString& text, const Translations& texts);
// The errors both agent forms show under their fields: "name", and
// "localEndpoint" for a local agent without one.
QVariantMap agentFormErrors(const QString& name, int providerType, const QString& localEndpoint,
                            const Translations& texts);

struct AgentCreateDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  QVariant arguments;
  Callback<void(const QString& text, bool error)> toast;
  // Opens the new agent's setup guide in place of the create page.
  Callback<QCoro::Task<>(AgentModel agent)> openSetupInPlace;
};

// The create page: step 0 chooses the kind of agent, step 1 asks only for
// what that kind needs (and an optional introduction); a created agent goes
// on to its setup guide.
class AgentCreateController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(int step READ step NOTIFY stepChanged)
  Q_PROPERTY(int providerType READ providerType NOTIFY stepChanged)
  Q_PROPERTY(
      bool optionalProfileExpanded READ optionalProfileExpanded WRITE setOptionalProfileExpanded NOTIFY formChanged)
  Q_PROPERTY(bool submitting READ submitting NOTIFY formChanged)
  Q_PROPERTY(bool voiceModelsLoading READ voiceModelsLoading NOTIFY voiceModelsChanged)
  // [{id, label}]
  Q_PROPERTY(QVariantList voiceModels READ voiceModelRows NOTIFY voiceModelsChanged)
  Q_PROPERTY(QString selectedVoiceModelId READ selectedVoiceModelId NOTIFY voiceModelsChanged)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY formChanged)
  Q_PROPERTY(QString introduction MEMBER introduction_ NOTIFY formChanged)
  Q_PROPERTY(QString modelProvider MEMBER modelProvider_ NOTIFY formChanged)
  Q_PROPERTY(QString systemPrompt MEMBER systemPrompt_ NOTIFY formChanged)
  Q_PROPERTY(QString localEndpoint MEMBER localEndpoint_ NOTIFY formChanged)
  Q_PROPERTY(QString localModelName MEMBER localModelName_ NOTIFY formChanged)
  Q_PROPERTY(QString voiceApiKey MEMBER voiceApiKey_ NOTIFY formChanged)
  // The validators' texts, set by submit (empty: fine).
  Q_PROPERTY(QVariantMap errors READ errors NOTIFY formChanged)

 public:
  explicit AgentCreateController(AgentCreateDeps deps, QObject* parent = nullptr);

  void onInit() override;

  int step() const { return step_; }
  int providerType() const { return providerType_; }
  bool optionalProfileExpanded() const { return optionalProfileExpanded_; }
  void setOptionalProfileExpanded(bool expanded);
  bool submitting() const { return submitting_; }
  bool voiceModelsLoading() const { return voiceModelsLoading_; }
  const QList<VoiceModel>& voiceModels() const { return voiceModels_; }
  QVariantList voiceModelRows() const;
  QString selectedVoiceModelId() const { return selectedVoiceModelId_; }
  QVariantMap errors() const { return errors_; }

  void setField(const char* name, const QString& value) { setProperty(name, value); }

  Q_INVOKABLE void selectType(int type);
  Q_INVOKABLE void backToTypeChoice();
  Q_INVOKABLE void selectVoiceModel(const QString& id);
  Q_INVOKABLE void retryVoiceModels() { loadVoiceModels(); }
  Q_INVOKABLE void submitForm() { submit(); }
  QCoro::Task<> loadVoiceModels();
  // The create request's body; none for a type outside 1..4 or a voice
  // agent without a known model.
  std::optional<Json> buildCreatePayload() const;
  QCoro::Task<> submit();

 Q_SIGNALS:
  void stepChanged();
  void formChanged();
  void voiceModelsChanged();

 private:
  // Runs the validators of the chosen type; true when all pass.
  bool validate();

  AgentCreateDeps deps_;
  int step_ = 0;
  int providerType_ = 0;
  bool optionalProfileExpanded_ = false;
  bool submitting_ = false;
  bool voiceModelsLoading_ = false;
  QList<VoiceModel> voiceModels_;
  QString selectedVoiceModelId_;
  QString name_;
  QString introduction_;
  QString modelProvider_;
  QString systemPrompt_;
  QString localEndpoint_ = QStringLiteral("http://localhost:11434");
  QString localModelName_ = QStringLiteral("gemma3:4b");
  QString voiceApiKey_;
  QVariantMap errors_;
};

}  // namespace nolu
