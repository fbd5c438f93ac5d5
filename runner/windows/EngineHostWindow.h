#pragma once

#include "EngineView.h"
#include "Win32Window.h"

#include <memory>

namespace nolu::win {

// The program's one top-level window: once the system made it, it starts the
// engine with its project, registers the platform services, makes the
// engine's view its child and shows itself when the engine presented its
// first frame, so nobody sees an empty window. Every message goes to the
// engine first.
class EngineHostWindow : public Win32Window {
 public:
  EngineHostWindow(Engine& engine, EngineProject project);
  ~EngineHostWindow() override;

  const EngineProject& project() const { return project_; }
  EngineViewController* viewController() const { return controller_.get(); }

 protected:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  Engine& engine_;
  EngineProject project_;
  std::unique_ptr<EngineViewController> controller_;
};

}  // namespace nolu::win
