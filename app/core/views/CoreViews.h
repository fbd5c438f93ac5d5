#pragma once

#include "core/text/OutsideText.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class Container;
class DialogService;
class FeatureFlagService;
class HomeController;
class InAppNotificationService;
class ToastService;

// The views' way into C++ from QML (import Nolu; CoreViews.toast.show(...)).
// One per engine; it hands out the process-wide toast and dialog services,
// the in-app banner service, home controller and feature flags registered in
// the container the composition provided for that engine (null while not
// registered, and always on an engine given none), and the pure rules the
// common views draw with.
class CoreViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(nolu::ToastService* toast READ toast CONSTANT)
  Q_PROPERTY(nolu::DialogService* dialogs READ dialogs CONSTANT)
  Q_PROPERTY(nolu::InAppNotificationService* inAppBanner READ inAppBanner NOTIFY servicesChanged)
  Q_PROPERTY(nolu::HomeController* homeController READ homeController NOTIFY servicesChanged)
  // The FeatureFlagService (a FeatureGate's flags).
  Q_PROPERTY(QObject* featureFlags READ featureFlags NOTIFY servicesChanged)

 public:
  // container: where the services are found; null: none ever is.
  explicit CoreViews(Container* container, QObject* parent = nullptr);

  // Makes the engine's instance over the container (before the engine first
  // uses CoreViews); the engine owns it.
  static CoreViews& provide(QQmlEngine& engine, Container& container);
  // The engine's singleton: the provided instance, else one without services.
  static CoreViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  ToastService* toast() const;
  DialogService* dialogs() const;
  InAppNotificationService* inAppBanner() const;
  HomeController* homeController() const;
  QObject* featureFlags() const;

  Q_INVOKABLE static QColor paletteColorFor(const QString& key);
  Q_INVOKABLE static QString avatarInitial(const QString& name);
  Q_INVOKABLE static QString avatarCacheKey(bool isGroup, const QString& name, const QColor& colour,
                                            const QString& imageUrl, double size, const QVariantList& members);
  // The cells of a group avatar's mosaic, as rects.
  Q_INVOKABLE static QVariantList avatarMosaicCells(int memberCount, double size);
  // -1 when the image should decode at its own size.
  Q_INVOKABLE static int imageCacheDimension(double logicalSize, double devicePixelRatio);
  Q_INVOKABLE static QString trimmed(const QString& text) { return text.trimmed(); }
  // A name from outside placed into a sentence: cleaned and isolated, so it
  // reorders none of the words around it (OutsideText.h).
  Q_INVOKABLE static QString isolatedName(const QString& name) { return nolu::isolatedName(name); }

  // The home shell's tabs and layout.
  Q_INVOKABLE static bool useSideRail(double width);
  Q_INVOKABLE static int bottomBarHighlightIndex(int currentTab);
  Q_INVOKABLE static QString countBadgeText(int count);
  Q_INVOKABLE static double clampedProgressPercent(double percent);
  Q_INVOKABLE static QString progressPercentText(double percent);
  Q_INVOKABLE static QString homeTabIcon(int index);
  Q_INVOKABLE static QString homeTabLabelKey(int index);
  // The page of a tab, or an empty URL while that page is not written (the
  // shell shows a placeholder with the tab's title then).
  Q_INVOKABLE static QUrl homeTabPageUrl(int index);

  Q_INVOKABLE static bool isCompactScreen(double windowWidth);
  // {maxWidth, maxHeight} of a dialog's content for an AppDialogSize.
  Q_INVOKABLE static QVariantMap dialogSizeConstraints(int size, double windowWidth, double windowHeight);
  Q_INVOKABLE static QSizeF dialogButtonMinSize(bool compact);
  Q_INVOKABLE static int compactDialogTextSize(int pixelSize);
  // {top, bottom, maxHeight} of a bottom sheet's body.
  Q_INVOKABLE static QVariantMap bottomSheetInsets(double windowHeight, double heightFactor, double keyboardInset);
  // [kind ("none", "stop" or "slide"), the offset a slide starts from]
  // The lit dot of the pending-reply dots at a point of their pulse (0..1):
  // floor(value x 3) mod 3, never negative.
  Q_INVOKABLE static int pendingDotIndex(double pulse);
  // How wide prose may run at `pixelSize` and still read (core/text).
  Q_INVOKABLE static double proseMeasure(int pixelSize);
  Q_INVOKABLE static QVariantList snapBackStep(bool disabled, bool triggerChanged, double delta, double currentOffset,
                                               bool running);

 Q_SIGNALS:
  void servicesChanged();

 private:
  QPointer<Container> container_;
};

}  // namespace nolu
