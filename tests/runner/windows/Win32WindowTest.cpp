// The top-level window and its class, on real windows of this process.
#include "DpiScale.h"
#include "Win32Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace nolu::win {
namespace {

// Asks the system itself, so the answer does not depend on what Win32Window records about its
// class.
bool classExists() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::kClassName, &info);
}

// Finds the top-level windows of this thread whose class is ours; children are not listed. The
// callback cannot capture, so the vector travels through the LPARAM, and returning TRUE keeps the
// enumeration going.
std::vector<HWND> windowsOfOurClass() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) == Win32Window::kClassName) reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

RECT windowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// The client rectangle starts at 0,0 of its own window. Mapping it to the screen, as two points,
// makes it comparable with windowRect() of a child.
RECT clientRectOnScreen(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// A WS_CHILD window needs a parent when it is created, so it starts under the message-only one
// until setChildContent() moves it. Its 10 x 10 size shows whether the host resizes it.
HWND makeChild() {
  return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Each value is multiplied by dpi / 96 and cut to a whole number. At 120 dpi, 10 gives 12.5 and so
// 12, while 1280 gives exactly 1600.
TEST(DpiScale, WindowRequestAtEachCommonDpi) {
  struct Case {
    unsigned dpi;
    PixelBounds expected;
  };
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}}, {168, {17, 17, 2240, 1260}},  // 17.5 truncated toward zero
      {192, {20, 20, 2560, 1440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(scaleToDpi(10, 10, 1280, 720, c.dpi), c.expected);
  }
}

// The class must be absent at the start, so a Win32Window left alive by an earlier test of this
// process would fail this one.
TEST(Win32Window, ClassLivesFromTheFirstWindowToTheLastObject) {
  ASSERT_FALSE(classExists());
  {
    Win32Window first;
    Win32Window second;
    ASSERT_TRUE(first.create(L"first", {10, 10}, {300, 200}));
    ASSERT_TRUE(second.create(L"second", {40, 40}, {300, 200}));
    EXPECT_TRUE(classExists());
    // The class icon is the program's icon resource.
    EXPECT_NE(GetClassLongPtrW(first.windowHandle(), GCLP_HICON), 0);
    first.destroy();
    // One object is left: the class stays for it.
    EXPECT_TRUE(classExists());
    EXPECT_TRUE(IsWindow(second.windowHandle()));
  }
  EXPECT_EQ(Win32Window::liveWindowCount(), 0);
  EXPECT_FALSE(classExists());
  EXPECT_FALSE(Win32Window::classRegistered());

  // Registered again by the next window.
  Win32Window again;
  ASSERT_TRUE(again.create(L"again", {10, 10}, {300, 200}));
  EXPECT_TRUE(classExists());
}

TEST(Win32Window, CreatedHiddenAtTheScaledBoundsAndCreatedTwiceLeavesOneWindow) {
  Win32Window window;
  ASSERT_TRUE(window.create(L"Nolu", {10, 10}, {1280, 720}));
  HWND first = window.windowHandle();
  EXPECT_FALSE(IsWindowVisible(first));
  // The dpi comes from the monitor nearest the requested point, so the test holds at other display
  // scales too. At 96 dpi the rectangle expected is 10,10 to 1290,730.
  const unsigned dpi = monitorDpi(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST));
  const PixelBounds expected = scaleToDpi(10, 10, 1280, 720, dpi);
  const RECT r = windowRect(first);
  EXPECT_TRUE(sameRect(r, RECT{expected.x, expected.y, expected.x + expected.width, expected.y + expected.height}))
      << describe(r) << " at " << dpi << " dpi";
  wchar_t title[16] = {};
  GetWindowTextW(first, title, 16);
  EXPECT_EQ(std::wstring(title), L"Nolu");

  ASSERT_TRUE(window.create(L"Nolu", {10, 10}, {1280, 720}));
  // A second create() on the same object destroys the window it had, so handles kept from before
  // are no longer valid.
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(windowsOfOurClass().size(), 1u);

  // show() returns whether the window was visible before the call: false the first time, true the
  // second.
  EXPECT_FALSE(window.show());
  EXPECT_TRUE(IsWindowVisible(window.windowHandle()));
  EXPECT_TRUE(window.show());
}

TEST(Win32Window, ChildCoversTheClientAreaAndHoldsTheFocus) {
  Win32Window window;
  ASSERT_TRUE(window.create(L"host", {10, 10}, {640, 480}));
  window.show();
  HWND child = makeChild();
  window.setChildContent(child);
  EXPECT_EQ(GetParent(child), window.windowHandle());
  EXPECT_TRUE(sameRect(windowRect(child), clientRectOnScreen(window.windowHandle())));
  EXPECT_EQ(GetFocus(), child);

  // The size messages are handled inside this call, since the window belongs to this thread; no
  // message loop is needed before the child is checked.
  SetWindowPos(window.windowHandle(), nullptr, 30, 30, 900, 500, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(sameRect(windowRect(child), clientRectOnScreen(window.windowHandle())))
      << describe(windowRect(child)) << " in " << describe(clientRectOnScreen(window.windowHandle()));

  // With the focus taken away first, the check below passes only if activation gives it back to
  // the child.
  SetFocus(nullptr);
  SendMessageW(window.windowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), child);
}

TEST(Win32Window, FollowsTheSuggestedRectangleOfADpiChange) {
  Win32Window window;
  ASSERT_TRUE(window.create(L"host", {10, 10}, {640, 480}));
  // Both position and size differ from the window's own, so it has to take over the whole
  // rectangle, 100,120 to 1060,840, and not just scale its size.
  RECT suggested{100, 120, 100 + 960, 120 + 720};
  SendMessageW(window.windowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_TRUE(sameRect(windowRect(window.windowHandle()), suggested)) << describe(windowRect(window.windowHandle()));
}

TEST(Win32Window, DestroyingTheWindowEndsTheLoopOnlyWhenAskedTo) {
  for (bool quitOnClose : {false, true}) {
    SCOPED_TRACE(quitOnClose);
    Win32Window window;
    ASSERT_TRUE(window.create(L"host", {10, 10}, {300, 200}));
    window.setQuitOnClose(quitOnClose);
    // The user's close: the default handling destroys the window.
    SendMessageW(window.windowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.windowHandle(), nullptr);
    MSG quit{};
    // PM_REMOVE takes the quit message out of the thread's queue; left there, it could end a
    // message loop run later on this thread.
    const bool posted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(posted, quitOnClose);
    if (posted) {
      EXPECT_EQ(quit.wParam, 0u);
    }
  }
}

// A window the class procedure gets messages for before any object is stored
// (WM_GETMINMAXINFO comes before WM_NCCREATE) gets the default handling.
TEST(Win32Window, MessagesWithoutAnObjectGetTheDefaultHandling) {
  // This window serves only to get the class registered, so that its procedure can be looked up.
  Win32Window window;
  ASSERT_TRUE(window.create(L"host", {10, 10}, {300, 200}));
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::kClassName, &info));
  HWND plain = CreateWindowExW(0, L"STATIC", L"before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  // Calls our class procedure directly for a window that no Win32Window object belongs to. The
  // text changes to "after" only if the procedure passes the message on to the default handling.
  CallWindowProcW(info.lpfnWndProc, plain, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"after"));
  wchar_t text[16] = {};
  GetWindowTextW(plain, text, 16);
  EXPECT_EQ(std::wstring(text), L"after");
  DestroyWindow(plain);
}

}  // namespace
}  // namespace nolu::win
