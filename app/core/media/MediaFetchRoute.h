#pragma once

#include <QCoroTask>
#include <QUrl>
#include <optional>

namespace nolu {

// Where the media caches fetch a URL from. Most URLs are fetched as they
// are; a tailnet host's media goes through the loopback media proxy, which
// alone holds the tailnet's address rule and certificate. The cache keeps
// the file under the URL it was asked for, whatever it was fetched from.
class MediaFetchRoute {
 public:
  virtual ~MediaFetchRoute() = default;
  // Whether the URL is fetched through something of the route's own (the
  // proxy) rather than as it is.
  virtual bool carries(const QUrl& url) const = 0;
  // The URL to fetch `url` from; none when it cannot be fetched now.
  virtual QCoro::Task<std::optional<QUrl>> fetchUrl(QUrl url) = 0;
};

// Every URL fetched as it is (a process without the media proxy).
class DirectMediaFetchRoute final : public MediaFetchRoute {
 public:
  bool carries(const QUrl&) const override { return false; }
  QCoro::Task<std::optional<QUrl>> fetchUrl(QUrl url) override { co_return url; }
};

}  // namespace nolu
