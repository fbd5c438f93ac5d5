/*
 * Declares the controller the setup guide page binds to, together with the services and callbacks
 * it is given. The properties are read-only and fall into three groups, each with its own signal:
 * the agent's values, the progress flags, and the guides with the task made from them. QML acts
 * through the invokable methods, several of which merely start a coroutine and drop its task.
 */
#pragma once

#include "agents/records/AgentCatalogue.h"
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

// Only references to these are held here, so the declarations suffice; the source file includes
// the full types.
class AgentService;
class Translations;

// The service, clock and texts are held by reference and must outlive the controller. The
// callbacks are called without a test for being set, so all of them have to be supplied.
struct AgentSetupGuideDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  // Read once, in start(); a later change has no effect.
  QVariant arguments;
  Callback<void(const QString& text)> copyToClipboard;
  // The id of the private session it opened (empty: none).
  Callback<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> openPrivateChatWithPeer;
  // Opens a page and completes when it closes.
  Callback<QCoro::Task<>(QString route, QVariantMap arguments)> navigateToRoute;
  Callback<void(QVariant result)> closeCurrentPage;
  // error is true for the failed chat and false for the note that something was copied.
  Callback<void(const QString& text, bool error)> toast;
};

// The page shown once an agent was made: for an agent-API agent what its
// outside client needs (id, endpoint, key, a ready task for the chosen kind
// of client) and whether it has connected; for the other kinds that it is
// ready. The key stays in this controller's memory only.
class AgentSetupGuideController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY agentChanged)
  Q_PROPERTY(QString agentName READ agentName NOTIFY agentChanged)
  Q_PROPERTY(QString agentId READ agentId NOTIFY agentChanged)
  Q_PROPERTY(QString apiEndpoint READ apiEndpoint NOTIFY agentChanged)
  Q_PROPERTY(QString apiKeyDisplay READ apiKeyDisplay NOTIFY agentChanged)
  Q_PROPERTY(bool hasApiKey READ hasApiKey NOTIFY agentChanged)
  Q_PROPERTY(bool isAgentApi READ isAgentApi NOTIFY agentChanged)
  Q_PROPERTY(bool isOnline READ isOnline NOTIFY agentChanged)
  Q_PROPERTY(bool loadingAgent READ loadingAgent NOTIFY stateChanged)
  Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
  Q_PROPERTY(bool loadingGuides READ loadingGuides NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
  // [{type, label, intro}] in the catalogue's order.
  Q_PROPERTY(QVariantList installGuides READ installGuideList NOTIFY guidesChanged)
  Q_PROPERTY(QString selectedInstallType READ selectedInstallType NOTIFY guidesChanged)
  Q_PROPERTY(QString selectedGuideLabel READ selectedGuideLabel NOTIFY guidesChanged)
  Q_PROPERTY(QString setupTask READ setupTask NOTIFY guidesChanged)

 public:
  explicit AgentSetupGuideController(AgentSetupGuideDeps deps, QObject* parent = nullptr);

  // The task is dropped on purpose: a QCoro task starts running when called and goes on without
  // its handle. The guard inside start() covers a page closed meanwhile.
  void onInit() override { start(); }

  const std::optional<AgentModel>& agent() const { return agent_; }
  bool hasAgent() const { return agent_.has_value(); }
  QString agentName() const { return agent_ ? agent_->agent_name : QString(); }
  QString agentId() const { return agentId_; }
  QString apiEndpoint() const { return apiEndpoint_; }
  // No property exposes the full key; QML gets apiKeyDisplay and hasApiKey. The task template does
  // receive it, though.
  QString apiKey() const { return apiKey_; }
  QString apiKeyDisplay() const;
  // True for a full key only. With just a hint this is false although apiKeyDisplay has text to
  // show.
  bool hasApiKey() const { return !apiKey_.trimmed().isEmpty(); }
  // False as long as no agent is loaded, so the guides are not requested before its kind is known.
  bool isAgentApi() const { return agent_ && agent_->provider_type == 3; }
  bool isOnline() const { return agent_ && agent_->online; }
  bool loadingAgent() const { return loadingAgent_; }
  bool checking() const { return checking_; }
  bool loadingGuides() const { return loadingGuides_; }
  bool busy() const { return busy_; }
  // Loading the guides is left out, so the page does not count as busy while only the catalogue is
  // on its way.
  bool isBusy() const { return loadingAgent_ || checking_ || busy_; }
  const QList<AgentInstallGuide>& installGuides() const { return installGuides_; }
  QVariantList installGuideList() const;
  QString selectedInstallType() const { return selectedInstallType_; }
  QString selectedGuideLabel() const;
  QString setupTask() const;

  QCoro::Task<> start();
  void applyAgent(const AgentModel& agent);
  QCoro::Task<> loadAgent(QString id);
  QCoro::Task<> loadInstallGuides();
  void pickInstallType();
  Q_INVOKABLE void selectInstallType(const QString& type);
  Q_INVOKABLE void primaryAction();
  QCoro::Task<> startChat();
  QCoro::Task<> checkConnection();
  QCoro::Task<> continueConfiguration();
  Q_INVOKABLE void finish();
  Q_INVOKABLE void copyValue(const QString& text);
  Q_INVOKABLE void copyTask();
  // The full key only, never the masked hint.
  Q_INVOKABLE void copyApiKey() { copyValue(apiKey_); }
  Q_INVOKABLE void retryLoad();
  // These wrappers return void, so QML need not deal with a coroutine's task type.
  Q_INVOKABLE void refresh() { checkConnection(); }
  Q_INVOKABLE void openChat() { startChat(); }
  Q_INVOKABLE void continueConfig() { continueConfiguration(); }

 Q_SIGNALS:
  void agentChanged();
  void stateChanged();
  // Also needed when the agent's name, id, endpoint or key changes, because setupTask is built
  // from them.
  void guidesChanged();

 private:
  void setFlag(bool& flag, bool value);

  AgentSetupGuideDeps deps_;
  // The last record as read. The id, endpoint, key and hint are kept separately below because they
  // outlast a later record that lacks them.
  std::optional<AgentModel> agent_;
  QString agentId_;
  QString apiEndpoint_;
  QString apiKey_;
  QString apiKeyHint_;
  QList<AgentInstallGuide> installGuides_;
  // Written only by pickInstallType and selectInstallType, in normalised form and after a guide
  // for it was found.
  QString selectedInstallType_;
  bool loadingAgent_ = false;
  bool checking_ = false;
  bool loadingGuides_ = false;
  bool busy_ = false;
  // The agent's own client type, used when the user has not chosen yet; it ranks before the
  // catalogue's default.
  QString preferredInstallType_;
  QString defaultInstallType_;
  bool started_ = false;
};

}  // namespace nolu
