#include "ProcessSetup.h"

#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>

namespace nolu::win {

ConsoleUse attachConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) return ConsoleUse::Parent;
  if (IsDebuggerPresent() && openOwnConsole()) return ConsoleUse::Own;
  return ConsoleUse::None;
}

bool openOwnConsole() {
  if (!AllocConsole()) return false;
  // A stream that cannot be reopened writes through standard output's
  // descriptor instead.
  if (!std::freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (!std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio(true);
  // The C++ streams follow the reopened C streams.
  std::cout.clear();
  std::cerr.clear();
  return true;
}

void enterComApartment() {
  // The result is not needed: an apartment this thread entered already is
  // the one wanted, and without one COM's users report their own failure.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void leaveComApartment() { CoUninitialize(); }

}  // namespace nolu::win
