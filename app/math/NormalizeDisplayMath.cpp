/*
 * Rewrites a formula by plain text substitution, without parsing its TeX.
 */
#include "math/NormalizeDisplayMath.h"

namespace nolu::math {

QString normalizeDisplayMath(const QString& source) {
  QString text = source.trimmed();
  // The length test keeps the two pairs from sharing characters: "$$$" stays as it is, "$$$$"
  // becomes empty.
  if (text.size() >= 4 && text.startsWith(QStringLiteral("$$")) && text.endsWith(QStringLiteral("$$")))
    text = text.mid(2, text.size() - 4).trimmed();
  static const char* const names[] = {"align",     "align*",  "gather",   "gather*", "multline",
                                      "multline*", "flalign", "flalign*", "alignat", "alignat*"};
  for (const char* name : names) {
    const QString n = QString::fromLatin1(name);
    // The closing brace is part of the search, so "align" doesn't match inside "align*".
    text.replace(QStringLiteral("\\begin{") + n + '}', QStringLiteral("\\begin{aligned}"));
    text.replace(QStringLiteral("\\end{") + n + '}', QStringLiteral("\\end{aligned}"));
  }
  return text;
}

}  // namespace nolu::math
