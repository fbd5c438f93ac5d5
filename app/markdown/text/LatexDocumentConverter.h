#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

namespace nolu {

// A prose run looks like a LaTeX document: a preamble or title command.
bool isLatexDocumentProse(QStringView text);
// A "latex" fence looks like a document: the prose signs or a sectioning command.
bool isLatexDocumentFence(QStringView text);
// A leading "$$" and a trailing "$$" line that wrap a whole document removed.
QString stripDisplayMathWrapper(const QString& text);
// Text formatting, links and \today in one line turned into markdown.
QString convertLatexInline(const QString& text, QDate today = QDate::currentDate());
// The converted run when it looks like a document and converts to something.
// An invalid `today` means the current date, read only when the run is a
// document (most runs are not, and the date is costly to read).
QString convertLatexDocumentRun(const QString& run, QDate today = QDate());

// LaTeX documents agents send as answers, turned line by line into markdown:
// the preamble dropped, title, sections, lists, quotes and formatting
// rewritten, display math passed through untouched.
class LatexDocumentConverter {
 public:
  static const LatexDocumentConverter& shared();
  QString convert(const QString& text, QDate today = QDate::currentDate()) const;
};

}  // namespace nolu
