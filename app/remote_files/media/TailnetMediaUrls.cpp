/*
 * Tests whether a URL may go through the proxy and converts URLs to and from the token in its
 * query. Decoding does not look at scheme or host, so the result must still pass isTailnetHttpsUri
 * before it is fetched.
 */
#include "remote_files/media/TailnetMediaUrls.h"

#include "core/http/TailnetCertificates.h"

#include <QStringDecoder>

namespace nolu {

bool isTailnetHttpsUri(const QUrl& uri, const TailnetCertificateRule& rule) {
  return uri.isValid() && uri.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !uri.host().isEmpty() &&
         rule.isTailnetHost(uri.host());
}

QByteArray mediaProxyToken(const QUrl& upstream) {
  return upstream.toString(QUrl::FullyEncoded).toUtf8().toBase64(QByteArray::Base64UrlEncoding);
}

std::optional<QUrl> decodeMediaProxyToken(const QByteArray& token) {
  if (token.isEmpty()) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(token, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(decoded.decoded);
  if (utf8.hasError()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  // A relative reference such as "a/b" can be valid even in strict mode, but names no host.
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

}  // namespace nolu
