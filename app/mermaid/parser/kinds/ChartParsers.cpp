/*
 * Reads xychart, quadrant and pie text into their chart models. Each parser hands the lines after
 * the header to forEachStatement, and its callback tries keywords and patterns in a fixed order
 * until one matches; a line that matches none is passed over. The xychart and pie parsers also
 * take a setting or a title from the header itself. Whether the text held anything to draw is
 * decided only after the walk, so a failure result means that nothing usable was collected. The
 * series, category and axis label helpers sit outside the anonymous namespace because
 * MermaidLineRules.h declares them for other parsers.
 */
#include <cmath>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/kinds/MermaidLineRules.h"
#include "mermaid/parser/models/ChatMermaidCharts.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// An unreadable number counts as 0, so a bad series entry still holds its place and later values
// do not shift.
double numberOrZero(QStringView text) { return parseMermaidNumber(text).value_or(0); }

qsizetype lastSpace(QStringView text) {
  for (qsizetype i = text.size() - 1; i >= 0; --i)
    if (isMermaidSpace(text[i])) return i;
  return -1;
}

bool hasSpace(QStringView text) { return lastSpace(text) >= 0; }

}  // namespace

// Brackets are optional. Blank pieces are dropped while unreadable ones become 0, so "[1, , x, 4]"
// gives 1, 0, 4.
std::vector<double> parseMermaidXySeries(QStringView raw) {
  QStringView t = trimmed(raw);
  if (t.startsWith(u'[')) t = t.mid(1);
  if (t.endsWith(u']')) t.chop(1);
  std::vector<double> values;
  for (QStringView piece : splitAt(t, QChar(u','))) {
    const QStringView p = trimmed(piece);
    if (!p.isEmpty()) values.push_back(numberOrZero(p));
  }
  return values;
}

std::vector<QString> mermaidNumericCategories(double min, double max) {
  // The negated comparison also catches NaN. An empty or reversed range gives a single label, min
  // with its fraction cut off.
  if (!(min < max)) return {formatMermaidNumber(std::trunc(min))};
  const double range = max - min;
  // The steps keep the label count small: 0 to 30 goes by 5, and 0 to 250 goes by ceil(25) = 25,
  // which gives eleven labels.
  const double step = range <= 10 ? 1 : range <= 50 ? 5 : range <= 100 ? 10 : std::ceil(range / 10);
  std::vector<QString> labels;
  // Each value is computed from min, so a step too small to change a large
  // value cannot stall the walk; the cap bounds the labels a view lays out.
  for (qsizetype i = 0; i < kMaxMermaidCategories; ++i) {
    // If the range overflows to infinity the step is infinite too, and 0 times infinity is NaN, so
    // the first label takes min directly.
    const double value = i == 0 ? min : min + double(i) * step;
    if (!(value <= max)) break;
    labels.push_back(formatMermaidNumber(value));
  }
  // The axis ends at max even when the steps miss it: 0 to 12 gives 0, 5, 10, 12. Comparing the
  // formatted text keeps max from appearing twice when the last step lands on it.
  const QString last = formatMermaidNumber(max);
  if (labels.empty() || labels.back() != last) labels.push_back(last);
  return labels;
}

// Text without an arrow is the first label and leaves the second empty; "Low-->High" gives both.
std::pair<QString, QString> splitMermaidAxisLabels(QStringView text) {
  const qsizetype at = text.indexOf(QLatin1StringView("-->"));
  if (at < 0) return {stripMermaidQuotes(text).toString(), QString()};
  return {stripMermaidQuotes(text.left(at)).toString(), stripMermaidQuotes(text.mid(at + 3)).toString()};
}

ChatMermaidParseResult parseMermaidXyChart(const MermaidLines& lines) {
  auto d = std::make_shared<ChatMermaidXyChart>();
  d->horizontal = trimmed(lines.front()).endsWith(QLatin1StringView("horizontal"));
  // Set only by the range form of the y-axis line; otherwise the axis starts at 0.
  std::optional<double> explicitYMin;
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title")) {
      d->title = stripDoubleQuotes(trimmed(*rest)).toString();
    } else if (const auto rest = afterKeyword(line, "x-axis")) {
      const QStringView u = trimmed(*rest);
      // The list form is tried before the range form, so an arrow inside a category label is not
      // taken for a range.
      if (const qsizetype open = u.indexOf(u'['); open >= 0) {
        const qsizetype close = u.indexOf(u']', open + 1);
        // An unclosed list leaves the categories of an earlier x-axis line in place, because they
        // are cleared only after this test.
        if (close < 0) return;
        d->categories.clear();
        for (QStringView piece : splitAt(u.mid(open + 1, close - open - 1), QChar(u','))) {
          const QStringView p = stripDoubleQuotes(trimmed(piece));
          if (!p.isEmpty()) d->categories.push_back(p.toString());
        }
      } else if (const qsizetype arrow = u.indexOf(QLatin1StringView("-->")); arrow >= 0) {
        const QStringView left = trimmed(u.left(arrow));
        // The minimum is the last word before the arrow: "Speed 0 --> 30" gives 0 and 30, which
        // become the categories 0, 5, 10 and so on up to 30.
        const qsizetype space = lastSpace(left);
        if (space < 0) return;
        d->categories = mermaidNumericCategories(numberOrZero(left.mid(space + 1)), numberOrZero(u.mid(arrow + 3)));
      }
    } else if (const auto rest = afterKeyword(line, "y-axis")) {
      const QStringView u = trimmed(*rest);
      if (const qsizetype arrow = u.indexOf(QLatin1StringView("-->")); arrow >= 0) {
        const QStringView left = trimmed(u.left(arrow));
        QStringView minimum = left;
        // The title is optional here. "Revenue 10 --> 50" sets title, minimum and maximum, while
        // "10 --> 50" leaves the title as it was.
        if (hasSpace(left)) {
          const qsizetype space = lastSpace(left);
          d->yAxisTitle = stripDoubleQuotes(trimmed(left.left(space))).toString();
          minimum = left.mid(space + 1);
        }
        explicitYMin = numberOrZero(minimum);
        d->yMax = numberOrZero(u.mid(arrow + 3));
      } else if (const qsizetype quote = u.indexOf(u'"', 1); quote >= 1) {
        d->yAxisTitle = stripDoubleQuotes(trimmed(u.left(quote + 1))).toString();
        const QStringView after = trimmed(u.mid(quote + 1));
        if (!after.isEmpty()) d->yMax = numberOrZero(after);
      } else {
        // An unquoted title is one word; with two or more words, the last is read as the maximum.
        const auto pieces = splitAtSpaces(u);
        if (!pieces.empty()) d->yAxisTitle = pieces.front().toString();
        if (pieces.size() >= 2) d->yMax = numberOrZero(pieces.back());
      }
    } else if (const auto rest = afterKeyword(line, "bar")) {
      d->barSeries.push_back(parseMermaidXySeries(*rest));
    } else if (const auto rest = afterKeyword(line, "line")) {
      d->lineSeries.push_back(parseMermaidXySeries(*rest));
    }
  });
  if (d->categories.empty() && d->barSeries.empty() && d->lineSeries.empty())
    return ChatMermaidParseResult::failure(QStringLiteral("xychart: no data found"));
  // A maximum that is not above zero is derived from the data with 15 percent headroom: a largest
  // value of 40 gives 46. Without any values it stays unchanged.
  if (!(d->yMax > 0)) {
    std::optional<double> largest;
    for (const auto* group : {&d->barSeries, &d->lineSeries})
      for (const auto& series : *group)
        for (double v : series) largest = largest ? std::max(*largest, v) : v;
    if (largest) d->yMax = *largest * 1.15;
  }
  d->yMin = explicitYMin.value_or(0);
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidQuadrant(const MermaidLines& lines) {
  static const MermaidRegex quadrant("^quadrant-([1-4])\\s+(.+)$");
  static const MermaidRegex point("^(.+?)\\s*:\\s*\\[\\s*(-?[0-9]*\\.?[0-9]+)\\s*,\\s*(-?[0-9]*\\.?[0-9]+)\\s*\\]$");
  auto d = std::make_shared<ChatMermaidQuadrantChart>();
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
    } else if (const auto rest = afterKeyword(line, "x-axis ")) {
      std::tie(d->xAxisLeft, d->xAxisRight) = splitMermaidAxisLabels(trimmed(*rest));
    } else if (const auto rest = afterKeyword(line, "y-axis ")) {
      std::tie(d->yAxisBottom, d->yAxisTop) = splitMermaidAxisLabels(trimmed(*rest));
    } else if (const auto m = quadrant.search(line)) {
      // The pattern admits only the digits 1 to 4, so subtracting '1' gives an index from 0 to 3,
      // inside this array.
      QString* labels[] = {&d->quadrant1, &d->quadrant2, &d->quadrant3, &d->quadrant4};
      *labels[m.group(1).front().unicode() - u'1'] = stripMermaidQuotes(m.group(2)).toString();
    } else if (const auto p = point.search(line)) {
      // Coordinates are fractions of the chart, so [1.4, -0.2] is pulled back to 1 and 0.
      auto unit = [](QStringView v) { return std::clamp(numberOrZero(v), 0.0, 1.0); };
      d->points.push_back(
          {stripMermaidQuotes(p.group(1)).toString(), unit(p.group(2)), unit(p.group(3)), int(d->points.size())});
    }
  });
  // A title or axis labels alone do not make a chart.
  if (d->points.empty() && d->quadrant1.isEmpty() && d->quadrant2.isEmpty() && d->quadrant3.isEmpty() &&
      d->quadrant4.isEmpty())
    return ChatMermaidParseResult::failure(QStringLiteral("quadrant chart has no points or quadrant labels"));
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidPie(const MermaidLines& lines) {
  static const MermaidRegex slice("^\"([^\"]+)\"\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)\\s*$");
  auto d = std::make_shared<ChatMermaidPieChart>();
  const QStringView header = trimmed(lines.front());
  if (const auto rest = afterKeyword(header, "pie title ")) {
    // A title statement further down replaces one taken from the header.
    d->title = trimmed(*rest).toString();
  } else if (const qsizetype at = header.indexOf(QLatin1StringView("title ")); at >= 0) {
    d->title = trimmed(header.mid(at + 6)).toString();
  }
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
    } else if (const auto m = slice.search(line)) {
      const double value = numberOrZero(m.group(2));
      // Zero slices are dropped before numbering, so the stored indices have no gaps: after "A" :
      // 0, a slice "B" : 5 gets index 0.
      if (value > 0) d->slices.push_back({m.text(1), value, int(d->slices.size())});
    }
  });
  if (d->slices.empty()) return ChatMermaidParseResult::failure(QStringLiteral("pie chart has no slices"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
