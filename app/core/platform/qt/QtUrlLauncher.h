#pragma once

#include "core/platform/UrlLauncher.h"

namespace nolu {

// Opens URIs through QDesktopServices (the desktop's registered handlers).
class QtUrlLauncher : public UrlLauncher {
 public:
  bool openExternal(const QUrl& url) override;
};

}  // namespace nolu
