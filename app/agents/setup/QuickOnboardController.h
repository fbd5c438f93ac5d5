#pragma once

#include "agents/records/AgentCatalogue.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "sessions/records/AgentModel.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class AgentService;
class Translations;

struct QuickOnboardDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  Callback<void(const QString& text)> copyToClipboard;
  // Sends a text into the agent's private session without leaving the page:
  // the session's id, or none.
  Callback<QCoro::Task<std::optional<QString>>(QString text, QString agentName, QString agentId)> sendToAgentChat;
  // Opens the agent's private chat above the page: the session's id (empty: none).
  Callback<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> openPrivateChatWithPeer;
  Callback<void(const QString& text, bool error)> toast;
};

// Connects an outside agent client in one pass: the user names the kind of
// client, the page makes an agent-API agent for it under a free name, shows
// the task to paste, reads the agent at growing intervals until it is
// online, greets it once in its private chat and offers that chat.
class QuickOnboardController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  // "selectType", "install" or "online".
  Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
  Q_PROPERTY(QVariantList installGuides READ installGuideList NOTIFY guidesChanged)
  Q_PROPERTY(QString recommendedInstallType READ recommendedInstallType NOTIFY guidesChanged)
  Q_PROPERTY(QString selectedInstallType READ selectedInstallType NOTIFY guidesChanged)
  Q_PROPERTY(QString selectedTypeName READ selectedTypeName NOTIFY guidesChanged)
  Q_PROPERTY(QString setupTask READ setupTask NOTIFY guidesChanged)
  Q_PROPERTY(QString agentName READ agentName NOTIFY guidesChanged)
  Q_PROPERTY(bool loadingGuides READ loadingGuides NOTIFY stateChanged)
  Q_PROPERTY(bool creating READ creating NOTIFY stateChanged)
  Q_PROPERTY(bool polling READ polling NOTIFY stateChanged)
  Q_PROPERTY(bool openingChat READ openingChat NOTIFY stateChanged)
  Q_PROPERTY(bool timedOut READ timedOut NOTIFY stateChanged)
  Q_PROPERTY(bool probeDelivered READ probeDelivered NOTIFY stateChanged)

 public:
  enum class Step { selectType, install, online };

  static constexpr qint64 kFastPollMs = 4'000;
  static constexpr qint64 kSlowPollMs = 10'000;
  static constexpr qint64 kFastPhaseMs = 120'000;
  static constexpr qint64 kGiveUpMs = 600'000;

  explicit QuickOnboardController(QuickOnboardDeps deps, QObject* parent = nullptr);
  ~QuickOnboardController() override;

  void onInit() override { start(); }
  void onClose() override;

  Step step() const { return step_; }
  QString stepName() const;
  const QList<AgentInstallGuide>& installGuides() const { return installGuides_; }
  QVariantList installGuideList() const;
  QString recommendedInstallType() const { return recommendedInstallType_; }
  QString selectedInstallType() const { return selectedInstallType_; }
  QString selectedTypeName() const;
  QString setupTask() const;
  const std::optional<AgentModel>& agent() const { return agent_; }
  QString agentName() const { return agent_ ? agent_->agent_name : QString(); }
  QString agentId() const { return agentId_; }
  bool loadingGuides() const { return loadingGuides_; }
  bool creating() const { return creating_; }
  bool polling() const { return polling_; }
  bool openingChat() const { return openingChat_; }
  bool timedOut() const { return timedOut_; }
  bool probeDelivered() const { return probeDelivered_; }
  bool pollArmed() const { return pollTimer_ != nullptr; }

  void start();
  Q_INVOKABLE void retryGuides() { loadInstallGuides(); }
  QCoro::Task<> loadInstallGuides();
  QCoro::Task<> chooseType(QString type);
  QCoro::Task<> switchType(QString type);
  Q_INVOKABLE void choose(const QString& type) { chooseType(type); }
  Q_INVOKABLE void switchTo(const QString& type) { switchType(type); }
  void restartPolling();
  void schedulePoll();
  void cancelPoll();
  QCoro::Task<> pollTick(qint64 delayMs);
  QCoro::Task<> pollAgent();
  QCoro::Task<> sendProbeMessage();
  QCoro::Task<> keepWaiting();
  Q_INVOKABLE void resumeWaiting() { keepWaiting(); }
  QCoro::Task<> startChat();
  Q_INVOKABLE void openChat() { startChat(); }
  Q_INVOKABLE void copyTask();
  void applyAgent(const AgentModel& agent);
  // The base when no agent of the user (own or shared) bears it, letter case
  // aside; else the first free "base-N" from N = 2.
  QString uniqueAgentName(const QString& base) const;

 Q_SIGNALS:
  void stepChanged();
  void guidesChanged();
  void stateChanged();

 private:
  void setFlag(bool& flag, bool value);
  void setStep(Step step);

  QuickOnboardDeps deps_;
  Step step_ = Step::selectType;
  QList<AgentInstallGuide> installGuides_;
  QString selectedInstallType_;
  std::optional<AgentModel> agent_;
  QString agentId_;
  QString apiEndpoint_;
  QString apiKey_;
  bool loadingGuides_ = false;
  bool creating_ = false;
  bool polling_ = false;
  bool openingChat_ = false;
  bool timedOut_ = false;
  bool probeDelivered_ = false;
  QString recommendedInstallType_;
  QString generatedName_;
  bool probeAttempted_ = false;
  // Owned here, not by the base: a fired timer is let go only after its
  // signal has returned.
  std::unique_ptr<Timer> pollTimer_;
  qint64 waitedMs_ = 0;
};

}  // namespace nolu
