#pragma once

// An engine for the host's tests: its view is a plain child window, it
// presents a frame when a redraw was asked for (or, while frames are held,
// only once they are let go), claims the messages it was told to, and writes
// what happens to it into a log.
#include "EngineView.h"

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nolu::win::test {

using EventLog = std::vector<std::string>;

class TestView : public EngineViewController {
 public:
  static constexpr UINT kPresent = WM_APP + 1;

  TestView(EventLog& log, int width, int height, bool holdFrames, bool closeAfterFirstFrame)
      : log_(log), holdFrames_(holdFrames), closeAfterFirstFrame_(closeAfterFirstFrame) {
    registerClass();
    // A child from the start, as an engine's view is: under a message-only
    // parent until the host adopts it.
    view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    log_.push_back("view " + std::to_string(width) + "x" + std::to_string(height));
  }
  ~TestView() override {
    if (IsWindow(view_)) DestroyWindow(view_);
    log_.push_back("view destroyed");
  }

  HWND viewWindow() const override { return view_; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
    const auto claimed = claims.find(message);
    if (claimed == claims.end()) return std::nullopt;
    return claimed->second;
  }
  void reloadSystemFonts() override { log_.push_back("fonts reloaded"); }
  void setNextFrameCallback(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void forceRedraw() override { PostMessageW(view_, kPresent, 0, 0); }

  // Lets held frames go: the frame asked for is presented now.
  void releaseFrames() {
    holdFrames_ = false;
    if (pending_) present();
  }
  int framesPresented() const { return frames_; }

  // Messages the engine handles itself, with its result.
  std::map<UINT, LRESULT> claims;

 private:
  static constexpr const wchar_t* kViewClass = L"NOLU_TEST_VIEW";

  static void registerClass() {
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = &TestView::procedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kViewClass;
    RegisterClassW(&viewClass);  // already there after the first view
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kPresent) {
      if (self->holdFrames_)
        self->pending_ = true;
      else
        self->present();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void present() {
    pending_ = false;
    ++frames_;
    HWND top = GetAncestor(view_, GA_ROOT);
    log_.push_back(std::string("frame, window ") + (IsWindowVisible(top) ? "visible" : "hidden"));
    if (auto callback = std::exchange(nextFrame_, nullptr)) callback();
    if (frames_ == 1 && closeAfterFirstFrame_) {
      RECT r{};
      GetWindowRect(top, &r);
      log_.push_back("window at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                     std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
                     (IsWindowVisible(top) ? ", visible" : ", hidden"));
      PostMessageW(top, WM_CLOSE, 0, 0);
    }
  }

  EventLog& log_;
  HWND view_ = nullptr;
  bool holdFrames_ = false;
  bool closeAfterFirstFrame_ = false;
  bool pending_ = false;
  int frames_ = 0;
  std::function<void()> nextFrame_;
};

class TestEngine : public Engine {
 public:
  explicit TestEngine(EventLog& log) : log_(log) {}

  std::unique_ptr<EngineViewController> createViewController(int width, int height,
                                                             const EngineProject& project) override {
    project_ = project;
    if (failView) {
      log_.push_back("view refused");
      return nullptr;
    }
    auto view = std::make_unique<TestView>(log_, width, height, holdFrames, closeAfterFirstFrame);
    lastView = view.get();
    return view;
  }
  void registerNativePlugins(EngineViewController&) override { log_.push_back("plugins registered"); }

  const EngineProject& project() const { return project_; }

  bool failView = false;
  bool holdFrames = false;
  // The user closes the window as soon as it shows.
  bool closeAfterFirstFrame = false;
  TestView* lastView = nullptr;

 private:
  EventLog& log_;
  EngineProject project_;
};

}  // namespace nolu::win::test
