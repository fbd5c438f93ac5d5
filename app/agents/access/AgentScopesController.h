#pragma once

#include "agents/access/AgentApiPageController.h"
#include "agents/records/AgentCatalogue.h"

#include <QStringList>
#include <QVariantList>

namespace nolu {

// One scope as the page shows it.
struct AgentScopeRow {
  QString key;
  QString label;
  QString description;
};

// The label and description keys of a known scope; none for another key.
struct AgentScopeInfo {
  const char* labelKey;
  const char* descriptionKey;
};
std::optional<AgentScopeInfo> agentScopeInfoByKey(const QString& key);
// Translated texts of a known key; the key itself for both otherwise.
AgentScopeRow scopeRowFor(const QString& key, const Translations& texts);
// Each key trimmed, empty ones dropped, the first of equal keys kept, order kept.
QStringList normalizeScopeList(const QStringList& keys);

// The API scopes page: the scopes the server offers the agent, the granted
// ones checked; check, uncheck, check all, clear all, save.
class AgentScopesController : public nolu::AgentApiPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  // [{key, label, description}] in the page's order; it changes only when
  // the keys shown change, so a checkbox keeps its row (and the focus).
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QStringList selectedKeys READ selected NOTIFY selectionChanged)

 public:
  explicit AgentScopesController(AgentAccessPageDeps deps, QObject* parent = nullptr);

  void onInit() override;

  const QStringList& selected() const { return selected_; }
  const QStringList& available() const { return available_; }
  // The offered keys, then the granted ones the server no longer offers.
  QStringList displayScopes() const;
  QVariantList rows() const;
  // The stored state a reply carried: both lists normalised.
  void applyServerState(const AgentScopes& state);

  QCoro::Task<> load();
  QCoro::Task<> loadScopes();
  QCoro::Task<> save();
  Q_INVOKABLE void toggleScope(const QString& key, bool checked);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clearAll();
  Q_INVOKABLE void saveScopes() { save(); }

 Q_SIGNALS:
  void rowsChanged();
  void selectionChanged();

 private:
  void setSelected(QStringList keys);

  QStringList shown_;
  QStringList selected_;
  QStringList available_;
};

}  // namespace nolu
