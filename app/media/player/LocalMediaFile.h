#pragma once

#include "core/http/HttpTypes.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace nolu {

// The local copy of a message's video or audio in the chat media cache,
// downloaded into it first when missing. The players play such copies: the
// cache's download keeps to the media limits and never follows a redirect
// off the address's origin, which a player's own HTTP stack would. The one
// exception is a tailnet host's video (streamedMediaUrl).
QCoro::Task<std::optional<QString>> localMediaFile(QString url, CancelToken cancel = {});
// The copy when it is there already.
std::optional<QString> cachedMediaFile(const QString& url);

// Where a player may stream a video from while its copy is missing: the
// loopback media proxy's address for a tailnet host's video (the proxy
// checks every redirect itself), none for every other address or when the
// proxy cannot start (logged; the caller falls back to the local copy).
QCoro::Task<std::optional<QUrl>> streamedMediaUrl(QString url);
// Whether a player may open this address itself: a loopback proxy address.
bool isStreamableMediaUrl(const QUrl& url);
// Starts filling the cache with the address's file and returns at once, so
// that the next opening plays from disk; a failure is logged.
void prefetchMediaFile(const QString& url);

}  // namespace nolu
