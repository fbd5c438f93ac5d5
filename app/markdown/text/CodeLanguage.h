#pragma once

#include <QString>

namespace nolu {

// The fence language of an info text: first word, lower-cased, without a
// leading "language-".
QString fenceLanguage(const QString& info);
// The language of a code element's class list: the first "language-" word,
// else the first word.
QString codeLanguageFromClass(const QString& cls);

}  // namespace nolu
