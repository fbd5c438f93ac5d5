#pragma once

#include <QString>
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

// Fences glued to a sentence, whole fenced blocks on one line and closing
// fences with text after them, split onto their own lines.
QString repairFenceLines(const QString& text);

// The replacement of one fenced segment: "latex" fences become display
// math, plain-language fences holding a table become that table, an
// unclosed fence is closed.
QString normalizeFence(const ChatMarkdownSegment& segment);

}  // namespace nolu
