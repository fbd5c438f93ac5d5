#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nolu::win {

// What the UI engine loads, handed by value to the window that hosts it. The
// paths stay relative to the program's folder, exactly as built.
struct EngineProject {
  std::wstring assetFolder;
  std::wstring applicationModule;
  // The module's arguments: the command line after the program name.
  std::vector<std::string> arguments;
};

// The project of the program's "data" folder: the QML modules and resources
// in data\qml, the application module Nolu.Shell.
EngineProject projectFromDataFolder(const std::wstring& folder = L"data");

// One running engine with its view, owned by the window that hosts it.
// Releasing it destroys the view and then the engine.
class EngineViewController {
 public:
  virtual ~EngineViewController() = default;
  // The view's native child window; null when there is none.
  virtual HWND viewWindow() const = 0;
  // A message of the top-level window, offered to the engine first: its
  // result when the engine handled it.
  virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual void reloadSystemFonts() = 0;
  // Called once, on the main thread, after the next frame is presented.
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
};

// The engine the program hosts, as the window needs it.
class Engine {
 public:
  virtual ~Engine() = default;
  // A running engine for the project with a view of that many physical
  // pixels; null when the engine or its view cannot be made.
  virtual std::unique_ptr<EngineViewController> createViewController(int width, int height,
                                                                     const EngineProject& project) = 0;
  // Hands the program's platform services to the running engine, before the
  // module draws its first frame.
  virtual void registerNativePlugins(EngineViewController& controller) = 0;
};

}  // namespace nolu::win
