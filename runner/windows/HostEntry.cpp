/*
 * Brings the process up in a fixed order, console, COM apartment, project, window, then blocks in
 * the message loop until the window closes.
 */
#include "HostEntry.h"

#include "EngineHostWindow.h"
#include "ProcessSetup.h"
#include "WideArguments.h"

#include <windows.h>

namespace nolu::win {

int runMessageLoop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error, so comparing with zero ends the loop on
  // both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int runHost(Engine& engine, const std::function<int()>& messageLoop) {
  attachConsole();
  enterComApartment();
  EngineProject project = projectFromDataFolder();
  project.arguments = readCommandLineUtf8();
  EngineHostWindow window(engine, std::move(project));
  if (!window.create(L"Nolu", LogicalPoint{10, 10}, LogicalSize{1280, 720})) return 1;
  window.setQuitOnClose(true);
  messageLoop();
  leaveComApartment();
  return 0;
}

}  // namespace nolu::win
