#pragma once

#include <QtGlobal>

namespace nolu {

// The IM service's notice windows, as deadlines on its clock (0: no window).
// While one is open the connection banner stays hidden, so a link that drops
// and comes back within the window never shows it:
//   offline:    6 s while the first connection since start is being made;
//   resume:     5 s after the application returned to the foreground;
//   connecting: 5 s after an established link dropped.
struct LinkNoticeWindows {
  qint64 offlineUntilMs = 0;
  qint64 resumeUntilMs = 0;
  qint64 connectingUntilMs = 0;
};

bool isNoticePending(qint64 untilMs, qint64 nowMs);

// The earliest deadline still ahead of now (when the banner's answer may
// change), or 0 when none is.
qint64 nextNoticeDeadline(const LinkNoticeWindows& windows, qint64 nowMs);

}  // namespace nolu
