#pragma once

#include "core/platform/MediaPlayer.h"

#include <QString>
#include <memory>

namespace nolu {

// The program's players: the Qt Multimedia player library
// (libnolu_media_qtplayer, beside our own libraries), loaded when the first
// player is made. Without it, or when it has no entry, no player is made
// and the views show their failure states.
class PluginMediaPlayers final : public MediaPlayerFactory {
 public:
  // `libraryPath`: the player library; empty: the one beside this library.
  explicit PluginMediaPlayers(QString libraryPath = {});
  ~PluginMediaPlayers() override;

  std::unique_ptr<MediaPlayer> create() override;
  // Whether the library is loaded and gave a factory (loads it when not tried yet).
  bool available();
  static QString defaultLibraryPath();

 private:
  void load();
  QString path_;
  bool tried_ = false;
  std::unique_ptr<MediaPlayerFactory> factory_;
};

}  // namespace nolu
