// The window that hosts the engine, with the tests' engine.
#include "EngineHostWindow.h"
#include "HostEntry.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nolu::win {
namespace {

using test::EventLog;
using test::TestEngine;

void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where each event was logged: -1 when it was not.
long position(const EventLog& log, const std::string& event) {
  const auto at = std::find(log.begin(), log.end(), event);
  return at == log.end() ? -1 : at - log.begin();
}

TEST(EngineHostWindow, ShowsOnlyOnceTheEngineHasPresentedItsFirstFrame) {
  EventLog log;
  TestEngine engine(log);
  engine.holdFrames = true;  // a module that needs long to draw
  EngineHostWindow window(engine, projectFromDataFolder());
  ASSERT_TRUE(window.create(L"Nolu", {10, 10}, {1280, 720}));
  HWND top = window.windowHandle();
  pumpMessages();
  EXPECT_FALSE(IsWindowVisible(top));

  // The view fills the client area it was made for and has the focus.
  HWND view = window.viewController()->viewWindow();
  EXPECT_EQ(GetParent(view), top);
  RECT client{};
  GetClientRect(top, &client);
  RECT viewArea{};
  GetWindowRect(view, &viewArea);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&viewArea), 2);
  EXPECT_TRUE(sameRect(viewArea, client));
  EXPECT_EQ(GetFocus(), view);

  engine.lastView->releaseFrames();
  EXPECT_TRUE(IsWindowVisible(top));
  // The platform services are handed over once the view exists, before the
  // module's first frame; the window was hidden until that frame.
  const std::string made = "view " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
  EXPECT_LT(position(log, made), position(log, "plugins registered"));
  EXPECT_LT(position(log, "plugins registered"), position(log, "frame, window hidden"));
  EXPECT_EQ(engine.lastView->framesPresented(), 1);
  EXPECT_EQ(engine.project().applicationModule, L"Nolu.Shell");
}

TEST(EngineHostWindow, TheEngineSeesEveryMessageFirst) {
  EventLog log;
  TestEngine engine(log);
  EngineHostWindow window(engine, projectFromDataFolder());
  ASSERT_TRUE(window.create(L"Nolu", {10, 10}, {640, 480}));
  HWND top = window.windowHandle();
  test::TestView& view = *engine.lastView;

  // A message the engine claims never reaches the window's own handling:
  // a claimed resize leaves the view at its size.
  view.claims[WM_SIZE] = 7;
  RECT before{};
  GetWindowRect(view.viewWindow(), &before);
  EXPECT_EQ(SendMessageW(top, WM_SIZE, SIZE_RESTORED, MAKELPARAM(900, 700)), 7);
  SetWindowPos(top, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT after{};
  GetWindowRect(view.viewWindow(), &after);
  EXPECT_TRUE(sameRect(before, after));

  // A font installed or removed: the engine reloads its fonts once.
  SendMessageW(top, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "fonts reloaded"), 1);
}

TEST(EngineHostWindow, AViewThatCannotBeMadeFailsCreateWithItsMessage) {
  EventLog log;
  TestEngine engine(log);
  engine.failView = true;
  EngineHostWindow window(engine, projectFromDataFolder());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(window.create(L"Nolu", {10, 10}, {1280, 720}));
  std::string said = testing::internal::GetCapturedStderr();
  std::erase(said, '\r');  // a text stream's line end
  EXPECT_EQ(said, "Failed to create view controller.\n");
  EXPECT_FALSE(IsWindowVisible(window.windowHandle()));
  EXPECT_EQ(position(log, "plugins registered"), -1);
}

TEST(EngineHostWindow, ClosingDestroysTheEngineBeforeTheLoopEnds) {
  EventLog log;
  TestEngine engine(log);
  {
    EngineHostWindow window(engine, projectFromDataFolder());
    ASSERT_TRUE(window.create(L"Nolu", {10, 10}, {640, 480}));
    window.setQuitOnClose(true);
    pumpMessages();
    ASSERT_TRUE(IsWindowVisible(window.windowHandle()));
    PostMessageW(window.windowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(runMessageLoop(), 0);
    log.push_back("loop ended");
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_EQ(window.windowHandle(), nullptr);
  }
  EXPECT_LT(position(log, "view destroyed"), position(log, "loop ended"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "view destroyed"), 1);
  EXPECT_EQ(Win32Window::liveWindowCount(), 0);
  EXPECT_FALSE(Win32Window::classRegistered());
}

}  // namespace
}  // namespace nolu::win
