#pragma once

#include <QStringView>
#include <QVarLengthArray>

namespace nolu {

// The lines of a text as views, split at every line feed (empty lines
// kept, as QStringView::split with its defaults gives them): one scan,
// and no allocation for a message of up to 64 lines.
using TextLines = QVarLengthArray<QStringView, 64>;

inline TextLines textLines(QStringView text) {
  TextLines lines;
  const QChar* const begin = text.data();
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (begin[i] == u'\n') {
      lines.append(QStringView(begin + start, i - start));
      start = i + 1;
    }
  }
  lines.append(QStringView(begin + start, n - start));
  return lines;
}

}  // namespace nolu
