#include "TopLevelWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace nolu::runner {

void presentTopLevelWindow(QQuickWindow* window, const QString& screenshotPath) {
  window->setTitle(QStringLiteral("nolu"));
  // Logical pixels: Qt's high-DPI scaling applies the screen's factor.
  window->resize(1280, 720);
  window->setFramePosition(QPoint(10, 10));

  // A hidden Qt Quick window does not render, so where the platform can, the
  // window is mapped fully transparent and made opaque by its first presented
  // frame. Elsewhere nothing is lost: a Wayland surface appears with its first
  // buffer, and an offscreen window is never seen.
  const bool fadeIn = window->opacity() == 1.0 && QGuiApplication::platformName() != QLatin1String("offscreen") &&
                      QGuiApplication::platformName() != QLatin1String("minimal") &&
                      !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (fadeIn) window->setOpacity(0.0);
  auto firstFrame = std::make_shared<QMetaObject::Connection>();
  *firstFrame = QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [window, firstFrame, screenshotPath, fadeIn] {
        QObject::disconnect(*firstFrame);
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
  // Shown by the window service once it has placed the window (or by the
  // start when the bootstrap ends without one), so it never jumps.
}

}  // namespace nolu::runner
