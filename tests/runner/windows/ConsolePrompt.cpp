// Stands for a command prompt in the entry's tests: a console program with a
// console of its own that starts the program named by its first argument
// (the rest of its command line as that program's) in that console, with
// its own standard handles, and ends with the program's exit code.
#include <windows.h>

#include <string>

int wmain() {
  std::wstring line = GetCommandLineW();
  // Past this program's own (quoted) path.
  const size_t end = line[0] == L'"' ? line.find(L'"', 1) + 1 : line.find(L' ');
  std::wstring rest = line.substr(line.find_first_not_of(L' ', end));
  const size_t programEnd = rest.find(L'"', 1);
  const std::wstring program = rest.substr(1, programEnd - 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), rest.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 100;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
