/*
 * Works out dialog widths, text sizes, key actions and sheet insets from the passed values alone,
 * without keeping any state.
 */
#include "core/dialogs/DialogLayout.h"

#include <algorithm>
#include <cmath>

namespace nolu {

double dialogContentWidthOf(AppDialogSize size) {
  switch (size) {
    case AppDialogSize::compact:
      return 360;
    case AppDialogSize::wide:
      return 640;
    case AppDialogSize::standard:
      break;
  }
  return 480;
}

bool isCompactScreen(double windowWidth) { return windowWidth < kCompactScreenWidth; }

DialogConstraints dialogSizeConstraints(AppDialogSize size, QSizeF window) {
  const double w = window.width();
  const double h = window.height();
  DialogConstraints c;
  // Comparisons with NaN are false, so it needs its own test to count as wide. A window of 400
  // gives 368, one of 600 already the full class width.
  const double width = (std::isnan(w) || w >= kCompactScreenWidth) ? dialogContentWidthOf(size) : w - 32;
  c.maxWidth = std::max(0.0, width);
  // A height of 900 allows 720; an infinite or NaN height passes through unchanged.
  c.maxHeight = std::isfinite(h) ? std::max(0.0, h * 0.8) : h;
  return c;
}

QSizeF dialogButtonMinSize(bool compact) { return compact ? QSizeF(64, 48) : QSizeF(0, 0); }

int compactDialogTextSize(int pixelSize) {
  const int base = pixelSize > 0 ? pixelSize : 14;
  // 14 becomes 13, and so does 0 by way of the default; 8 is raised to 10.
  return std::clamp(base - 1, 10, 64);
}

DialogKeyAction dialogKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasConfirm) {
  // The keypad modifier is left out on purpose of the mask, as Qt sets it for Numpad Enter.
  constexpr Qt::KeyboardModifiers blocking =
      Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
  if (modifiers & blocking) return DialogKeyAction::none;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return hasConfirm ? DialogKeyAction::confirm : DialogKeyAction::none;
    case Qt::Key_Escape:
      return DialogKeyAction::cancel;
    default:
      return DialogKeyAction::none;
  }
}

SheetInsets bottomSheetInsets(double windowHeight, double heightFactor, double keyboardInset) {
  SheetInsets s;
  s.top = 8;
  // A negative inset counts as 0; a keyboard of 300 gives 308.
  s.bottom = std::max(0.0, keyboardInset) + 8;
  s.maxHeight = std::max(0.0, windowHeight * heightFactor);
  return s;
}

}  // namespace nolu
