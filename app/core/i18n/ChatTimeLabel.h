#pragma once

#include <QDateTime>
#include <QString>

namespace nolu {

// A time stamp as the chat and the screens beside it write it: "HH:mm"
// today, "Yesterday HH:mm", a weekday in the last week, "MM-dd HH:mm" this
// year, else "yyyy-MM-dd HH:mm". Stamps below 1e10 are seconds, above 1e15
// microseconds; 0 or less is empty.
QString formatChatTimeLabel(qint64 stamp, const QDateTime& now);
QString formatChatTimeLabel(qint64 stamp);

}  // namespace nolu
