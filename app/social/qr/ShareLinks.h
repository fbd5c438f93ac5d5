#pragma once

#include <QString>
#include <QUrl>

namespace nolu {

// The two share-link forms of the web share host: a user's ("/u/<code>")
// and a group invite's ("/g/<code>").
struct ShareLinkBases {
  QUrl user;
  QUrl group;
  // The bases on the host of a base URL: scheme, host and port of `origin`
  // (a built-in web share host, else the API's origin), paths "/u/" and
  // "/g/". A base without scheme or host never matches.
  static ShareLinkBases forOrigin(const QString& origin);
};

// The code of a link of the base's form, empty when it is not one: same
// scheme and host (any letter case), the same port (none counts as 0), and
// exactly one path segment more than the base (blank segments ignored).
// Query and fragment do not count.
QString matchShareLink(const QUrl& link, const QUrl& base);

// The web share host built into this build (NOLU_WEB_SHARE_HOST); empty when
// the build names none.
QString builtInWebShareHost();

}  // namespace nolu
