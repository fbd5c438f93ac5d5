/*
 * Keeps the stack of open routes and tells the view, through signals, how it changed. A push or
 * pop first checks that it is possible, then asks the leave guard, then changes the stack and
 * signals. resetTo empties the stack and builds one new page without asking. Pages that leave pass
 * through release(), which closes them at once and deletes them later; only the destructor deletes
 * directly. The free functions at the end forward to the instance given to setRoot.
 */
#include "core/nav/RootRouteNavigator.h"

#include "core/DiagnosticLog.h"
#include "core/nav/AppRouteObserver.h"
#include "core/routes/RouteArguments.h"

#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

namespace nolu {
namespace {

QPointer<RootRouteNavigator>& rootNavigator() {
  static QPointer<RootRouteNavigator> navigator;
  return navigator;
}

QPointer<RootRouteNavigator>& qmlNavigator() {
  static QPointer<RootRouteNavigator> navigator;
  return navigator;
}

QString orEmptyMarker(const QString& route) { return route.isEmpty() ? QStringLiteral("(empty)") : route; }

}  // namespace

RootRouteNavigator::RootRouteNavigator(const std::vector<RouteEntry>& routes, Container& container,
                                       LeaveGuard leaveGuard, QObject* parent)
    : QObject(parent), routes_(routes), container_(container), leaveGuard_(std::move(leaveGuard)) {}

RootRouteNavigator::~RootRouteNavigator() {
  // Newest first, as pages are closed when popped one by one.
  while (!stack_.empty()) {
    RoutePage* page = stack_.back();
    // Off the stack before it closes, because close() resumes the coroutines waiting for the
    // result and they may look at the stack.
    stack_.pop_back();
    page->close(QVariant());
    delete page;
  }
}

RootRouteNavigator* RootRouteNavigator::create(QQmlEngine*, QJSEngine*) {
  RootRouteNavigator* navigator = qmlNavigator().data();
  // The shell owns it; the engine must never delete it.
  if (navigator) QQmlEngine::setObjectOwnership(navigator, QQmlEngine::CppOwnership);
  return navigator;
}

void RootRouteNavigator::exposeToQml(RootRouteNavigator* navigator) { qmlNavigator() = navigator; }

RootRouteNavigator* RootRouteNavigator::root() { return rootNavigator().data(); }
void RootRouteNavigator::setRoot(RootRouteNavigator* navigator) {
  rootNavigator() = navigator;
  // The app's route observer follows the root navigator.
  AppRouteObserver::app().observe(navigator);
}

QString RootRouteNavigator::currentRoute() const { return stack_.empty() ? QString() : stack_.back()->name(); }

// Both callers have looked the name up already, so they use the result without a null check. The
// id is taken only for a known route and is not used twice, which lets maybePopRoute tell two
// pages of the same name apart.
RoutePage* RootRouteNavigator::createPage(const QString& name, const QVariant& arguments) {
  const RouteEntry* entry = findRouteEntry(routes_, name);
  if (!entry) return nullptr;
  RouteArguments route{name, routePathOf(name), arguments, routeQueryOf(name)};
  auto* page = new RoutePage(nextId_++, *entry, std::move(route), container_, this);
  // The binding registers the page's controllers before the page is built.
  if (entry->binding) entry->binding->dependencies(page->scope());
  return page;
}

void RootRouteNavigator::release(RoutePage* page, const QVariant& result) {
  page->close(result);
  // The view may still animate the page out; it lets go of the object by then.
  page->deleteLater();
}

bool RootRouteNavigator::resetTo(const QString& target) {
  const bool canGoBack = canPop();
  const QString current = currentRoute().trimmed();
  diagnosticLog(QStringLiteral("🧭 RootRouteNavigator.resetTo requested: target=") + target +
                QStringLiteral(" current=") + orEmptyMarker(current) + QStringLiteral(" can_pop=") +
                (canGoBack ? QStringLiteral("true") : QStringLiteral("false")) +
                QStringLiteral(" is_web=false has_params=false"));

  // With one route left and the same path there is nothing to replace, and this counts as success.
  // With more routes on the stack the reset goes ahead even if the top one already matches.
  if (!canGoBack && !current.isEmpty() && routePathOf(current) == routePathOf(target)) {
    diagnosticLog(QStringLiteral("🧭 RootRouteNavigator.resetTo skipped: target already active target=") + target +
                  QStringLiteral(" current=") + current);
    return true;
  }

  diagnosticLog(QStringLiteral("🧭 RootRouteNavigator.resetTo dispatch: target=") + target +
                QStringLiteral(" current_before=") + orEmptyMarker(current));
  // Checked before the stack is touched, so an unknown target leaves the open pages as they are.
  if (!findRouteEntry(routes_, target)) {
    diagnosticLog(QStringLiteral("❌ RootRouteNavigator.resetTo failed: target=") + target +
                  QStringLiteral(" current=") + orEmptyMarker(current) + QStringLiteral(" err=unknown route"));
    return false;
  }

  // The old routes go first, so that the new route's lazy registrations are
  // its own and not ignored in favour of instances about to be removed.
  while (!stack_.empty()) {
    RoutePage* page = stack_.back();
    stack_.pop_back();
    release(page, QVariant());
  }
  RoutePage* page = createPage(target, QVariant());
  stack_.push_back(page);
  Q_EMIT resetPerformed(page);
  Q_EMIT stackChanged();

  QTimer::singleShot(0, this, [this, target] {
    diagnosticLog(QStringLiteral("🧭 RootRouteNavigator.resetTo dispatched: target=") + target +
                  QStringLiteral(" current_after=") + orEmptyMarker(currentRoute()));
  });
  return true;
}

std::optional<QCoro::Task<QVariant>> RootRouteNavigator::navigateToRoute(const QString& route,
                                                                         const QVariant& arguments,
                                                                         const QMap<QString, QString>& query) {
  // Compares whole names, query text included: "/chat?a=1" on top does not stop a push of "/chat".
  if (route == currentRoute()) return std::nullopt;
  return pushNamed(route, arguments, query);
}

std::optional<QCoro::Task<QVariant>> RootRouteNavigator::pushNamed(const QString& route, const QVariant& arguments,
                                                                   const QMap<QString, QString>& query) {
  const QString name = routeNameWithQuery(route, query);
  if (!findRouteEntry(routes_, name)) {
    diagnosticLog(QStringLiteral("❌ RootRouteNavigator push failed: unknown route ") + name);
    return std::nullopt;
  }
  // The guard may keep the closure long after this call, so it holds a QPointer and not a bare
  // this. It carries the route and query as they came, and pushNamed joins them afresh on the
  // second run.
  QPointer<RootRouteNavigator> self(this);
  if (holdLeave([self, route, arguments, query] {
        if (self) self->pushNamed(route, arguments, query);
      }))
    return std::nullopt;
  RoutePage* page = createPage(name, arguments);
  stack_.push_back(page);
  Q_EMIT pushed(page);
  Q_EMIT stackChanged();
  return page->result();
}

bool RootRouteNavigator::push(const QString& route, const QVariant& arguments, const QVariantMap& query) {
  QMap<QString, QString> q;
  for (auto it = query.cbegin(); it != query.cend(); ++it) q.insert(it.key(), it.value().toString());
  // Arguments written in QML arrive as a script value: routes read plain maps.
  const QVariant plain =
      arguments.metaType() == QMetaType::fromType<QJSValue>() ? arguments.value<QJSValue>().toVariant() : arguments;
  // The task is dropped: QML learns only whether a page was pushed now, so false covers a held
  // push, the current route and an unknown one.
  return navigateToRoute(route, plain, q).has_value();
}

bool RootRouteNavigator::pop(const QVariant& result) {
  if (stack_.size() < 2) return false;
  QPointer<RootRouteNavigator> self(this);
  // The id is kept and not the page pointer, which could dangle by then: if route 7 was held and
  // route 9 is on top when the user agrees, maybePopRoute(7) sees the mismatch and closes nothing.
  const int routeId = stack_.back()->routeId();
  // Made again only while that route is still the top one.
  if (holdLeave([self, routeId, result] {
        if (self) self->maybePopRoute(routeId, result);
      }))
    return false;
  RoutePage* page = stack_.back();
  stack_.pop_back();
  // Signalled with the page off the stack but not yet closed, so listeners see the revealed route
  // as top() while the popped page's scope is still open.
  Q_EMIT popped(page);
  release(page, result);
  Q_EMIT stackChanged();
  return true;
}

bool RootRouteNavigator::maybePopRoute(int routeId, const QVariant& result) {
  RoutePage* page = top();
  if (!page || page->routeId() != routeId) return false;
  return pop(result);
}

void RootRouteNavigator::dropBetweenBaseAndTop() {
  if (stack_.size() < 3) return;
  // The top first, as pops would go.
  while (stack_.size() > 2) {
    // From [A, B, C, D] this releases C, then B, and leaves [A, D]. No popped signal is sent; the
    // view hears one stackChanged at the end.
    RoutePage* page = stack_[stack_.size() - 2];
    stack_.erase(stack_.end() - 2);
    release(page, {});
  }
  Q_EMIT stackChanged();
}

int RootRouteNavigator::paintedBelowTop() const {
  int painted = 0;
  // For [A, B, C] with B and C not opaque, C adds one, B adds one, and the loop stops at i = 1
  // with 2. An opaque C gives 0 at once. The bottom route's own flag is never read.
  for (std::size_t i = stack_.size(); i > 1 && !stack_[i - 1]->opaque(); --i) ++painted;
  return painted;
}

QList<QObject*> RootRouteNavigator::stackPages() const {
  QList<QObject*> out;
  for (RoutePage* page : stack_) out << page;
  return out;
}

bool holdLeaveOfShownPage(std::function<void()> proceed) {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav && nav->holdLeave(std::move(proceed));
}

bool navigateToLogin() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav && nav->resetTo(QStringLiteral("/login"));
}

bool navigateToHome() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav && nav->resetTo(QStringLiteral("/home"));
}

std::optional<QCoro::Task<QVariant>> navigateToRoute(const QString& route, const QVariant& arguments,
                                                     const QMap<QString, QString>& query) {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  if (!nav) return std::nullopt;
  return nav->navigateToRoute(route, arguments, query);
}

}  // namespace nolu
