/*
 * Hands a URL to the desktop, refusing one that is invalid or lacks a scheme.
 */
#include "core/platform/qt/QtUrlLauncher.h"

#include <QDesktopServices>

namespace nolu {

bool QtUrlLauncher::openExternal(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace nolu
