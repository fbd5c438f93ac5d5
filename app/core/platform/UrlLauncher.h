#pragma once

#include <QUrl>

namespace nolu {

// Hands a URI to the application the system registers for its scheme (the
// browser for web links). Callers decide whether a link is safe to open.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Answers whether an application took the URI.
  virtual bool openExternal(const QUrl& url) = 0;
};

}  // namespace nolu
