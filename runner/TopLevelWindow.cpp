#include "TopLevelWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace nolu::runner {

namespace {

constexpr QPoint kOrigin(10, 10);
constexpr QSize kOuterSize(1280, 720);

bool probing() { return qEnvironmentVariableIntValue("NOLU_HOST_PROBE") == 1; }

QByteArray describeBounds(const QWindow* window) {
  const QRect outer = window->frameGeometry();
  return QStringLiteral("x=%1 y=%2 width=%3 height=%4")
      .arg(outer.x())
      .arg(outer.y())
      .arg(outer.width())
      .arg(outer.height())
      .toUtf8();
}

void report(const QByteArray& line) {
  std::fputs(("nolu-window " + line + '\n').constData(), stdout);
  std::fflush(stdout);
}

}  // namespace

void presentTopLevelWindow(QQuickWindow* window, const QString& screenshotPath) {
  window->setTitle(QStringLiteral("Nolu"));
  // The request is the outer size; the frame is known once the platform
  // window exists (on some window managers only once it is mapped).
  window->create();
  const QMargins frame = window->frameMargins();
  window->resize(kOuterSize - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
  window->setFramePosition(kOrigin);
  if (probing()) {
    report("created " + describeBounds(window) + " title=" + window->title().toUtf8() +
           " visible=" + QByteArray::number(window->isVisible()));
  }

  // A hidden Qt Quick window does not render, so where the platform shows a
  // window before its content, it is mapped fully transparent and made
  // opaque by its first presented frame. A Wayland surface appears with its
  // first buffer anyway, and an offscreen window is never seen.
  const QString platform = QGuiApplication::platformName();
  const bool fadeIn = window->opacity() == 1.0 && platform != QLatin1String("offscreen") &&
                      platform != QLatin1String("minimal") && !platform.startsWith(QLatin1String("wayland"));
  if (fadeIn) window->setOpacity(0.0);
  // Whether anyone could see the window before its first frame.
  auto seen = std::make_shared<bool>(false);
  auto watchSeen = std::make_shared<QMetaObject::Connection[]>(2);
  if (probing() && fadeIn) {
    const auto note = [window, seen] {
      if (window->isVisible() && window->opacity() > 0.0) *seen = true;
    };
    watchSeen[0] = QObject::connect(window, &QWindow::visibleChanged, window, note);
    watchSeen[1] = QObject::connect(window, &QWindow::opacityChanged, window, note);
  }
  auto firstFrame = std::make_shared<QMetaObject::Connection>();
  *firstFrame = QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [window, firstFrame, watchSeen, seen, screenshotPath, fadeIn] {
        QObject::disconnect(*firstFrame);
        QObject::disconnect(watchSeen[0]);
        QObject::disconnect(watchSeen[1]);
        if (probing()) {
          report("first-frame seen-before=" + QByteArray::number(*seen) + ' ' + describeBounds(window) +
                 " dpr=" + QByteArray::number(window->devicePixelRatio()));
        }
        if (fadeIn) window->setOpacity(1.0);
        if (screenshotPath.isEmpty()) return;
        // NOLU_SCREENSHOT_DELAY_MS lets the first route settle before the grab.
        const int delayMs = qEnvironmentVariableIntValue("NOLU_SCREENSHOT_DELAY_MS");
        QTimer::singleShot(std::max(0, delayMs), window, [window, screenshotPath] {
          const bool saved = window->grabWindow().save(screenshotPath, "PNG");
          QCoreApplication::exit(saved ? 0 : 1);
        });
      },
      Qt::QueuedConnection);
}

void showTopLevelWindow(QQuickWindow* window) {
  if (!window->isVisible()) window->show();
}

}  // namespace nolu::runner
