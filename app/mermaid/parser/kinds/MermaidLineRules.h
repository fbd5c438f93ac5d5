#pragma once

#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/text/MermaidText.h"

// The line rules most kind parsers share, and the routines of the chart
// parsers that others reuse.
namespace nolu::mermaid {

// Labels a numeric axis may get at most: they size what a view lays out.
inline constexpr qsizetype kMaxMermaidCategories = 1000;

// Calls `statement` with every line after the header, trimmed, that is
// neither empty nor a "%%" comment.
template <typename F>
void forEachStatement(const MermaidLines& lines, F&& statement) {
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView line = trimmed(lines[i]);
    if (line.isEmpty() || line.startsWith(QLatin1StringView("%%"))) continue;
    statement(line);
  }
}

std::vector<double> parseMermaidXySeries(QStringView text);
std::vector<QString> mermaidNumericCategories(double min, double max);
std::pair<QString, QString> splitMermaidAxisLabels(QStringView text);

}  // namespace nolu::mermaid
