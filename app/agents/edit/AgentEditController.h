#pragma once

#include "agents/edit/AgentMentionTokens.h"
#include "agents/records/AgentCatalogue.h"
#include "agents/records/AgentCategory.h"
#include "core/AppEnums.h"
#include "core/json/Json.h"
#include "core/lifecycle/PageController.h"
#include "core/views/PageHost.h"
#include "core/wiring/Callback.h"
#include "sessions/records/AgentModel.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

namespace nolu {

class AgentService;
class Translations;

// The values a guide's templates are filled with.
struct AgentGuideValues {
  QString agentName;
  QString agentId;
  QString apiEndpoint;
  QString apiKey;
};

// A guide template with the agent's values put in; an empty value shows as
// "<" + its translated label + ">". A link never carries the API key (it
// would end up in the browser's history and the server's logs): there its
// placeholder stays the label, and every value is percent-encoded.
QString renderGuideTemplate(const QString& templ, const AgentGuideValues& values, const Translations& texts,
                            bool forLink = false);
// The install type to show: the first of current, preferred, default and the
// first guide's type that names a guide (normalised); empty without guides.
QString chooseInstallType(const QList<AgentInstallGuide>& guides, const QString& current, const QString& preferred,
                          const QString& defaultType);
// What "copy all" copies; empty while the key is not known.
QString copyAllTextFor(const std::optional<AgentInstallGuide>& guide, const AgentGuideValues& values,
                       const Translations& texts);

// The calls an agent's page places (the calls service).
class AgentTestCalls {
 public:
  virtual ~AgentTestCalls() = default;
  // A test call to the agent (id, shown name).
  virtual void startTestCall(const QString& agentId, const QString& name) = 0;
};

struct AgentEditDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  QVariant arguments;
  // Toasts, confirmations (destructive), the context page, closing, copying
  // and links.
  PageHost& host;
  // The category tree (refreshed on open) and whether a server flag is on.
  Callback<QList<AgentCategory>()> categories;
  Callback<QCoro::Task<>()> refreshCategories;
  Callback<bool(const QString& flag)> isFeatureOn;
  // Friends for the "@" references: reload, then id -> shown name.
  Callback<QCoro::Task<QList<QPair<QString, QString>>>()> loadFriendNames;
  // Picks and crops a picture: {bytes, file name}; none when cancelled or
  // failed (the picker shows its own error).
  Callback<QCoro::Task<std::optional<QPair<QByteArray, QString>>>()> pickAvatar;
  AgentTestCalls& testCalls;
  // Drops an avatar's cached file and image (old and new after an upload).
  Callback<void(const QStringList& urls)> forgetImages;
};

// The agent edit page: one agent's profile, category, kind with its fields,
// the agent API's credentials and install guides, the voice settings' state,
// and the delete. Without an agent it creates one at the first save.
class AgentEditController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(bool isEditing READ isEditing NOTIFY formChanged)
  Q_PROPERTY(QString agentIdText READ agentIdText NOTIFY formChanged)
  Q_PROPERTY(int providerType READ providerType WRITE setProviderType NOTIFY formChanged)
  Q_PROPERTY(bool voiceOffered READ voiceOffered CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY formChanged)
  // "idle", "saving", "saved"
  Q_PROPERTY(QString saveButtonState READ saveButtonStateName NOTIFY formChanged)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY formChanged)
  Q_PROPERTY(QString introduction MEMBER introduction_ NOTIFY introductionChanged)
  Q_PROPERTY(QString modelProvider MEMBER modelProvider_ NOTIFY formChanged)
  Q_PROPERTY(QString systemPrompt MEMBER systemPrompt_ NOTIFY formChanged)
  Q_PROPERTY(QString localEndpoint MEMBER localEndpoint_ NOTIFY formChanged)
  Q_PROPERTY(QString localModelName MEMBER localModelName_ NOTIFY formChanged)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY formChanged)
  // The picked picture as a data URL until it is uploaded; empty: none.
  Q_PROPERTY(QString pickedAvatarUrl READ pickedAvatarUrl NOTIFY formChanged)
  Q_PROPERTY(QString categoryId READ categoryId NOTIFY formChanged)
  Q_PROPERTY(QString categoryName READ categoryName NOTIFY formChanged)
  // [{id, name, depth}] depth-first
  Q_PROPERTY(QVariantList categoryRows READ categoryRows NOTIFY categoriesChanged)
  Q_PROPERTY(QVariantMap errors READ errors NOTIFY formChanged)
  // The connection card.
  Q_PROPERTY(QString apiEndpoint READ apiEndpoint NOTIFY formChanged)
  Q_PROPERTY(QString apiKey READ apiKey NOTIFY formChanged)
  Q_PROPERTY(QString apiKeyShown READ apiKeyShown NOTIFY formChanged)
  Q_PROPERTY(bool installGuidesLoading READ installGuidesLoading NOTIFY guidesChanged)
  // [{type, label, intro, selected}]
  Q_PROPERTY(QVariantList installGuideRows READ installGuideRows NOTIFY guidesChanged)
  Q_PROPERTY(QString selectedInstallType READ selectedInstallType NOTIFY guidesChanged)
  // The chosen guide as shown: {type, label, intro, isLink, linkText, link,
  // content}; empty without one.
  Q_PROPERTY(QVariantMap selectedGuide READ selectedGuideView NOTIFY guideTextChanged)
  Q_PROPERTY(QString copyAllText READ copyAllText NOTIFY guideTextChanged)
  // The voice section's fields.
  Q_PROPERTY(QVariantList voiceModels READ voiceModelRows NOTIFY voiceChanged)
  Q_PROPERTY(bool voiceModelsLoading READ voiceModelsLoading NOTIFY voiceChanged)
  Q_PROPERTY(QString selectedVoiceOptionId READ selectedVoiceOptionId NOTIFY voiceChanged)
  Q_PROPERTY(QString voiceModelName MEMBER voiceModel_ NOTIFY voiceChanged)
  Q_PROPERTY(QString voiceId MEMBER voiceId_ NOTIFY voiceChanged)
  Q_PROPERTY(QVariantList voicePresets READ voicePresetRows NOTIFY voiceChanged)
  Q_PROPERTY(QString voiceApiKey MEMBER voiceApiKey_ NOTIFY voiceChanged)
  Q_PROPERTY(QString voiceApiKeyHint READ voiceApiKeyHint NOTIFY voiceChanged)
  Q_PROPERTY(QVariantMap welcomeByLocale READ welcomeByLocaleMap WRITE setWelcomeByLocale NOTIFY voiceChanged)
  Q_PROPERTY(QString maxCallSeconds MEMBER maxCallSeconds_ NOTIFY voiceChanged)
  Q_PROPERTY(QString dailyCallLimit MEMBER dailyCallLimit_ NOTIFY voiceChanged)
  Q_PROPERTY(bool allowVisitor MEMBER allowVisitor_ NOTIFY voiceChanged)
  Q_PROPERTY(bool canStartTestCall READ canStartTestCallNow NOTIFY formChanged)

 public:
  explicit AgentEditController(AgentEditDeps deps, QObject* parent = nullptr);

  void onInit() override;
  void onClose() override;

  bool isEditing() const { return isEditing_; }
  QString agentIdText() const { return agentIdText_; }
  int providerType() const { return providerType_; }
  void setProviderType(int type);
  bool voiceOffered() const;
  bool saving() const { return saving_; }
  AgentSaveButtonState saveButtonState() const { return saveButtonState_; }
  QString saveButtonStateName() const;
  QString avatarUrl() const { return avatarUrl_; }
  QString pickedAvatarUrl() const;
  QString categoryId() const { return categoryId_; }
  QString categoryName() const;
  QVariantList categoryRows() const;
  QVariantMap errors() const { return errors_; }
  QString apiEndpoint() const { return apiEndpoint_; }
  QString apiKey() const { return apiKey_; }
  QString apiKeyShown() const;
  bool installGuidesLoading() const { return installGuidesLoading_; }
  QVariantList installGuideRows() const;
  QString selectedInstallType() const { return selectedInstallType_; }
  std::optional<AgentInstallGuide> selectedGuide() const;
  QVariantMap selectedGuideView() const;
  QString copyAllText() const;
  const QList<InsertedIdToken>& insertedTokens() const { return insertedTokens_; }
  QString introductionText() const { return introduction_; }

  void setField(const char* name, const QString& value) { setProperty(name, value); }

  Q_INVOKABLE void selectCategory(const QString& id);
  Q_INVOKABLE void selectInstallTypeFromSheet(const QString& type);
  // Records an "@" reference put into the introduction (the insert-id picker).
  Q_INVOKABLE void recordInsertedToken(const QString& id, const QString& name);
  Q_INVOKABLE void saveForm() { save(); }
  Q_INVOKABLE void deleteAgent() { remove(); }
  Q_INVOKABLE void rotateKey() { rotateApiKey(); }
  Q_INVOKABLE void pickAvatarFromPage() { pickAvatar(); }
  Q_INVOKABLE void openContextFile();
  Q_INVOKABLE void openGuideLinkFromPage() { openGuideLink(); }
  QCoro::Task<> openGuideLink();
  Q_INVOKABLE void copy(const QString& text);
  Q_INVOKABLE void copyAll() { copy(copyAllText()); }

  void fillFromAgent(const AgentModel& agent);
  void applySavedAgent(const AgentModel& agent, const std::optional<AgentModel>& fallback);
  void applyClientType(const QString& clientType);
  void selectInstallType(const QString& defaultType);
  QCoro::Task<> loadAgent(QString id);
  QCoro::Task<> loadInstallGuides();
  QCoro::Task<> loadVoiceModels();
  void syncVoiceModelOption();
  Q_INVOKABLE void applyVoiceModelOption(const QString& optionId);
  Q_INVOKABLE void startTestCall();
  QVariantList voiceModelRows() const;
  QVariantList voicePresetRows() const;
  bool voiceModelsLoading() const { return voiceModelsLoading_; }
  QString voiceApiKeyHint() const { return voiceApiKeyHint_; }
  QVariantMap welcomeByLocaleMap() const;
  void setWelcomeByLocale(const QVariantMap& map);
  bool canStartTestCallNow() const;
  QCoro::Task<> convertIntroductionMentions();
  QCoro::Task<> pickAvatar();
  std::optional<Json> buildSavePayload();
  QCoro::Task<> save();
  QCoro::Task<> remove();
  QCoro::Task<> rotateApiKey();
  void setSaveButtonState(AgentSaveButtonState state, std::optional<qint64> resetAfterMs = std::nullopt);

  // Voice state (the voice section edits it; the save reads it).
  QString voiceProvider() const { return voiceProvider_; }
  QString voiceModel() const { return voiceModel_; }
  QString voiceEndpoint() const { return voiceEndpoint_; }
  QString selectedVoiceOptionId() const { return selectedVoiceOptionId_; }
  const QList<VoiceModel>& voiceModels() const { return voiceModels_; }

 Q_SIGNALS:
  void formChanged();
  void introductionChanged();
  void categoriesChanged();
  void guidesChanged();
  void guideTextChanged();
  void voiceChanged();

 private:
  bool validate();
  AgentGuideValues guideValues() const;
  void toast(const QString& key, bool error) const;

  AgentEditDeps deps_;
  QString name_;
  QString introduction_;
  QString avatarUrl_;
  std::optional<QByteArray> pickedAvatarBytes_;
  QString pickedAvatarFileName_;
  QString modelProvider_;
  QString systemPrompt_;
  QString localEndpoint_ = QStringLiteral("http://localhost:11434");
  QString localModelName_ = QStringLiteral("gemma3:4b");
  QString voiceProvider_;
  QString voiceModel_;
  QString voiceEndpoint_;
  QList<VoiceModel> voiceModels_;
  QString selectedVoiceOptionId_;
  bool voiceModelsLoading_ = false;
  QString voiceId_;
  QList<VoicePreset> voicePresets_;
  QString voiceApiKey_;
  QString voiceApiKeyHint_;
  QString maxCallSeconds_ = QStringLiteral("0");
  QString dailyCallLimit_ = QStringLiteral("0");
  bool allowVisitor_ = false;
  QMap<QString, QString> welcomeByLocale_;
  int providerType_ = 3;
  bool saving_ = false;
  AgentSaveButtonState saveButtonState_ = AgentSaveButtonState::idle;
  QString agentIdText_;
  QString apiEndpoint_;
  QString apiKey_;
  QString apiKeyHint_;
  QList<AgentInstallGuide> installGuides_;
  bool installGuidesLoading_ = false;
  QString selectedInstallType_;
  QString categoryId_ = QStringLiteral("0");
  bool isEditing_ = false;
  std::optional<QString> agentId_;
  Timer* saveStateTimer_ = nullptr;
  QString preferredInstallType_;
  QList<InsertedIdToken> insertedTokens_;
  std::optional<QString> loadedIntroduction_;
  QVariantMap errors_;
};

}  // namespace nolu
