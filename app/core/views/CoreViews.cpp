/*
 * Gives QML a single object for reaching app services and the layout rules written in C++. Some
 * services come from the container, others from their own process-wide access points; most other
 * methods forward to free functions and convert results to types QML can read. provide() has to
 * run before create() for QML to get the object with a container: create() looks for it among the
 * engine's direct children and otherwise makes one without a container.
 */
#include "core/views/CoreViews.h"

#include <cmath>

#include "core/Container.h"
#include "core/banner_inapp/InAppNotificationService.h"
#include "core/dialogs/DialogLayout.h"
#include "core/dialogs/DialogService.h"
#include "core/home/HomeController.h"
#include "core/home/HomeTabs.h"
#include "core/paint/ProgressPainters.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/routes/PageLocator.h"
#include "core/text/ProseMeasure.h"
#include "core/toast/ToastService.h"
#include "core/views/AvatarRules.h"
#include "core/views/KeyboardFocus.h"
#include "core/views/OverlayStack.h"
#include "core/views/SnapBackRule.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QQmlEngine>
#include <QSizeF>
#include <algorithm>
#include <cmath>

namespace nolu {

CoreViews::CoreViews(Container* container, QObject* parent) : QObject(parent), container_(container) {
  // The container may be null; the lookups that go through it then return null, and
  // servicesChanged is never raised from here.
  if (container_) connect(container_, &Container::changed, this, &CoreViews::servicesChanged);
  // Watching from the first view on: a dialog's return target may be a
  // control focused before any focus mark was drawn.
  KeyboardFocus::instance();
  OverlayStack::instance();
}

CoreViews& CoreViews::provide(QQmlEngine& engine, Container& container) {
  // A second call (a second load on the same engine) keeps the first.
  if (auto* made = engine.findChild<CoreViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new CoreViews(&container, &engine);
  // The engine already deletes it as its QObject parent; this keeps the JavaScript garbage
  // collector from doing so as well.
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

CoreViews* CoreViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<CoreViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  return new CoreViews(nullptr);
}

// The toast and dialog services do not go through the container, so they can be reached from an
// object made without one.
ToastService* CoreViews::toast() const { return ToastService::app(); }
DialogService* CoreViews::dialogs() const { return &DialogService::instance(); }

InAppNotificationService* CoreViews::inAppBanner() const {
  return container_ ? container_->find<InAppNotificationService>() : nullptr;
}

HomeController* CoreViews::homeController() const { return container_ ? container_->find<HomeController>() : nullptr; }

QObject* CoreViews::featureFlags() const { return container_ ? container_->find<FeatureFlagService>() : nullptr; }

// The nolu:: prefix is needed here and in the forwarders below: the bare name would find the
// member itself, which would then call itself without end.
double CoreViews::proseMeasure(int pixelSize) { return nolu::proseMeasure(pixelSize); }

QColor CoreViews::paletteColorFor(const QString& key) { return nolu::paletteColorFor(key); }
QString CoreViews::avatarInitial(const QString& name) { return nolu::avatarInitial(name); }

QString CoreViews::avatarCacheKey(bool isGroup, const QString& name, const QColor& colour, const QString& imageUrl,
                                  double size, const QVariantList& members) {
  return nolu::avatarCacheKey(isGroup, name, colour, imageUrl, size, members);
}

QVariantList CoreViews::avatarMosaicCells(int memberCount, double size) {
  QVariantList out;
  // Each rectangle is wrapped in a variant, in the same order as the members, so an index into the
  // list is also a member index.
  for (const QRectF& cell : nolu::avatarMosaicCells(memberCount, size)) out.append(cell);
  return out;
}

int CoreViews::imageCacheDimension(double logicalSize, double devicePixelRatio) {
  // A ratio that is zero, negative or NaN counts as 1, so 40 at ratio 0 gives 40. QML gets -1
  // where the rule has no size, as for a logical size of 0.
  return nolu::imageCacheDimension(logicalSize, devicePixelRatio > 0 ? devicePixelRatio : 1.0).value_or(-1);
}

bool CoreViews::useSideRail(double width) { return nolu::useSideRail(width); }
int CoreViews::bottomBarHighlightIndex(int currentTab) { return nolu::bottomBarHighlightIndex(currentTab); }
QString CoreViews::countBadgeText(int count) { return nolu::countBadgeText(count); }
double CoreViews::clampedProgressPercent(double percent) { return nolu::clampedProgressPercent(percent); }
QString CoreViews::progressPercentText(double percent) { return nolu::progressPercentText(percent); }

QString CoreViews::homeTabIcon(int index) {
  // The index is normalized before the cast, since a negative one would turn into a huge unsigned
  // value and read outside the table.
  return QString::fromLatin1(homeTabs()[size_t(normalizedHomeTabIndex(index))].icon);
}

QString CoreViews::homeTabLabelKey(int index) {
  return QString::fromLatin1(homeTabs()[size_t(normalizedHomeTabIndex(index))].labelKey);
}

QUrl CoreViews::homeTabPageUrl(int index) {
  // Unlike the icon and label, an index out of range is not normalized here: it gives an empty URL
  // rather than some other tab's page.
  if (index < 0 || index >= kHomeTabCount) return {};
  return PageLocator::find(QString::fromLatin1(homeTabs()[size_t(index)].pageType));
}

bool CoreViews::isCompactScreen(double windowWidth) { return nolu::isCompactScreen(windowWidth); }

QVariantMap CoreViews::dialogSizeConstraints(int size, double windowWidth, double windowHeight) {
  // The cast checks no range, so callers must pass a number that is a value of AppDialogSize.
  const DialogConstraints c = nolu::dialogSizeConstraints(AppDialogSize(size), QSizeF(windowWidth, windowHeight));
  // Callers read these entries by name, so renaming a key breaks the QML that uses it without any
  // compile error here.
  return {{QStringLiteral("maxWidth"), c.maxWidth}, {QStringLiteral("maxHeight"), c.maxHeight}};
}

QSizeF CoreViews::dialogButtonMinSize(bool compact) { return nolu::dialogButtonMinSize(compact); }
int CoreViews::compactDialogTextSize(int pixelSize) { return nolu::compactDialogTextSize(pixelSize); }

QVariantMap CoreViews::bottomSheetInsets(double windowHeight, double heightFactor, double keyboardInset) {
  const SheetInsets s = nolu::bottomSheetInsets(windowHeight, heightFactor, keyboardInset);
  return {
      {QStringLiteral("top"), s.top}, {QStringLiteral("bottom"), s.bottom}, {QStringLiteral("maxHeight"), s.maxHeight}};
}

QVariantList CoreViews::snapBackStep(bool disabled, bool triggerChanged, double delta, double currentOffset,
                                     bool running) {
  const SnapBackStep step = nolu::snapBackStep(disabled, triggerChanged, delta, currentOffset, running);
  // Indexed by the step's kind, so order and length must follow that enum's values: a new kind
  // needs its name added here.
  static const char* kinds[] = {"none", "stop", "slide"};
  // A two-entry list: the kind's name first, then the offset to start from.
  return {QString::fromLatin1(kinds[step.kind]), step.from};
}

int CoreViews::pendingDotIndex(double pulse) {
  // Converting NaN or infinity to int is undefined, so such a pulse falls back to the first dot.
  if (!std::isfinite(pulse)) return 0;
  // Each third of a pulse is one dot, repeating every whole pulse: 0.5 gives 1, 1.2 gives 3 % 3 =
  // 0. C++ keeps the sign in a remainder, so -0.1 gives -1, which the next line turns into 2.
  const int step = int(std::floor(pulse * 3)) % 3;
  return step < 0 ? step + 3 : step;
}

}  // namespace nolu
