#include "CodeLanguage.h"

#include <algorithm>

#include "markdown/parser/MarkdownText.h"

namespace nolu {

QString fenceLanguage(const QString& info) {
  const QString t = info.trimmed();
  if (t.isEmpty()) return {};
  // A single word is lowered from the trimmed text as it is (shared when
  // already lower case).
  const QStringView word = markdown::firstWord(t, markdown::isAsciiSpace);
  QString first = word.size() == t.size() ? t.toLower() : word.toString().toLower();
  if (first.startsWith(u"language-")) first.remove(0, 9);
  return first;
}

QString codeLanguageFromClass(const QString& cls) {
  // One word, as the parser writes a code block's class: its language.
  if (!cls.isEmpty() && !cls.front().isSpace() && !cls.back().isSpace() &&
      std::none_of(cls.begin(), cls.end(), markdown::isAsciiSpace))
    return fenceLanguage(cls);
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
