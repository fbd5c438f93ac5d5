/*
 * Builds the two link bases from an origin and extracts the code from a link that fits a base,
 * comparing scheme, host, port and path segments in turn.
 */
#include "social/qr/ShareLinks.h"

#include <QStringList>

namespace nolu {
namespace {

// Blank segments vanish, so "/u//abc/" gives "u" and "abc".
QStringList keptSegments(const QUrl& url) {
  QStringList out;
  for (const QString& part : url.path().split(u'/')) {
    if (!part.trimmed().isEmpty()) out << part;
  }
  return out;
}

}  // namespace

ShareLinkBases ShareLinkBases::forOrigin(const QString& origin) {
  QUrl root(origin.trimmed());
  root.setPath(QString());
  root.setQuery(QString());
  root.setFragment(QString());
  ShareLinkBases bases;
  bases.user = root;
  bases.user.setPath(QStringLiteral("/u/"));
  bases.group = root;
  bases.group.setPath(QStringLiteral("/g/"));
  return bases;
}

QString matchShareLink(const QUrl& link, const QUrl& base) {
  const QString baseScheme = base.scheme().trimmed().toLower();
  const QString baseHost = base.host().trimmed().toLower();
  // Without this test, an empty base could equal a link that lacks the same parts.
  if (baseScheme.isEmpty() || baseHost.isEmpty()) return {};
  if (link.scheme().trimmed().toLower() != baseScheme) return {};
  if (link.host().trimmed().toLower() != baseHost) return {};
  if (link.port(0) != base.port(0)) return {};
  const QStringList baseParts = keptSegments(base);
  const QStringList linkParts = keptSegments(link);
  // The base "/u/" has one segment: "/u/abc" has two and passes, while "/u" and "/u/abc/x" do not.
  if (linkParts.size() != baseParts.size() + 1) return {};
  for (int i = 0; i < baseParts.size(); ++i)
    if (linkParts[i] != baseParts[i]) return {};
  return linkParts.last().trimmed();
}

}  // namespace nolu
