#include "settings/view/SettingsViews.h"

#include "core/Container.h"
#include "settings/account/ChatSettingsRules.h"
#include "settings/me/MeTabController.h"

#include <QQmlEngine>

namespace nolu {

SettingsViews::SettingsViews(Container* container, SettingsViewsDeps deps, QObject* parent)
    : QObject(parent), container_(container), deps_(std::move(deps)) {
  // Queued: a lookup from a binding may build the controller, and the
  // container's news must not re-enter that binding.
  if (container_) connect(container_, &Container::changed, this, &SettingsViews::recheck, Qt::QueuedConnection);
}

SettingsViews::~SettingsViews() = default;

SettingsViews& SettingsViews::provide(QQmlEngine& engine, Container& container, SettingsViewsDeps deps) {
  if (auto* made = engine.findChild<SettingsViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new SettingsViews(&container, std::move(deps), &engine);
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

SettingsViews* SettingsViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<SettingsViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  // A scene the app did not provide (a page shown on its own): no container,
  // so no me tab, and nothing to copy or tell.
  return new SettingsViews(nullptr,
                           SettingsViewsDeps{.copyText = [](const QString&) {}, .toast = [](const QString&, bool) {}});
}

MeTabController* SettingsViews::find() const {
  return container_ && container_->isRegistered<MeTabController>() ? container_->find<MeTabController>() : nullptr;
}

MeTabController* SettingsViews::meTab() const {
  if (!meTab_) meTab_ = find();
  return meTab_;
}

void SettingsViews::recheck() {
  MeTabController* now = find();
  if (now == meTab_) return;
  meTab_ = now;
  Q_EMIT meTabChanged();
}

QColor SettingsViews::withAlpha(const QColor& colour, double alpha) {
  QColor out = colour;
  out.setAlphaF(std::clamp(alpha, 0.0, 1.0) * colour.alphaF());
  return out;
}

}  // namespace nolu

namespace nolu {
QString SettingsViews::colourName(const QColor& colour) { return colorHexLabel(colour.rgba()); }
}  // namespace nolu

namespace nolu {
void SettingsViews::copyText(const QString& text) const { deps_.copyText(text); }
void SettingsViews::toast(const QString& text, bool error) const { deps_.toast(text, error); }
}  // namespace nolu
