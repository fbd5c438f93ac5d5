#pragma once

#include "remote_files/server/FileServerClient.h"

#include <QSslConfiguration>
#include <QUrl>

namespace nolu {

// The bounds of one host file download.
struct HostFileDownloadLimits {
  qint64 connectTimeoutMs = 30'000;  // until the request is written
  qint64 receiveTimeoutMs = 30'000;  // for the reply to begin, then between pieces
  int maxRedirects = 5;              // same-origin hops followed
  qint64 maxHeadBytes = 64 * 1024;   // status line and headers (and a chunked body's trailers)
  qint64 readBufferBytes = 1 << 20;  // what the socket holds unread
  qint64 progressIntervalMs = 50;    // between two progress reports
};

struct HostFileDownloadJob {
  QUrl url;  // http or https, query included
  QString localPath;
  // The TLS set-up for an https URL: the tailnet rule's when it covers the
  // host, else the system's. Every certificate error fails the download.
  QSslConfiguration tls;
  HostFileDownloadLimits limits;
};

// One HTTP/1.1 GET written straight into a local file by a thread of its own,
// which reads the socket and writes the file without handing each piece to
// another thread (what kept a download through the shared HTTP client at
// about half of what the link carries). Time-outs run on the caller's clock;
// progress reaches the caller on its own thread, at most every
// progressIntervalMs and once at the end. The file is made only once a 2xx
// reply's headers are in; on any failure or cancel it is removed.
// Failures take the shapes of the HTTP client's: a status outside 2xx comes
// with the reply (status, reason, headers), so describeTransferError reads
// them alike.
QCoro::Task<TransferOutcome> downloadHostFile(HostFileDownloadJob job, Clock& clock, CancelToken cancel,
                                              TransferProgress progress);

}  // namespace nolu
