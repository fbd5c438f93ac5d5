/*
 * Builds a gantt chart in two passes. The first sorts lines into settings, sections and task
 * specs, and stops with a failure at a task it cannot read. The second goes through the specs in
 * text order, turns each into a task with a fixed start date, and widens the chart's start and end
 * to cover it. An "after" reference therefore resolves only to a task that stands earlier in the
 * text.
 */
#include <QHash>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/models/ChatMermaidGanttChart.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// Longer durations and offsets are no number: they would place a task
// thousands of years away (and overflow the day count).
constexpr qint64 kMaxGanttDays = 1000000;

// What a task line says before dependencies are resolved. A spec returned by parseGanttTask has
// exactly one of start and afterId set, and the second pass relies on that.
struct ChatMermaidGanttTaskSpec {
  std::optional<QString> id;
  QString name;
  std::optional<QDate> start;
  std::optional<QString> afterId;
  int durationDays = 1;
};

const MermaidRegex& ganttIdPattern() {
  static const MermaidRegex pattern("^[A-Za-z0-9_.-]+$");
  return pattern;
}

std::optional<QDate> parseGanttDate(QStringView text) {
  static const MermaidRegex date("^(\\d{4})-(\\d{2})-(\\d{2})$");
  const auto m = date.search(text);
  if (!m) return std::nullopt;
  const int y = int(*parseDigits(m.group(1)));
  const int mo = int(*parseDigits(m.group(2)));
  const int d = int(*parseDigits(m.group(3)));
  // The range test still lets through days such as 2023-02-30, which the QDate check below
  // rejects.
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  const QDate result(y, mo, d);
  if (!result.isValid() || result.year() != y || result.month() != mo || result.day() != d) return std::nullopt;
  return result;
}

// Gives whole days, at least 1. Hours and minutes round up, so 25h is (25 + 23) / 24 = 2 days and
// 90m is 1 day. The unit is case-sensitive: m is minutes, M is months of 30 days.
std::optional<int> parseGanttDuration(QStringView text) {
  static const MermaidRegex unit("^(\\d+)(h|m|d|w|M|y)$");
  qint64 days = 0;
  if (const auto m = unit.search(text)) {
    const auto n = parseDigits(m.group(1));
    // The bound is the day limit expressed in minutes, the smallest unit, so no duration within
    // the limit is lost here. It also keeps the largest product below, n times 365, well inside 64
    // bits.
    if (!n || *n > kMaxGanttDays * 1440) return std::nullopt;
    switch (m.group(2).front().unicode()) {
      case u'h':
        days = (*n + 23) / 24;
        break;
      case u'm':
        days = (*n + 1439) / 1440;
        break;
      case u'd':
        days = *n;
        break;
      case u'w':
        days = *n * 7;
        break;
      case u'M':
        days = *n * 30;
        break;
      // Only y is left, since the pattern admits no other unit.
      default:
        days = *n * 365;
        break;
    }
  } else {
    // A bare number counts as days.
    const auto n = parseDigits(text);
    if (!n) return std::nullopt;
    days = *n;
  }
  if (days > kMaxGanttDays) return std::nullopt;
  return int(std::max<qint64>(days, 1));
}

// Splits at the first colon. "Design :done, des1, 2024-01-06, 3d" gives the name Design, drops the
// tag, and leaves id des1, a start and 3 days.
std::optional<ChatMermaidGanttTaskSpec> parseGanttTask(QStringView line) {
  const qsizetype colon = line.indexOf(u':');
  if (colon <= 0 || colon == line.size() - 1) return std::nullopt;
  ChatMermaidGanttTaskSpec parsed;
  parsed.name = trimmed(line.left(colon)).toString();
  if (parsed.name.isEmpty()) return std::nullopt;
  std::vector<QStringView> parts;
  for (QStringView part : splitAt(line.mid(colon + 1), QChar(u','))) {
    const QStringView p = trimmed(part);
    if (!p.isEmpty()) parts.push_back(p);
  }
  size_t first = 0;
  // Only leading tags are removed; the first part that is not a tag ends the search, and the
  // number of parts left decides the form.
  while (first < parts.size()) {
    const QString tag = asciiLower(parts[first]);
    if (tag != u"active" && tag != u"done" && tag != u"crit" && tag != u"milestone") break;
    ++first;
  }
  parts.erase(parts.begin(), parts.begin() + qsizetype(first));
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  // Three parts mean that an id comes first; removing it leaves start and length at 0 and 1 in
  // both forms.
  if (parts.size() == 3) {
    if (!ganttIdPattern().contains(parts[0])) return std::nullopt;
    parsed.id = parts[0].toString();
    parts.erase(parts.begin());
  }
  const auto duration = parseGanttDuration(parts[1]);
  // A date is tried only when the part is no duration.
  const auto endDate = duration ? std::nullopt : parseGanttDate(parts[1]);
  if (!duration && !endDate) return std::nullopt;
  if (const auto after = afterKeyword(parts[0], "after ")) {
    const QStringView id = trimmed(*after);
    // An end date is refused after "after", because a length could not be worked out until the
    // other task's end is known in the second pass.
    if (!ganttIdPattern().contains(id) || !duration) return std::nullopt;
    parsed.afterId = id.toString();
    parsed.durationDays = *duration;
    return parsed;
  }
  if (const auto date = parseGanttDate(parts[0])) {
    parsed.start = *date;
  } else if (const auto n = parseDigits(parts[0]); n && *n <= kMaxGanttDays) {
    // A bare number as start counts days from 2000-01-01, so 5 means 2000-01-06.
    parsed.start = QDate(2000, 1, 1).addDays(*n);
  } else {
    return std::nullopt;
  }
  if (duration) {
    parsed.durationDays = *duration;
  } else {
    const qint64 days = parsed.start->daysTo(*endDate);
    // The end date itself is not counted: 2024-01-01 to 2024-01-04 lasts 3 days. An end on or
    // before the start gives 1 day.
    parsed.durationDays = days > 0 ? int(std::min(days, kMaxGanttDays)) : 1;
  }
  return parsed;
}

// Compares the whole first word, so "weekday monday" is skipped while a task called "weekdays" is
// still read.
bool startsWithSkippedSetting(QStringView line) {
  const qsizetype space = [&] {
    for (qsizetype i = 0; i < line.size(); ++i)
      if (isMermaidSpace(line[i])) return i;
    return line.size();
  }();
  const QStringView word = line.left(space);
  for (const char* w : {"excludes", "todayMarker", "tickInterval", "weekday", "weekend", "displayMode", "compact"})
    if (word == QLatin1StringView(w)) return true;
  return false;
}

}  // namespace

ChatMermaidParseResult parseMermaidGantt(const MermaidLines& lines) {
  auto chart = std::make_shared<ChatMermaidGanttChart>();
  // Grows in step with chart->sections, so one index addresses the same section in both. Each push
  // to one needs a push to the other.
  std::vector<std::vector<ChatMermaidGanttTaskSpec>> parsedTasks;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || line.startsWith(QLatin1StringView("%%"))) continue;
    if (const auto rest = afterKeyword(line, "title ")) {
      chart->title = trimmed(*rest).toString();
    } else if (afterKeyword(line, "dateFormat ")) {
      continue;
    } else if (const auto rest = afterKeyword(line, "axisFormat ")) {
      chart->axisFormat = trimmed(*rest).toString();
    } else if (const auto rest = afterKeyword(line, "section ")) {
      chart->sections.push_back({trimmed(*rest).toString(), int(chart->sections.size()), {}});
      parsedTasks.emplace_back();
    } else if (!startsWithSkippedSetting(line)) {
      // Tasks ahead of the first section line go into an unnamed section.
      if (chart->sections.empty()) {
        chart->sections.push_back({QString(), 0, {}});
        parsedTasks.emplace_back();
      }
      auto parsed = parseGanttTask(line);
      if (!parsed) return ChatMermaidParseResult::failure(QStringLiteral("unsupported gantt task: ") + line.toString());
      parsedTasks.back().push_back(std::move(*parsed));
    }
  }
  if (chart->sections.empty()) return ChatMermaidParseResult::failure(QStringLiteral("gantt has no sections"));
  QHash<QString, ChatMermaidGanttTask> byId;
  bool anyTask = false;
  for (size_t s = 0; s < parsedTasks.size(); ++s) {
    for (ChatMermaidGanttTaskSpec& parsed : parsedTasks[s]) {
      if (parsed.id && byId.contains(*parsed.id))
        return ChatMermaidParseResult::failure(QStringLiteral("duplicate gantt task id: ") + *parsed.id);
      QDate start;
      if (parsed.start) {
        start = *parsed.start;
      } else {
        // The map holds only tasks already placed, so a forward reference or a task that names
        // itself fails here.
        const auto it = byId.constFind(*parsed.afterId);
        if (it == byId.cend())
          return ChatMermaidParseResult::failure(QStringLiteral("unresolved gantt dependency: after ") +
                                                 *parsed.afterId);
        start = it->end();
      }
      const ChatMermaidGanttTask task{parsed.id, parsed.name, start, parsed.durationDays};
      // The first task sets both ends of the span, whatever dates the chart held before.
      if (!anyTask || task.start < chart->start) chart->start = task.start;
      if (!anyTask || task.end() > chart->end) chart->end = task.end();
      anyTask = true;
      if (parsed.id) byId.insert(*parsed.id, task);
      chart->sections[s].tasks.push_back(task);
    }
  }
  if (!anyTask) return ChatMermaidParseResult::failure(QStringLiteral("gantt has no tasks"));
  return ChatMermaidParseResult::success(std::move(chart));
}

}  // namespace nolu::mermaid
