/*
 * Works out plain values for the composer input: selections brought into range, code points
 * counted and a selection replaced.
 */
#include "chat/composer/ComposerEditing.h"

namespace nolu {

bool isImeComposing(const EditingValue& value) { return value.composing; }

EditingValue clampEditingValue(EditingValue value) {
  const int length = int(value.text.size());
  if (value.selectionBase < 0 || value.selectionExtent < 0) {
    value.selectionBase = value.selectionExtent = length;
  } else {
    value.selectionBase = qMin(value.selectionBase, length);
    value.selectionExtent = qMin(value.selectionExtent, length);
  }
  return value;
}

qsizetype codePointCount(const QString& text) {
  qsizetype n = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i, ++n) {
    // A surrogate without its partner counts as one code point of its own.
    if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
  }
  return n;
}

bool exceedsCodePoints(const QString& text, qsizetype limit) {
  // Fewer UTF-16 units than the limit can never hold more code points.
  if (text.size() <= limit) return false;
  // A code point takes at most two units: with a limit of 90, 181 units hold at least 91, so no
  // counting is needed.
  if (text.size() > 2 * limit) return true;
  return codePointCount(text) > limit;
}

EditingValue replaceSelection(const EditingValue& value, const QString& insert) {
  const EditingValue v = clampEditingValue(value);
  const int start = v.selectionStart();
  const int end = v.selectionEnd();
  const QString text = v.text.left(start) + insert + v.text.mid(end);
  // Replacing 1 to 3 of "abcd" with "X" gives "aXd" and the caret at 2.
  EditingValue out = EditingValue::collapsedAt(text, start + int(insert.size()));
  out.composing = false;
  return out;
}

}  // namespace nolu
