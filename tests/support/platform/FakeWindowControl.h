/*
 * Plays the application window as a handful of fields plus a log of calls. Nearly every operation
 * goes through record(), which logs the call and then looks for a planned failure; operations that
 * alter state go through change(), which applies the alteration only when record() succeeded. A
 * failed call is therefore in the log but leaves the window as it was. The four state queries and
 * isPreventClose() are neither logged nor able to fail.
 */
#pragma once

#include "core/platform/WindowControl.h"

#include <QStringList>

namespace nolu::test {

// A window that exists only as state. Every call is recorded in `calls` by
// name (with its argument where it has one), e.g. "setSize 1280x800".
// failNext makes the next call of that name fail.
class FakeWindowControl : public WindowControl {
 public:
  PlatformResult<> initialize() override { return record(QStringLiteral("initialize")); }
  QCoro::Task<PlatformResult<>> waitUntilReadyToShow() override {
    co_return record(QStringLiteral("waitUntilReadyToShow"));
  }
  bool isFullScreen() const override { return fullScreen; }
  bool isMaximized() const override { return maximized; }
  bool isMinimized() const override { return minimized; }
  bool isVisible() const override { return visible; }

  PlatformResult<> leaveFullScreen() override {
    return change(QStringLiteral("leaveFullScreen"), [&] { fullScreen = false; });
  }
  PlatformResult<> unmaximize() override {
    return change(QStringLiteral("unmaximize"), [&] { maximized = false; });
  }
  PlatformResult<> restore() override {
    return change(QStringLiteral("restore"), [&] { minimized = false; });
  }
  PlatformResult<> setSize(const QSizeF& size) override {
    return change(QStringLiteral("setSize %1x%2").arg(size.width()).arg(size.height()), [&] { rect.setSize(size); });
  }
  // Only logged: `rect` keeps its position, so a test checks for the call and not for new bounds.
  PlatformResult<> center() override { return record(QStringLiteral("center")); }
  PlatformResult<> setMinimumSize(const QSizeF& size) override {
    // The minimum is not enforced; a smaller `rect` stays as it is.
    return record(QStringLiteral("setMinimumSize %1x%2").arg(size.width()).arg(size.height()));
  }
  PlatformResult<> setTitle(const QString& t) override {
    return change(QStringLiteral("setTitle ") + t, [&] { title = t; });
  }
  PlatformResult<QRectF> bounds() const override {
    // bounds() is const but must still appear in the log, hence the cast. It cannot use record(),
    // which is not const and carries no rectangle in its result.
    const_cast<FakeWindowControl*>(this)->calls.append(QStringLiteral("bounds"));
    if (consumeFailure(QStringLiteral("bounds"))) return PlatformError::failed(QStringLiteral("bounds failed"));
    return rect;
  }
  PlatformResult<> setPosition(const QPointF& p) override {
    // Moves the rectangle without resizing it: 1280x720 at 0,0 set to 10,20 is still 1280x720.
    return change(QStringLiteral("setPosition %1,%2").arg(p.x()).arg(p.y()), [&] { rect.moveTopLeft(p); });
  }
  PlatformResult<> show() override {
    return change(QStringLiteral("show"), [&] { visible = true; });
  }
  PlatformResult<> focus() override { return record(QStringLiteral("focus")); }
  PlatformResult<> hide() override {
    return change(QStringLiteral("hide"), [&] { visible = false; });
  }
  PlatformResult<> close() override {
    return change(QStringLiteral("close"), [&] {
      visible = false;
      closed = true;
    });
  }
  PlatformResult<> destroy() override {
    return change(QStringLiteral("destroy"), [&] {
      visible = false;
      closed = true;
    });
  }
  PlatformResult<> setPreventClose(bool on) override {
    // The flag is only stored for isPreventClose(); close() and destroy() do not look at it.
    return change(QStringLiteral("setPreventClose %1").arg(on ? u"on" : u"off"), [&] { preventClose = on; });
  }
  bool isPreventClose() const override { return preventClose; }

  // Names of the calls that must fail next (one failure each).
  QStringList failNext;
  QStringList calls;
  bool fullScreen = false, maximized = false, minimized = false, visible = false, closed = false;
  bool preventClose = false;
  QString title;
  QRectF rect{0, 0, 1280, 720};

 private:
  bool consumeFailure(const QString& call) const {
    auto& fails = const_cast<FakeWindowControl*>(this)->failNext;
    // The argument is cut off at the first space, so "setSize 1280x800" is matched as "setSize".
    // Entries in `failNext` must be bare names.
    const QString name = call.section(u' ', 0, 0);
    // Removes one entry per failure: listing "show" twice makes the next two show() calls fail and
    // the third succeed.
    return fails.removeOne(name);
  }
  PlatformResult<> record(const QString& call) {
    calls.append(call);
    if (consumeFailure(call)) return PlatformError::failed(call.section(u' ', 0, 0) + QStringLiteral(" failed"));
    return {};
  }
  template <class F>
  PlatformResult<> change(const QString& call, F apply) {
    // The failure check comes first, so `apply` never runs for a call that reports an error.
    auto result = record(call);
    if (result) apply();
    return result;
  }
};

}  // namespace nolu::test
