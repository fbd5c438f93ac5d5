#pragma once

#include "agents/categories/AgentCategoryTree.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <functional>

namespace nolu {

class AgentCategoryService;
class Translations;

struct AgentCategoryControllerDeps {
  AgentCategoryService& service;
  Clock& clock;
  const Translations& texts;
  Callback<void(const QString& text, bool error)> toast;
  // A destructive confirmation (title, message, confirm label): true only
  // when confirmed; none: confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> confirm;
};

// The category tree the screens read, and the categories page's actions:
// add (top level or a child), rename, delete after a confirmation.
class AgentCategoryController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  // The reachable categories in pre-order: [{id, parentId, name, depth}].
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

 public:
  explicit AgentCategoryController(AgentCategoryControllerDeps deps, QObject* parent = nullptr);

  void onInit() override;

  bool loading() const { return loading_; }
  QVariantList rows() const;
  QList<AgentCategoryNode> buildTree() const;
  QList<FlatCategory> flattenTree() const;

  QCoro::Task<> reload();
  Q_INVOKABLE void refresh() { reload(); }
  // The editor sheet's check: the text of the error, empty when the name is fine.
  Q_INVOKABLE QString validateName(const QString& text) const;
  Q_INVOKABLE void createCategory(const QString& parentId, const QString& text);
  Q_INVOKABLE void renameCategory(const QString& id, const QString& parentId, const QString& text);
  Q_INVOKABLE void deleteCategory(const QString& id);
  QCoro::Task<> createCategoryTask(QString parentId, QString text);
  QCoro::Task<> renameCategoryTask(QString id, QString parentId, QString text);
  // Asks first ("ai_agent_category_delete_confirm" with the name); only a
  // confirmation deletes.
  QCoro::Task<> deleteCategoryTask(QString id);

 Q_SIGNALS:
  void loadingChanged();
  void rowsChanged();

 private:
  void setLoading(bool loading);
  void toast(const QString& text, bool error) const;

  AgentCategoryControllerDeps deps_;
  bool loading_ = false;
};

}  // namespace nolu
