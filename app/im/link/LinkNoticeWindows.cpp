/*
 * Plain deadline checks without state: 0 is never pending, and a deadline equal to now has already
 * passed.
 */
#include "im/link/LinkNoticeWindows.h"

namespace nolu {

bool isNoticePending(qint64 untilMs, qint64 nowMs) { return untilMs > 0 && nowMs < untilMs; }

qint64 nextNoticeDeadline(const LinkNoticeWindows& windows, qint64 nowMs) {
  qint64 next = 0;
  for (qint64 until : {windows.offlineUntilMs, windows.resumeUntilMs, windows.connectingUntilMs}) {
    if (isNoticePending(until, nowMs) && (next == 0 || until < next)) next = until;
  }
  return next;
}

}  // namespace nolu
