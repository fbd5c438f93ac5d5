#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSizeF>

namespace nolu {

// Width classes of a dialog's content on wide windows.
namespace AppDialogSizes {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppDialogSize)
enum AppDialogSize { compact, standard, wide };
Q_ENUM_NS(AppDialogSize)
}  // namespace AppDialogSizes
using AppDialogSize = AppDialogSizes::AppDialogSize;

// Below this width every dialog takes the window width minus a margin, and
// dialog buttons get larger touch targets.
inline constexpr double kCompactScreenWidth = 600;

struct DialogConstraints {
  double maxWidth = 0;
  double maxHeight = 0;
};

// Content width of the class on a wide window (360, 480, 640).
double dialogContentWidthOf(AppDialogSize size);

bool isCompactScreen(double windowWidth);

// Maximum content box for a dialog on a window of the given logical size. A
// width that is not a number counts as wide; nothing goes below 0.
DialogConstraints dialogSizeConstraints(AppDialogSize size, QSizeF window);

// Minimum size of a dialog button: 64 x 48 on compact windows, else none (the
// toolkit's default).
QSizeF dialogButtonMinSize(bool compact);

// Dialogs are denser than pages: every text style is one pixel smaller,
// within 10..64; a style without a size counts as 14 (pass 0).
int compactDialogTextSize(int pixelSize);
inline constexpr int kDialogTitlePixelSize = 17;

enum class DialogKeyAction { none, confirm, cancel };

// Enter, Numpad Enter (only when a confirm action exists) and Escape, with no
// Control, Shift, Alt or Meta held; Num Lock and key repeat do not matter.
DialogKeyAction dialogKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasConfirm);

// Bottom sheets: 8 px free at the top, the keyboard inset plus 8 at the
// bottom, at most the window height times the factor.
struct SheetInsets {
  double top = 0;
  double bottom = 0;
  double maxHeight = 0;
};
SheetInsets bottomSheetInsets(double windowHeight, double heightFactor, double keyboardInset);

}  // namespace nolu
