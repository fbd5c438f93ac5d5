/*
 * Cuts a text into index ranges that follow on one another without gaps, and from these into
 * strings for QML; an empty text gives none.
 */
#include "chat/view/LongMessageChunks.h"

namespace nolu {

std::vector<std::pair<qsizetype, qsizetype>> longMessageChunks(const QString& text) {
  constexpr qsizetype chunk = 8192;
  std::vector<std::pair<qsizetype, qsizetype>> out;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(start + chunk, text.size());
    // If a pair straddles units 8191 and 8192, the first chunk ends at 8191 and the next begins
    // with the whole pair.
    if (end < text.size() && text.at(end - 1).isHighSurrogate()) --end;
    out.emplace_back(start, end);
    start = end;
  }
  return out;
}

QStringList LongMessageChunks::split(const QString& text) const {
  QStringList out;
  for (const auto& [start, end] : longMessageChunks(text)) out << text.mid(start, end - start);
  return out;
}

}  // namespace nolu
