/*
 * Holds one open route: its binding scope, the page to show and the result its opener waits for.
 * result() suspends on ResultAwaiter, which parks its handle in waiters_; close() shuts the scope,
 * stores the value and resumes the parked handles. The first close decides the result.
 */
#include "core/nav/RoutePage.h"

#include "core/routes/ChatRouteTag.h"
#include "core/routes/PageLocator.h"

#include <QQmlEngine>
#include <utility>

namespace nolu {

struct RoutePage::ResultAwaiter {
  RoutePage* page;
  bool await_ready() const noexcept { return page->result_.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { page->waiters_.push_back(h); }
  void await_resume() const noexcept {}
};

RoutePage::RoutePage(int id, const RouteEntry& entry, RouteArguments route, Container& container, QObject* parent)
    : QObject(parent),
      id_(id),
      entry_(entry),
      scope_(std::make_unique<BindingScope>(container, std::move(route))),
      pageUrl_(PageLocator::find(entry.page)),
      pageType_(entry.page) {
  // No page was found for this type, so a placeholder is shown. title_ is set only here and stays
  // empty otherwise.
  if (pageUrl_.isEmpty()) {
    pageUrl_ = PageLocator::placeholderUrl();
    title_ = PageLocator::placeholderTitle(entry.page);
  }
  // Each chat page is bound to the controller of its own session.
  if (entry.name == QLatin1String("/chat")) controllerTag_ = chatControllerTag(scope_->route()).value_or(QString());
}

RoutePage::~RoutePage() {
  // A page deleted without being closed still wakes its waiters, with a null result.
  if (!result_) close(QVariant());
}

QVariantMap RoutePage::query() const {
  QVariantMap out;
  const auto& q = scope_->route().query;
  for (auto it = q.cbegin(); it != q.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

QString RoutePage::transition() const {
  switch (entry_.transition) {
    case RouteTransition::SlideFromRight:
      return QStringLiteral("slide");
    case RouteTransition::Fade:
      return QStringLiteral("fade");
    case RouteTransition::Default:
      break;
  }
  return QStringLiteral("default");
}

QObject* RoutePage::object(const QString& key) const {
  QObject* found = scope_->exposed(key);
  // The container owns it; QML must never collect it.
  if (found) QQmlEngine::setObjectOwnership(found, QQmlEngine::CppOwnership);
  return found;
}

void RoutePage::close(const QVariant& result) {
  if (result_) return;
  scope_->close();
  // Set before the waiters resume, since result() reads it as soon as it continues.
  result_ = result;
  // Moved out first, so the loop runs over a list that calls made by a resumed coroutine cannot
  // change.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto h : waiters) h.resume();
}

QCoro::Task<QVariant> RoutePage::result() {
  if (!result_) co_await ResultAwaiter{this};
  // A copy: QCoro moves out of a non-const lvalue, and every waiter hears the result.
  co_return std::as_const(*result_);
}

}  // namespace nolu
