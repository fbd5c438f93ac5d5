/*
 * Holds an exclusive Windows lock on a whole file through one open handle, which also serves to
 * rewrite the content. tryLock keeps the handle only when both opening and locking succeed;
 * overwrite works on that handle, and close gives up handle and lock together.
 */
#include "shell/entry/FileLock.h"

#include <QtGlobal>
#include <thread>

#ifdef Q_OS_WIN

#include <windows.h>

namespace nolu {
namespace {

QString lastErrorText(const char* what) {
  // Read first, since the calls below can replace the thread's last error code.
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
  if (text) ::LocalFree(text);
  return QStringLiteral("%1: %2").arg(QLatin1String(what), message);
}

HANDLE toHandle(qintptr h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

FileLock::~FileLock() { close(); }

void FileLock::close() {
  if (handle_ != -1) ::CloseHandle(toHandle(handle_));
  handle_ = -1;
  locked_ = false;
}

FileLock::Result FileLock::tryLock(const QString& path) {
  // A repeated call gives up the lock already held before it tries the new path.
  close();
  error_.clear();
  // Not inheritable (no security attributes): child processes must not keep
  // the profile locked after we are gone.
  HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = lastErrorText("CreateFile");
    return Result::OpenFailed;
  }
  // Offset 0 with the largest length covers an empty file and later growth too, as a range may
  // reach past the end.
  OVERLAPPED whole = {};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    error_ = lastErrorText("LockFileEx");
    ::CloseHandle(h);
    return Result::Refused;
  }
  handle_ = reinterpret_cast<qintptr>(h);
  locked_ = true;
  return Result::Acquired;
}

bool FileLock::overwrite(const QByteArray& bytes, bool syncInBackground) {
  if (!locked_) return false;
  HANDLE h = toHandle(handle_);
  LARGE_INTEGER zero = {};
  // SetEndOfFile cuts at the file pointer, so the move to 0 comes first; 3 bytes written over 5
  // then leave 3.
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
    error_ = lastErrorText("SetEndOfFile");
    return false;
  }
  DWORD written = 0;
  if (!::WriteFile(h, bytes.constData(), DWORD(bytes.size()), &written, nullptr) || written != DWORD(bytes.size())) {
    error_ = lastErrorText("WriteFile");
    return false;
  }
  if (syncInBackground) {
    std::thread([h] { ::FlushFileBuffers(h); }).detach();
  } else {
    ::FlushFileBuffers(h);
  }
  return true;
}

}  // namespace nolu

#endif  // Q_OS_WIN
