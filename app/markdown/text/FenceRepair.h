#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ChatMarkdownSegmenter.h"

namespace nolu {

struct FenceRun {
  QChar character;
  int length = 0;    // fence characters
  int consumed = 0;  // input characters (twice the length when each was escaped)
};

std::optional<FenceRun> parseFenceRun(QStringView text);
std::optional<FenceRun> openingFenceOf(QStringView line);
QString fenceInfoOf(QStringView line, const FenceRun& fence);
bool isClosingFenceLine(QStringView line, QChar character, int length);

// Whether the text holds three backticks or tildes in a row, plain or each
// escaped with a backslash: without one no line can be a fence, and the
// fence passes skip the text. One scan.
bool mayHoldFenceRun(QStringView text);

// Fences glued to a sentence, whole fenced blocks on one line and closing
// fences with text after them, split onto their own lines.
QString repairFenceLines(const QString& text);

// A fence in a prose language (none, "markdown", "text", …) whose lines
// form a table is replaced by those lines.
QString unwrapTableFences(const QString& text);
bool isTableBlock(const QStringList& lines);

// A prose-language fence that only wraps a complete mermaid fence.
bool isWrappedMermaidFence(const QString& language, const QString& body);

// Short commands each followed by a copy of the opening fence line, merged
// into one fence (`source`: the text the segment was cut from).
std::optional<QString> mergeRepeatedFences(const ChatMarkdownSegment& segment, QStringView source);

// The replacement of one fenced segment of `source`: "latex" fences become
// display math, plain-language fences holding a table become that table, an
// unclosed fence is closed; none when it stays as written.
std::optional<QString> normalizeFence(const ChatMarkdownSegment& segment, QStringView source);

}  // namespace nolu
