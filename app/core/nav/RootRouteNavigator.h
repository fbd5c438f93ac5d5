#pragma once

#include "core/nav/LeaveGuard.h"
#include "core/nav/RoutePage.h"
#include "core/routes/RouteEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace nolu {

class Container;

// The root navigator: owns the stack of routes and their scopes. Every
// navigation of the client goes through it; the QML StackView follows its
// signals and holds no rule of its own. A push over the shown page or a pop
// of it asks the leave guard first; one it holds is made again once the user
// let the work go (and is not made when they keep it). A reset is not asked:
// it follows a session that has ended already (sign-out, a kick, another
// account), which no answer could keep.
class RootRouteNavigator : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Navigator)
  QML_SINGLETON
  Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY stackChanged)
  Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
  Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
  // How many pages under the top stay painted: those under an unbroken run
  // of routes that are not opaque, counted from the top.
  Q_PROPERTY(int paintedBelowTop READ paintedBelowTop NOTIFY stackChanged)

 public:
  // QML: the instance the shell exposed (C++-owned), null before that.
  static RootRouteNavigator* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
  // The shell names the instance QML engines get from now on.
  static void exposeToQml(RootRouteNavigator* navigator);

  RootRouteNavigator(const std::vector<RouteEntry>& routes, Container& container, LeaveGuard leaveGuard,
                     QObject* parent = nullptr);
  ~RootRouteNavigator() override;

  // The navigator of the running application, when there is one.
  static RootRouteNavigator* root();
  static void setRoot(RootRouteNavigator* navigator);

  QString currentRoute() const;
  int depth() const { return int(stack_.size()); }
  bool canPop() const { return stack_.size() > 1; }
  int paintedBelowTop() const;
  RoutePage* top() const { return stack_.empty() ? nullptr : stack_.back(); }
  const std::vector<RoutePage*>& pages() const { return stack_; }

  // The leave guard, for a way out that is not a navigation (the program
  // ending, an opener's own steps before it navigates).
  bool holdLeave(std::function<void()> proceed) const { return leaveGuard_(std::move(proceed)); }

  // Replaces the whole stack by the target route. Skipped when the target is
  // already the only route (same path). False when the target is unknown.
  Q_INVOKABLE bool resetTo(const QString& target);

  // Pushes a named route unless it is the current one. Absent when nothing
  // was pushed (now: a held push is made later, its result unawaited);
  // otherwise completes with the route's result when it leaves.
  std::optional<QCoro::Task<QVariant>> navigateToRoute(const QString& route, const QVariant& arguments = {},
                                                       const QMap<QString, QString>& query = {});
  Q_INVOKABLE bool push(const QString& route, const QVariant& arguments = {}, const QVariantMap& query = {});
  // Pushes the route even when it is the current one (a second chat page on
  // top of another); absent only for an unknown route.
  std::optional<QCoro::Task<QVariant>> pushNamed(const QString& route, const QVariant& arguments = {},
                                                 const QMap<QString, QString>& query = {});

  // Closes the top route with a result. False when only one route is left,
  // or the leave guard held it.
  Q_INVOKABLE bool pop(const QVariant& result = {});
  // Closes the route only while it is the topmost one.
  Q_INVOKABLE bool maybePopRoute(int routeId, const QVariant& result = {});

  // The view shows the top route in place of those between the bottom one
  // and it (on a wide window, a page opened from the home's list takes the
  // place of the page beside the list): they close as if popped.
  Q_INVOKABLE void dropBetweenBaseAndTop();

  // For a view that attaches late: the routes already on the stack.
  Q_INVOKABLE QList<QObject*> stackPages() const;

 Q_SIGNALS:
  void stackChanged();
  // The view replaces everything it shows by this one page.
  void resetPerformed(nolu::RoutePage* page);
  void pushed(nolu::RoutePage* page);
  void popped(nolu::RoutePage* page);

 private:
  RoutePage* createPage(const QString& name, const QVariant& arguments);
  void release(RoutePage* page, const QVariant& result);

  const std::vector<RouteEntry>& routes_;
  Container& container_;
  LeaveGuard leaveGuard_;
  std::vector<RoutePage*> stack_;
  int nextId_ = 1;
};

// The app-wide helpers; they act on the root navigator and do nothing (false
// or absent) while it does not exist.
bool holdLeaveOfShownPage(std::function<void()> proceed);
bool navigateToLogin();
bool navigateToHome();
std::optional<QCoro::Task<QVariant>> navigateToRoute(const QString& route, const QVariant& arguments = {},
                                                     const QMap<QString, QString>& query = {});

}  // namespace nolu
