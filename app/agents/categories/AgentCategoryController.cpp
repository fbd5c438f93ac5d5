/*
 * Presents the category list held by the service as a tree or as flat rows, and runs create,
 * rename and delete against it. No copy of the list is kept here: the getters read the service
 * each time, and its categoriesChanged signal is passed on as rowsChanged. An action that goes
 * ahead sets loading around its service call and ends with a toast, either a success text or the
 * service's last error.
 */
#include "agents/categories/AgentCategoryController.h"

#include "agents/service/AgentCategoryService.h"
#include "core/i18n/Translations.h"

namespace nolu {

// The base is initialised first and reads deps.clock before deps is moved into deps_.
AgentCategoryController::AgentCategoryController(AgentCategoryControllerDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

void AgentCategoryController::onInit() {
  addListener(
      connect(&deps_.service, &AgentCategoryService::categoriesChanged, this, &AgentCategoryController::rowsChanged));
  // When the service is already loaded its list is shown as it stands, with no new request from
  // here; refresh() asks again.
  if (!deps_.service.loaded()) reload();
}

void AgentCategoryController::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
}

void AgentCategoryController::toast(const QString& text, bool error) const { deps_.toast(text, error); }

QList<AgentCategoryNode> AgentCategoryController::buildTree() const {
  return buildCategoryTree(deps_.service.categories());
}

QList<FlatCategory> AgentCategoryController::flattenTree() const {
  return flattenCategoryTree(deps_.service.categories());
}

QVariantList AgentCategoryController::rows() const {
  QVariantList out;
  for (const FlatCategory& f : flattenTree())
    out.append(QVariantMap{{QStringLiteral("id"), f.category.id},
                           {QStringLiteral("parentId"), f.category.parent_id},
                           {QStringLiteral("name"), f.category.name},
                           {QStringLiteral("depth"), f.depth}});
  return out;
}

// The cache is awaited before the refresh, and the guard is checked after each, as the controller
// may be gone by either point.
QCoro::Task<> AgentCategoryController::reload() {
  const LivenessGuard alive = guard();
  setLoading(true);
  co_await deps_.service.ensureCacheLoaded();
  if (!alive) co_return;
  co_await deps_.service.refreshCategories();
  if (!alive) co_return;
  setLoading(false);
}

QString AgentCategoryController::validateName(const QString& text) const {
  return text.trimmed().isEmpty() ? deps_.texts.text(QStringLiteral("ai_agent_category_name_required")) : QString();
}

// Starts the task without waiting for its end; the task takes its strings by value, because the
// references passed in here need not outlive its first await.
void AgentCategoryController::createCategory(const QString& parentId, const QString& text) {
  createCategoryTask(parentId, text);
}

void AgentCategoryController::renameCategory(const QString& id, const QString& parentId, const QString& text) {
  renameCategoryTask(id, parentId, text);
}

void AgentCategoryController::deleteCategory(const QString& id) { deleteCategoryTask(id); }

QCoro::Task<> AgentCategoryController::createCategoryTask(QString parentId, QString text) {
  const QString name = text.trimmed();
  // A blank name ends silently here; the message for it comes from validateName, which trims in
  // the same way.
  if (name.isEmpty()) co_return;
  const LivenessGuard alive = guard();
  setLoading(true);
  const bool ok = (co_await deps_.service.createCategory(name, parentId)).has_value();
  if (!alive) co_return;
  setLoading(false);
  if (ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_category_create_success")), false);
  } else {
    toast(deps_.service.lastError(), true);
  }
}

QCoro::Task<> AgentCategoryController::renameCategoryTask(QString id, QString parentId, QString text) {
  const QString name = text.trimmed();
  if (name.isEmpty()) co_return;
  const LivenessGuard alive = guard();
  setLoading(true);
  const bool ok = (co_await deps_.service.updateCategory(id, name, parentId)).has_value();
  if (!alive) co_return;
  setLoading(false);
  if (ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_category_update_success")), false);
  } else {
    toast(deps_.service.lastError(), true);
  }
}

QCoro::Task<> AgentCategoryController::deleteCategoryTask(QString id) {
  QString name;
  // Looked up before asking, for the confirmation text. An unknown id leaves the name empty and
  // the question is still asked.
  for (const AgentCategory& c : deps_.service.categories())
    if (c.id == id) name = c.name;
  const LivenessGuard alive = guard();
  {
    const bool confirmed =
        co_await deps_.confirm(deps_.texts.text(QStringLiteral("ai_agent_category_delete")),
                               deps_.texts.text(QStringLiteral("ai_agent_category_delete_confirm")).arg(name),
                               deps_.texts.text(QStringLiteral("common_delete")));
    if (!alive || !confirmed) co_return;
  }
  // Loading starts only after the answer, so this action does not show the page as loading while
  // the question is open.
  setLoading(true);
  const bool ok = co_await deps_.service.deleteCategory(id);
  if (!alive) co_return;
  setLoading(false);
  if (ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_category_delete_success")), false);
  } else {
    toast(deps_.service.lastError(), true);
  }
}

}  // namespace nolu
