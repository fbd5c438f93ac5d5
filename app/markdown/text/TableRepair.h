#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// Pipe tables as agents write them (no delimiter row, stray delimiter
// cells, unequal rows, rows glued on one line, full-width pipes) turned into
// well-formed ones.
QString normalizePipes(QString text);
bool hasAnyPipe(QStringView text);
QStringList splitTableCells(const QString& line);
// splitTableCells(line).size(), without making the cells.
int tableCellCount(QStringView line);
bool isDelimiterRow(const QStringList& cells);
// isDelimiterRow(splitTableCells(line)), without making the cells.
bool isDelimiterRowLine(const QString& line);
bool isTableRowLine(const QString& line);
std::optional<QStringList> repairTable(const QStringList& lines);
QStringList splitGluedRows(const QStringList& lines);
QString repairTablesInText(const QString& text);

}  // namespace nolu
