#pragma once

#include <QString>
#include <functional>

namespace nolu {

// The composer input's value: the committed text, the selection (base and
// extent, not directional) and whether an input-method composition is open.
// Qt keeps a composition's preedit outside the text, so "composing" is a flag
// here rather than a range inside the text.
struct EditingValue {
  QString text;
  int selectionBase = -1;
  int selectionExtent = -1;
  bool composing = false;

  int selectionStart() const { return qMin(selectionBase, selectionExtent); }
  int selectionEnd() const { return qMax(selectionBase, selectionExtent); }
  bool operator==(const EditingValue&) const = default;

  static EditingValue collapsedAt(QString text, int caret) { return EditingValue{std::move(text), caret, caret}; }
  static EditingValue caretAtEnd(QString text) {
    const int end = int(text.size());
    return collapsedAt(std::move(text), end);
  }
};

// An edit made by the program: a draft restored, a mention inserted, the
// input cleared after a send. Runs against the value current when it runs.
using InputEdit = std::function<EditingValue(const EditingValue&)>;

struct PendingInputEdit {
  InputEdit edit;
  bool focus = false;  // focus the input once applied
};

inline constexpr qsizetype kComposerMaxCodePoints = 100000;
inline constexpr qsizetype kComposerMultilineCodePoints = 90;

bool isImeComposing(const EditingValue& value);

// A selection with a negative end becomes a caret at the end of the text;
// otherwise both ends are limited to the text length.
EditingValue clampEditingValue(EditingValue value);

// Unicode code points: a surrogate pair counts once.
qsizetype codePointCount(const QString& text);
// Whether the text has more than `limit` code points; stops counting there.
bool exceedsCodePoints(const QString& text, qsizetype limit);

// The selection replaced by `insert`, the caret right after it.
EditingValue replaceSelection(const EditingValue& value, const QString& insert);

}  // namespace nolu
