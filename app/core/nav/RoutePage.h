#pragma once

#include "core/routes/BindingScope.h"
#include "core/routes/RouteEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// One route on the navigation stack, as QML sees it: the page to build, how
// it enters, what it was opened with, and the objects its binding exposes.
// The page's scope closes when the route leaves the stack; the object itself
// is deleted later, after the view has let go of it.
class RoutePage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Pushed by the navigator")
  Q_PROPERTY(int routeId READ routeId CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString path READ path CONSTANT)
  Q_PROPERTY(QUrl pageUrl READ pageUrl CONSTANT)
  Q_PROPERTY(QString pageType READ pageType CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QVariant arguments READ arguments CONSTANT)
  Q_PROPERTY(QVariantMap query READ query CONSTANT)
  Q_PROPERTY(QString transition READ transition CONSTANT)
  Q_PROPERTY(int durationMs READ durationMs CONSTANT)
  Q_PROPERTY(bool swipeBack READ swipeBack CONSTANT)
  Q_PROPERTY(bool opaque READ opaque CONSTANT)
  Q_PROPERTY(QString controllerTag READ controllerTag CONSTANT)

 public:
  RoutePage(int id, const RouteEntry& entry, RouteArguments route, Container& container, QObject* parent = nullptr);
  ~RoutePage() override;

  int routeId() const { return id_; }
  QString name() const { return scope_->route().name; }
  QString path() const { return scope_->route().path; }
  QUrl pageUrl() const { return pageUrl_; }
  QString pageType() const { return pageType_; }
  QString title() const { return title_; }
  QVariant arguments() const { return scope_->route().arguments; }
  QVariantMap query() const;
  QString transition() const;
  int durationMs() const { return entry_.durationMs; }
  bool swipeBack() const { return entry_.swipeBack; }
  bool opaque() const { return entry_.opaque; }
  // The chat controller's tag for "/chat" routes ("chat:" and the session id).
  QString controllerTag() const { return controllerTag_; }

  // An object the route's binding exposed under the key (a lazy controller is
  // built by this first lookup); null after the route closed.
  Q_INVOKABLE QObject* object(const QString& key) const;

  BindingScope& scope() { return *scope_; }
  bool isClosed() const { return scope_->isClosed(); }

  // Ends the route: closes its scope and completes its result.
  void close(const QVariant& result);

  // Completes with the value the route was popped with (null when it was
  // removed another way).
  QCoro::Task<QVariant> result();

 private:
  struct ResultAwaiter;

  int id_;
  RouteEntry entry_;
  std::unique_ptr<BindingScope> scope_;
  QUrl pageUrl_;
  QString pageType_;
  QString title_;
  QString controllerTag_;
  std::optional<QVariant> result_;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace nolu
