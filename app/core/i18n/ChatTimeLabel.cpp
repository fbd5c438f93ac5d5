/*
 * Turns a raw epoch stamp into a short label. The stamp is brought to milliseconds by its size and
 * placed in the time zone of `now`. The checks then run from the nearest day to the farthest, and
 * their order matters: today would also pass the same-year check.
 */
#include "core/i18n/ChatTimeLabel.h"

#include "core/i18n/Translations.h"

#include <QTimeZone>

namespace nolu {

namespace {

const char* weekdayKey(int dayOfWeek) {
  switch (dayOfWeek) {
    case 1:
      return textKey("time_monday");
    case 2:
      return textKey("time_tuesday");
    case 3:
      return textKey("time_wednesday");
    case 4:
      return textKey("time_thursday");
    case 5:
      return textKey("time_friday");
    case 6:
      return textKey("time_saturday");
    default:
      return textKey("time_sunday");
  }
}

}  // namespace

QString formatChatTimeLabel(qint64 stamp, const QDateTime& now) {
  if (stamp <= 0) return QString();
  qint64 ms = stamp;
  // 1700000000 (seconds) and 1700000000000000 (microseconds) both become 1700000000000; values
  // between the two bounds are already milliseconds.
  if (stamp < 10000000000LL)
    ms = stamp * 1000;
  else if (stamp > 999999999999999LL)
    ms = stamp / 1000;
  // In local time when `now` is: its zone would be the system zone object,
  // which reads the zone file again on every call (one per row made).
  const QDateTime d = now.timeSpec() == Qt::LocalTime ? QDateTime::fromMSecsSinceEpoch(ms)
                                                      : QDateTime::fromMSecsSinceEpoch(ms, now.timeZone());
  const QString hm = d.toString(QStringLiteral("HH:mm"));
  const QDate day = d.date();
  if (day == now.date()) return hm;
  if (day == now.addSecs(-24 * 3600).date()) return i18n("common_yesterday") + QLatin1Char(' ') + hm;
  const qint64 wholeDays = (now.toMSecsSinceEpoch() - ms) / (24LL * 3600 * 1000);
  // Seen on Wednesday 10:00, a stamp from the previous Wednesday 12:00 is only 6 whole days old;
  // the weekday comparison sends it on to the date forms, as "Wednesday" would read as today.
  if (wholeDays < 7 && day.dayOfWeek() != now.date().dayOfWeek())
    return i18n(weekdayKey(day.dayOfWeek())) + QLatin1Char(' ') + hm;
  if (day.year() == now.date().year()) return d.toString(QStringLiteral("MM-dd HH:mm"));
  return d.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString formatChatTimeLabel(qint64 stamp) { return formatChatTimeLabel(stamp, QDateTime::currentDateTime()); }

}  // namespace nolu
