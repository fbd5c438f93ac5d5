/*
 * Reads radar charts and sankey diagrams. The radar parser only gathers axes, limits and curves
 * during the walk and fills in the curve values afterwards, because axis and min lines may come
 * after the curves that depend on them. The sankey parser needs no second step: each usable line
 * is a comma-separated source, target and value that adds one link and any nodes not seen before.
 * Lines that do not fit are skipped, and a failure is returned only when too little remains to
 * draw.
 */
#include <QHash>
#include <map>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/kinds/MermaidLineRules.h"
#include "mermaid/parser/models/ChatMermaidRadarSankey.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// Rings a view draws at most.
constexpr int kMaxRadarTicks = 100;

// A curve as written, held until the axes are known. If positional is set, its values follow axis
// order and keyed is empty; otherwise keyed holds values by axis id.
struct PendingCurve {
  QString label;
  int order = 0;
  std::optional<std::vector<double>> positional;
  std::vector<std::pair<QString, double>> keyed;  // last entry per id wins
};

// Splits at commas outside quotes and brackets, so a["x, y"], b gives two items and the values
// within a curve's braces stay together. Blank items are dropped.
std::vector<QStringView> splitMermaidTopLevelCommas(QStringView text) {
  std::vector<QStringView> items;
  bool quoted = false;
  int square = 0;
  int curly = 0;
  qsizetype start = 0;
  auto add = [&](qsizetype end) {
    const QStringView item = trimmed(text.mid(start, end - start));
    if (!item.isEmpty()) items.push_back(item);
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Brackets within quotes are plain text and must not change the depth.
    if (quoted) {
      if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'[') {
      ++square;
    } else if (c == u']') {
      // A stray closing bracket must not push the depth below zero, or no later comma would count
      // as top level.
      square = std::max(0, square - 1);
    } else if (c == u'{') {
      ++curly;
    } else if (c == u'}') {
      curly = std::max(0, curly - 1);
    } else if (c == u',' && square == 0 && curly == 0) {
      add(i);
      start = i + 1;
    }
  }
  // The last item has no comma after it and is added here.
  add(text.size());
  return items;
}

// The id stands in when the label is missing or empty once its quotes are removed.
QString labelOr(const MermaidRegex::Match& m, int group, const QString& id) {
  if (!m.has(group)) return id;
  const QStringView label = stripMermaidQuotes(m.group(group));
  return label.isEmpty() ? id : label.toString();
}

std::optional<ChatMermaidRadarAxis> parseMermaidRadarAxis(QStringView item) {
  // The id may not contain square brackets: s["Speed"] gives id s and label Speed, and a bare s is
  // its own label.
  static const MermaidRegex axis("^([^\\[\\]]+?)\\s*(?:\\[(.*)\\])?$");
  const auto m = axis.search(trimmed(item));
  if (!m) return std::nullopt;
  const QString id = trimmed(m.group(1)).toString();
  if (id.isEmpty()) return std::nullopt;
  return ChatMermaidRadarAxis{id, labelOr(m, 2, id)};
}

std::optional<PendingCurve> parseMermaidRadarCurve(QStringView item, int order) {
  static const MermaidRegex curve("^([^\\[\\{]+?)\\s*(?:\\[(.*?)\\])?\\s*\\{(.*)\\}$");
  const auto m = curve.search(trimmed(item));
  if (!m) return std::nullopt;
  const QString id = trimmed(m.group(1)).toString();
  if (id.isEmpty()) return std::nullopt;
  PendingCurve c{labelOr(m, 2, id), order, std::nullopt, {}};
  const QStringView body = trimmed(m.group(3));
  // One colon anywhere makes the whole body keyed: {3, 4, 5} goes by axis order, {a: 3, b: 4} by
  // axis id.
  if (!body.contains(u':')) {
    c.positional.emplace();
    for (QStringView piece : splitAt(body, QChar(u',')))
      if (const auto v = parseMermaidNumber(piece)) c.positional->push_back(*v);
    return c;
  }
  for (QStringView piece : splitAt(body, QChar(u','))) {
    const auto kv = splitAt(piece, QChar(u':'));
    // A keyed entry needs exactly one colon; others are left out and their axis keeps its default
    // value.
    if (kv.size() != 2) continue;
    const auto v = parseMermaidNumber(kv[1]);
    if (v) c.keyed.emplace_back(trimmed(kv[0]).toString(), *v);
  }
  return c;
}

// Quoted fields may hold commas, and a doubled quote inside them stands for one quote: "a
// ""b""",c,5 gives a "b", then c and 5. The result has at least one field, even for an empty line.
std::vector<QString> splitMermaidCsvLine(QStringView line) {
  std::vector<QString> fields;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
        field += u'"';
        // Skips the second quote of the pair, which would otherwise close the field.
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

}  // namespace

ChatMermaidParseResult parseMermaidRadar(const MermaidLines& lines) {
  auto d = std::make_shared<ChatMermaidRadarChart>();
  // Maps an axis id to its position in d->axes, which is also its position in each curve's values.
  QHash<QString, qsizetype> axisIndex;
  std::vector<PendingCurve> pending;
  std::optional<double> min;
  std::optional<double> max;
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
    } else if (const auto rest = afterKeyword(line, "axis ")) {
      for (QStringView item : splitMermaidTopLevelCommas(*rest)) {
        auto axis = parseMermaidRadarAxis(item);
        // The first axis with an id wins; a repeat would leave two axes sharing one key.
        if (!axis || axisIndex.contains(axis->id)) continue;
        axisIndex.insert(axis->id, qsizetype(d->axes.size()));
        d->axes.push_back(std::move(*axis));
      }
    } else if (const auto rest = afterKeyword(line, "curve ")) {
      // The order is the count of curves accepted so far, so it runs on across several curve lines
      // and items that fail to parse use up no number.
      for (QStringView item : splitMermaidTopLevelCommas(*rest))
        if (auto curve = parseMermaidRadarCurve(item, int(pending.size()))) pending.push_back(std::move(*curve));
    } else if (const auto rest = afterKeyword(line, "max ")) {
      max = parseMermaidNumber(*rest);
    } else if (const auto rest = afterKeyword(line, "min ")) {
      min = parseMermaidNumber(*rest);
    } else if (const auto rest = afterKeyword(line, "ticks ")) {
      // A count of zero or less leaves the model's value untouched, and 500 is cut to 100.
      if (const auto n = parseMermaidInteger(*rest); n && *n > 0) d->ticks = int(std::min<qint64>(*n, kMaxRadarTicks));
    } else if (const auto rest = afterKeyword(line, "graticule ")) {
      // Any word other than polygon selects the circle.
      d->graticule = asciiLower(trimmed(*rest)) == u"polygon" ? ChatMermaidRadarGraticule::polygon
                                                              : ChatMermaidRadarGraticule::circle;
    } else if (const auto rest = afterKeyword(line, "showLegend ")) {
      d->showLegend = asciiLower(trimmed(*rest)) != u"false";
    }
  });
  if (d->axes.size() < 3 || pending.empty())
    return ChatMermaidParseResult::failure(QStringLiteral("radar requires at least 3 axes and 1 curve"));
  d->min = min.value_or(0);
  double largest = d->min;
  for (const PendingCurve& p : pending) {
    // Values start at the minimum, so an axis that the curve does not mention lies at the lower
    // limit.
    ChatMermaidRadarCurve curve{p.label, std::vector<double>(d->axes.size(), d->min), p.order};
    if (p.positional) {
      // Stops at the shorter of the two lists, so surplus values are ignored.
      for (size_t i = 0; i < p.positional->size() && i < curve.values.size(); ++i) curve.values[i] = (*p.positional)[i];
    } else {
      // Ids without an axis are ignored. Walking in written order lets a later entry overwrite an
      // earlier one.
      for (const auto& [key, value] : p.keyed)
        if (const auto it = axisIndex.constFind(key); it != axisIndex.cend()) curve.values[size_t(*it)] = value;
    }
    for (double v : curve.values) largest = std::max(largest, v);
    d->curves.push_back(std::move(curve));
  }
  // A max given in the text is used as it stands. Otherwise the largest value is taken: 2, 5, 3
  // gives 5. If no value exceeds min, min + 1 keeps the scale from having zero height.
  d->max = max ? *max : (largest > d->min ? largest : d->min + 1);
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidSankey(const MermaidLines& lines) {
  auto d = std::make_shared<ChatMermaidSankeyDiagram>();
  QHash<QString, int> known;
  // Numbers nodes in the order they are first named, as source or target.
  auto enter = [&](const QString& name) {
    if (known.contains(name)) return;
    known.insert(name, int(d->nodes.size()));
    d->nodes.push_back({name, int(d->nodes.size())});
  };
  forEachStatement(lines, [&](QStringView line) {
    const std::vector<QString> fields = splitMermaidCsvLine(line);
    // Fields after the third are ignored.
    if (fields.size() < 3) return;
    const QString source = trimmed(fields[0]).toString();
    const QString target = trimmed(fields[1]).toString();
    const auto value = parseMermaidNumber(fields[2]);
    // The negated comparison also turns away NaN. The check comes before both enter calls so that
    // a skipped line leaves no unlinked node behind.
    if (source.isEmpty() || target.isEmpty() || !value || !(*value > 0)) return;
    enter(source);
    enter(target);
    d->links.push_back({source, target, *value});
  });
  if (d->links.empty()) return ChatMermaidParseResult::failure(QStringLiteral("sankey has no links"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
