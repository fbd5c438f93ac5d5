/*
 * Hands out media players from a shared library found at run time. Both create() and available()
 * go through load(), which makes one attempt and keeps its outcome for the life of the object. On
 * success the library's entry function supplies the factory that create() forwards to; otherwise
 * create() answers null.
 */
#include "core/platform/qt/PluginMediaPlayers.h"

#include "core/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#ifndef Q_OS_WIN
#include <dlfcn.h>
#endif

namespace nolu {

namespace {

// The folder of the library holding this code: the player library is built
// and installed beside it.
QString pluginMediaPlayersOwnFolder() {
#ifndef Q_OS_WIN
  Dl_info info{};
  // Looks up the file that contains this very function, which may be a shared library in another
  // folder than the executable.
  if (dladdr(reinterpret_cast<void*>(&pluginMediaPlayersOwnFolder), &info) != 0 && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
  return QCoreApplication::applicationDirPath();
}

}  // namespace

PluginMediaPlayers::PluginMediaPlayers(QString libraryPath) : path_(std::move(libraryPath)) {
  if (path_.isEmpty()) path_ = defaultLibraryPath();
}

PluginMediaPlayers::~PluginMediaPlayers() = default;

QString PluginMediaPlayers::defaultLibraryPath() {
#ifdef Q_OS_WIN
  return QDir(pluginMediaPlayersOwnFolder()).filePath(QStringLiteral("nolu_media_qtplayer.dll"));
#else
  return QDir(pluginMediaPlayersOwnFolder()).filePath(QStringLiteral("libnolu_media_qtplayer.so"));
#endif
}

void PluginMediaPlayers::load() {
  if (tried_) return;
  // Set before the attempt, so a failure also counts and is logged once.
  tried_ = true;
  // Never unloaded: players and their engine threads may outlive any owner.
  QLibrary library(path_);
  // Unresolved symbols then make load() fail here, not a later call into the library.
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library.load()) {
    diagnosticLog(QStringLiteral("⚠️ [MediaPlayer][load] no player library path=") + path_ +
                  QStringLiteral(" error=") + library.errorString());
    return;
  }
  auto entry = reinterpret_cast<NoluMediaPlayerFactoryEntry>(library.resolve("nolu_media_player_factory"));
  if (!entry) {
    diagnosticLog(QStringLiteral("⚠️ [MediaPlayer][load] no entry in ") + path_);
    return;
  }
  // factory_ takes ownership; a null from the entry leaves available() false.
  factory_.reset(entry());
}

bool PluginMediaPlayers::available() {
  load();
  return factory_ != nullptr;
}

std::unique_ptr<MediaPlayer> PluginMediaPlayers::create() {
  load();
  return factory_ ? factory_->create() : nullptr;
}

}  // namespace nolu
