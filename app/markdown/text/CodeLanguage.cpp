#include "CodeLanguage.h"

#include "markdown/parser/MarkdownText.h"

namespace nolu {

QString fenceLanguage(const QString& info) {
  const QString t = info.trimmed();
  if (t.isEmpty()) return {};
  QString first = markdown::firstWord(t, markdown::isAsciiSpace).toString().toLower();
  if (first.startsWith(u"language-")) first.remove(0, 9);
  return first;
}

QString codeLanguageFromClass(const QString& cls) {
  const QString t = cls.trimmed();
  if (t.isEmpty()) return {};
  for (QStringView rest = t; !rest.isEmpty();) {
    const QStringView word = markdown::firstWord(rest, markdown::isAsciiSpace);
    if (word.isEmpty()) break;
    rest = rest.mid(word.data() - rest.data() + word.size());
    const QString token = word.toString();
    const QString lang = fenceLanguage(token);
    if (lang.isEmpty()) continue;
    if (token.startsWith(u"language-", Qt::CaseInsensitive)) return lang;
  }
  return fenceLanguage(t);
}

}  // namespace nolu
