#include "EngineHostWindow.h"

#include <cstdio>
#include <utility>

namespace nolu::win {

EngineProject projectFromDataFolder(const std::wstring& folder) {
  return EngineProject{.assetFolder = folder + L"\\qml", .applicationModule = L"Nolu.Shell", .arguments = {}};
}

EngineHostWindow::EngineHostWindow(Engine& engine, EngineProject project)
    : engine_(engine), project_(std::move(project)) {}

EngineHostWindow::~EngineHostWindow() {
  // The view goes before the window that holds it.
  controller_.reset();
}

bool EngineHostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;
  const RECT frame = clientArea();
  // A controller made before (a second create) is released only after its
  // replacement exists.
  std::unique_ptr<EngineViewController> previous = std::exchange(
      controller_, engine_.createViewController(frame.right - frame.left, frame.bottom - frame.top, project_));
  previous.reset();
  if (!controller_ || !controller_->viewWindow()) {
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
    return false;
  }
  engine_.registerNativePlugins(*controller_);
  setChildContent(controller_->viewWindow());
  controller_->setNextFrameCallback([this] { show(); });
  // A frame is due even when the engine finished one already, so the
  // callback fires.
  controller_->forceRedraw();
  return true;
}

LRESULT EngineHostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (controller_) {
    if (std::optional<LRESULT> handled = controller_->handleTopLevelMessage(window, message, wparam, lparam))
      return *handled;
    if (message == WM_FONTCHANGE) controller_->reloadSystemFonts();
  }
  return Win32Window::handleMessage(window, message, wparam, lparam);
}

void EngineHostWindow::onDestroy() {
  // The field is cleared first: messages the view's destruction sends find
  // no controller.
  if (controller_) {
    std::unique_ptr<EngineViewController> released = std::move(controller_);
    released.reset();
  }
  Win32Window::onDestroy();
}

}  // namespace nolu::win
