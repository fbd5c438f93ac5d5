// The program's entry, run as a process of its own (the check program: the
// real entry and resources with the tests' engine) with a command line made
// here, as a command prompt or the desktop would start it.
#include "WideArguments.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nolu::win {
namespace {

struct ProcessRun {
  DWORD exitCode = 0;
  std::string out;
  std::string err;
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      found.push_back(line);
    }
    return found;
  }
  bool has(const std::string& line) const {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }
  // The arguments the engine's project held, decoded.
  std::vector<std::string> arguments() const {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (line.rfind("argument ", 0) != 0) continue;
      std::string bytes;
      for (size_t i = 9; i + 1 < line.size(); i += 2)
        bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      found.push_back(bytes);
    }
    return found;
  }
};

std::wstring folderOfThisProgram() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder;
}

std::string readAll(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// Starts the program with `commandLine` (its first entry the program path)
// and waits for it; `creationFlags` DETACHED_PROCESS starts it with no console
// to attach to, as the desktop does.
ProcessRun start(const std::wstring& program, std::wstring commandLine, DWORD creationFlags = 0) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 1 << 16));
  EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 1 << 16));
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  ProcessRun run;
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, creationFlags,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  EXPECT_TRUE(started) << GetLastError();
  if (started) {
    run.out = readAll(outRead);
    run.err = readAll(errRead);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}

// Standard error is a text stream: its line ends are the system's.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::wstring checkProgram() { return folderOfThisProgram() + L"host-entry-check.exe"; }

TEST(HostEntry, TheModuleGetsTheCommandLineAfterTheProgramUnchanged) {
  struct Case {
    const char* label;
    std::wstring tail;
    std::vector<std::string> expected;
  };
  const wchar_t unpaired[] = {L'x', L' ', 0xD800, L' ', L'y', 0};
  const Case cases[] = {
      {"a profile and more words", L"--profile=x extra args", {"--profile=x", "extra", "args"}},
      {"no arguments", L"", {}},
      {"one empty quoted argument", L"\"\"", {""}},
      {"non-ASCII and quotes", L"\"\u4F60 \u597D\" a\\\"b", {"你 好", "a\"b"}},
      {"an unpaired surrogate: empty in its place", unpaired, {"x", "", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = start(checkProgram(), L"\"" + checkProgram() + L"\" " + c.tail);
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_EQ(run.arguments(), c.expected) << run.out;
  }
}

TEST(HostEntry, WindowShowsWithItsFirstFrameAndClosingItEndsTheProcessWith0) {
  const ProcessRun run = start(checkProgram(), L"\"" + checkProgram() + L"\"");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // Hidden until the first frame; then at (10, 10), 1280 × 720 at the
  // system's 96 dpi.
  EXPECT_TRUE(run.has("frame, window hidden")) << run.out;
  EXPECT_TRUE(run.has("window at 10,10 1280x720, visible")) << run.out;
  EXPECT_TRUE(run.has("view destroyed")) << run.out;
  EXPECT_TRUE(run.has("exit 0")) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(HostEntry, WithoutItsDataFolderTheProgramEndsWith1AndSaysWhy) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"nolu-no-data-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring copy = folder + L"nolu.exe";
  ASSERT_TRUE(CopyFileW(checkProgram().c_str(), copy.c_str(), FALSE));
  const ProcessRun run = start(copy, L"\"" + copy + L"\" --profile=x");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(withoutCarriageReturns(run.err), "Failed to create view controller.\n");
  EXPECT_FALSE(run.has("frame, window hidden")) << run.out;
  EXPECT_TRUE(run.has("view refused")) << run.out;
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}

// Wine lets a windowed program share the console of the program that started
// it even without the attach (Windows does not), so the prompt's case holds
// there either way; the desktop's shows that no console is opened.
TEST(HostEntry, StartedFromAConsoleItAttachesToItAndFromTheDesktopItOpensNone) {
  const std::wstring prompt = folderOfThisProgram() + L"console-prompt.exe";
  const ProcessRun fromPrompt =
      start(prompt, L"\"" + prompt + L"\" \"" + checkProgram() + L"\" --profile=x", CREATE_NEW_CONSOLE);
  EXPECT_TRUE(fromPrompt.has("console yes")) << fromPrompt.out;
  EXPECT_EQ(fromPrompt.arguments(), std::vector<std::string>{"--profile=x"});
  EXPECT_EQ(fromPrompt.exitCode, 0u);
  const ProcessRun desktop = start(checkProgram(), L"\"" + checkProgram() + L"\"", DETACHED_PROCESS);
  EXPECT_TRUE(desktop.has("console no")) << desktop.out;
  EXPECT_EQ(desktop.exitCode, 0u);
}

}  // namespace
}  // namespace nolu::win
