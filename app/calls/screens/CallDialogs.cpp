#include "calls/screens/CallDialogs.h"

namespace nolu {

void CallDialogs::showIncomingCall() {
  // A picker left open from an earlier ring goes: one call dialog at a time.
  pickerShown_ = false;
  incomingShown_ = true;
  Q_EMIT changed();
}

void CallDialogs::closeOpenDialog() {
  if (!incomingShown_ && !pickerShown_) return;
  incomingShown_ = false;
  pickerShown_ = false;
  Q_EMIT changed();
}

void CallDialogs::setIncomingShown(bool shown) {
  if (incomingShown_ == shown) return;
  incomingShown_ = shown;
  Q_EMIT changed();
}

void CallDialogs::setPickerShown(bool shown) {
  if (pickerShown_ == shown) return;
  pickerShown_ = shown;
  Q_EMIT changed();
}

}  // namespace nolu
