#pragma once

#include <QString>
#include <optional>

namespace nolu {

// "@" + the trimmed name, with a space before it unless the text before is
// empty or ends in a token boundary (white space, ! " ' ) , . : ; ? and the
// full-width 、！，：？), and a space after it unless the text after starts
// with one (at the end of the text a space always follows).
QString buildSpacedIdToken(const QString& name, const QString& textBefore, const QString& textAfter);

// The introduction after putting a pick's token in place of the selection
// [start, end) (a negative end or start: at the end of the text), with the
// cursor just after the token; none for a blank name.
struct IdTokenEdit {
  QString text;
  int cursor = 0;
};
std::optional<IdTokenEdit> insertIdToken(const QString& text, int selectionStart, int selectionEnd,
                                         const QString& name);

}  // namespace nolu
