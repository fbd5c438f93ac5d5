#pragma once

#include "calls/screens/CallView.h"
#include "core/Clock.h"
#include "shell/banner/ConnectionBannerRule.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace nolu {

// The layer over every page, as QML binds to it: which of the call layer,
// the connection banner and the in-app banner show, and where. The services
// that own the inputs push them in; the window's size comes from the view.
// When a notice window of the IM link runs out the state re-evaluates by
// itself, although the stage did not change.
class RootOverlayState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(RootOverlay)
  QML_SINGLETON
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
  Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
  Q_PROPERTY(double topInset READ topInset WRITE setTopInset NOTIFY changed)
  Q_PROPERTY(double contentLeft READ contentLeft WRITE setContentLeft NOTIFY changed)
  Q_PROPERTY(double contentTop READ contentTop WRITE setContentTop NOTIFY changed)
  Q_PROPERTY(double bannerX READ bannerX NOTIFY changed)
  Q_PROPERTY(double bannerWidth READ bannerWidth NOTIFY changed)

  Q_PROPERTY(bool showConnectionBanner READ showConnectionBanner NOTIFY changed)
  Q_PROPERTY(QString connectionTextKey READ connectionTextKey NOTIFY changed)
  Q_PROPERTY(double connectionBannerY READ connectionBannerY NOTIFY changed)
  Q_PROPERTY(bool inAppBannerAllowed READ inAppBannerAllowed NOTIFY changed)
  Q_PROPERTY(double inAppBannerY READ inAppBannerY NOTIFY changed)
  Q_PROPERTY(QString callLayer READ callLayer NOTIFY changed)
  Q_PROPERTY(QRectF callCard READ callCard NOTIFY changed)
  Q_PROPERTY(double callPanelHeight READ callPanelHeight NOTIFY changed)
  Q_PROPERTY(bool showCallBar READ showCallBar NOTIFY changed)
  Q_PROPERTY(double callBarY READ callBarY NOTIFY changed)
  Q_PROPERTY(double sideMargin READ sideMargin CONSTANT)
  // The call screens' view; null until the call subsystem is registered.
  Q_PROPERTY(nolu::CallView* callView READ callView NOTIFY callViewChanged)

 public:
  // QML: the current shell's instance (C++-owned). The clock has no default:
  // QML makes a default-constructible singleton by its constructor and would
  // never ask for the shell's instance.
  static RootOverlayState* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  explicit RootOverlayState(Clock& clock, QObject* parent = nullptr);
  ~RootOverlayState() override;

  // Inputs from the services.
  void setServicesRegistered(bool registered);
  void setSignedIn(bool signedIn);
  void setLink(ImConnectionStage stage, const LinkNoticeWindows& windows);
  void setCall(bool live, bool minimized);
  void setCallView(CallView* view);
  CallView* callView() const { return callView_; }
  // The banner's action: resume the link (ImService.resumeLink).
  void setRetryAction(std::function<void()> action) { retry_ = std::move(action); }

  double windowWidth() const { return in_.windowWidth; }
  double windowHeight() const { return in_.windowHeight; }
  double topInset() const { return in_.topInset; }
  void setWindowWidth(double w);
  void setWindowHeight(double h);
  void setTopInset(double top);
  // What the current page keeps clear: its navigation and its header.
  double contentLeft() const { return in_.contentLeft; }
  double contentTop() const { return in_.contentTop; }
  void setContentLeft(double left);
  void setContentTop(double top);
  double bannerX() const { return layout_.bannerX; }
  double bannerWidth() const { return layout_.bannerWidth; }

  bool showConnectionBanner() const { return layout_.showConnection; }
  QString connectionTextKey() const { return connectionBannerTextKey(stage_); }
  double connectionBannerY() const { return layout_.connectionY; }
  // Whether the in-app banner may show (its host shows it while the service
  // has one), and where.
  bool inAppBannerAllowed() const { return layout_.showInAppBanner; }
  double inAppBannerY() const { return layout_.inAppBannerY; }
  QString callLayer() const;
  QRectF callCard() const { return layout_.callCard; }
  double callPanelHeight() const { return layout_.callPanelHeight; }
  bool showCallBar() const { return layout_.showCallBar; }
  double callBarY() const { return layout_.callBarY; }
  double sideMargin() const { return OverlayLayout::kSideMargin; }

  Q_INVOKABLE void retryConnection();

 Q_SIGNALS:
  void changed();
  void callViewChanged();

 private:
  void recompute();

  Clock& clock_;
  OverlayInputs in_;
  ImConnectionStage stage_ = ImConnectionStage::disconnected;
  LinkNoticeWindows windows_;
  OverlayLayout layout_;
  std::unique_ptr<Timer> noticeTimer_;
  std::function<void()> retry_;
  CallView* callView_ = nullptr;
};

}  // namespace nolu
