// Stands for the program in the entry's tests: the program's real entry and
// resources with the tests' engine, which finds its assets beside the
// program the way the real one does, closes the window once it shows, and
// reports on standard output what it was given and what happened.
#include "HostEntry.h"
#include "TestEngine.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using nolu::win::EngineProject;
using nolu::win::EngineViewController;

bool assetFolderBesideProgram(const std::wstring& relative) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\') + 1);
  const DWORD attributes = GetFileAttributesW((folder + relative).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class CheckEngine : public nolu::win::test::TestEngine {
 public:
  explicit CheckEngine(nolu::win::test::EventLog& log) : TestEngine(log) { closeAfterFirstFrame = true; }

  std::unique_ptr<EngineViewController> createViewController(int width, int height,
                                                             const EngineProject& project) override {
    std::printf("arguments %zu\n", project.arguments.size());
    for (const std::string& argument : project.arguments) std::printf("argument %s\n", hex(argument).c_str());
    std::fflush(stdout);
    failView = !assetFolderBesideProgram(project.assetFolder);
    return TestEngine::createViewController(width, height, project);
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  nolu::win::test::EventLog log;
  int code = 0;
  {
    CheckEngine engine(log);
    code = nolu::win::runHost(engine);
  }
  for (const std::string& event : log) std::printf("%s\n", event.c_str());
  // A console the process is attached to, whether it has a window or not.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  std::printf("console %s\n", console != INVALID_HANDLE_VALUE ? "yes" : "no");
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  std::printf("exit %d\n", code);
  std::fflush(stdout);
  return code;
}
