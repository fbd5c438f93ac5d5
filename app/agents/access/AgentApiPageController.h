#pragma once

#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace nolu {

class AgentService;
class Translations;

// What the agent's access pages (scopes, connection security, context file)
// are handed by the route binding.
struct AgentAccessPageDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  // The route's arguments (a map; anything else counts as an empty map).
  QVariant arguments;
  Callback<void(const QString& text, bool error)> toast;
  // Closes the page with its result.
  Callback<void(QVariant result)> close;
  // A destructive confirmation (title, message, confirm label): true only
  // when confirmed; none: confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> confirm;
};

// provider_type read leniently: an integer as it is, another number
// truncated, a text trimmed and parsed as a decimal integer; else 0.
int lenientProviderType(const QVariant& value);

// Base of the pages about one agent-API agent: the target (id, name,
// provider type, learned from the server when the route did not give it),
// a loading flag for the page's data and a busy flag for a change in flight.
class AgentApiPageController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString agentId READ agentId NOTIFY targetChanged)
  Q_PROPERTY(QString agentName READ agentName NOTIFY targetChanged)
  Q_PROPERTY(int providerType READ providerType NOTIFY targetChanged)
  Q_PROPERTY(bool isAgentApi READ isAgentApi NOTIFY targetChanged)
  // False until the target's kind is known (from the route or the server).
  Q_PROPERTY(bool resolving READ resolving NOTIFY targetChanged)

 public:
  explicit AgentApiPageController(AgentAccessPageDeps deps, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  QString agentId() const { return agentId_; }
  QString agentName() const { return agentName_; }
  int providerType() const { return providerType_; }
  bool isAgentApi() const { return providerType_ == 3; }
  bool resolving() const { return resolving_; }

  // Fills id, name and provider type from the route's arguments.
  void readRouteArguments();
  // Learns a missing provider type and a missing name from the server.
  QCoro::Task<> resolveTarget();

 Q_SIGNALS:
  void loadingChanged();
  void busyChanged();
  void targetChanged();

 protected:
  // Reads the route, closes the page with the error toast `invalidKey` when
  // no agent id came, else runs `load`.
  void openWith(const char* invalidKey, std::function<QCoro::Task<>()> load);
  void setLoading(bool loading);
  void setBusy(bool busy);
  void toast(const QString& text, bool error) const;
  QString text(const char* key) const;
  void closePage(const QVariant& result = {}) const;

  AgentAccessPageDeps deps_;

 private:
  bool loading_ = false;
  bool busy_ = false;
  bool resolving_ = false;
  QString agentId_;
  QString agentName_;
  int providerType_ = 0;
};

}  // namespace nolu
