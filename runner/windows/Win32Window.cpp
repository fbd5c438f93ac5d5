#include "Win32Window.h"

#include "DpiScale.h"
#include "TitleBarTheme.h"

namespace nolu::win {

namespace {

// Main thread only, like the windows themselves: no lock.
int liveWindows = 0;

// Registers the class once per process; made on first use and never freed,
// so a window destroyed during exit still finds it.
class WindowClassRegistrar {
 public:
  static WindowClassRegistrar& instance() {
    static auto* registrar = new WindowClassRegistrar;
    return *registrar;
  }

  void registerClass(WNDPROC procedure) {
    if (registered_) return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(Win32Window::kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = Win32Window::kClassName;
    // A refused registration shows as a refused window, which fails create.
    RegisterClassW(&windowClass);
    registered_ = true;
  }

  void unregisterClass() {
    UnregisterClassW(Win32Window::kClassName, nullptr);
    registered_ = false;
  }

  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

// Lets the system scale the title bar and borders with the monitor's DPI
// (Windows 10 before the per-monitor v2 manifest entry took over); older
// systems lack the call.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  if (auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
          reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(window);
  FreeLibrary(user32);
}

}  // namespace

unsigned monitorDpi(HMONITOR monitor) {
  // GetDpiForMonitor (Windows 8.1 and later) knows each monitor's own DPI;
  // before it every monitor had the system's.
  if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto query =
        reinterpret_cast<GetDpiForMonitor>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT dpiX = 0;
    UINT dpiY = 0;
    const bool answered = query && query(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpiX, &dpiY) == S_OK && dpiX > 0;
    FreeLibrary(shcore);
    if (answered) return dpiX;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window() {
  --liveWindows;
  destroy();
}

int Win32Window::liveWindowCount() { return liveWindows; }

bool Win32Window::classRegistered() { return WindowClassRegistrar::instance().registered(); }

bool Win32Window::create(const std::wstring& title, LogicalPoint origin, LogicalSize size) {
  destroy();
  WindowClassRegistrar::instance().registerClass(&Win32Window::windowProc);

  const POINT at{origin.x, origin.y};
  const PixelBounds bounds = scaleToDpi(origin.x, origin.y, size.width, size.height,
                                        monitorDpi(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST)));
  HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, bounds.x, bounds.y, bounds.width,
                                bounds.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  updateTitleBarTheme(window);
  return onCreate();
}

bool Win32Window::show() { return ShowWindow(window_, SW_SHOWNORMAL); }

void Win32Window::destroy() {
  onDestroy();
  if (window_) {
    HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
  }
  if (liveWindows == 0) WindowClassRegistrar::instance().unregisterClass();
}

void Win32Window::setChildContent(HWND child) {
  child_ = child;
  SetParent(child, window_);
  const RECT area = clientArea();
  MoveWindow(child, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  SetFocus(child);
}

RECT Win32Window::clientArea() const {
  RECT area{};
  GetClientRect(window_, &area);
  return area;
}

bool Win32Window::onCreate() { return true; }

void Win32Window::onDestroy() {}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      window_ = nullptr;
      destroy();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      const RECT area = clientArea();
      if (child_) MoveWindow(child_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
      return 0;
    }
    case WM_ACTIVATE:
      if (child_) SetFocus(child_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      updateTitleBarTheme(window);
      return 0;
  }
  // The message's own window: after WM_DESTROY the stored one is gone, and
  // the last messages (WM_NCDESTROY) still need their default handling.
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    self->window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO) find no object yet.
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->handleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace nolu::win
