#pragma once

#include <windows.h>

#include <string>

namespace nolu::win {

// A point or a size in logical units (pixels at 96 dpi).
struct LogicalPoint {
  int x = 0;
  int y = 0;
};
struct LogicalSize {
  int width = 0;
  int height = 0;
};

// The DPI of a monitor (96 when the system cannot tell).
unsigned monitorDpi(HMONITOR monitor);

// The program's top-level window: an overlapped window of the program's own
// class, created hidden at a DPI-scaled size, whose one child (the UI view)
// always fills the client area and holds the focus, and whose title bar
// follows the system's app theme. The class is registered by the first
// window and unregistered when the last Win32Window object is gone.
// Main thread only.
class Win32Window {
 public:
  // The class every Win32Window is made of.
  static constexpr const wchar_t* kClassName = L"NOLU_WIN32_WINDOW";
  // Its icon: the group icon resource of the program.
  static constexpr int kIconResource = 101;

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the window (destroying one this object made before) at `origin`
  // with the outer size `size`, both scaled by the DPI of the monitor
  // nearest the origin; not visible. False when the system refuses the
  // window or onCreate fails.
  bool create(const std::wstring& title, LogicalPoint origin, LogicalSize size);
  // Shows the window normally; true when it was visible before.
  bool show();
  // Runs onDestroy, destroys the window if there is one, and unregisters the
  // class when no Win32Window object is left.
  void destroy();

  HWND windowHandle() const { return window_; }
  // Makes `child` the hosted child: it fills the client area and gets the focus.
  void setChildContent(HWND child);
  RECT clientArea() const;
  // Destroying the window then ends the thread's message loop.
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

  // How many Win32Window objects exist, and whether the class is registered
  // (both process-wide).
  static int liveWindowCount();
  static bool classRegistered();

 protected:
  // Every message after WM_NCCREATE; the default follows DPI changes, sizes
  // and focuses the child, re-reads the theme and ends the loop on destroy.
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  // After the system made the window: false fails create.
  virtual bool onCreate();
  // Before the window goes (from destroy and from WM_DESTROY).
  virtual void onDestroy();

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  bool quitOnClose_ = false;
  HWND window_ = nullptr;
  HWND child_ = nullptr;
};

}  // namespace nolu::win
