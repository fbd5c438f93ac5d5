#pragma once

#include "calls/controller/CallNeighbours.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nolu {

// The call's own dialogs over every page: the incoming call view and the
// voice agent picker. The controller opens the first on a ring and closes
// them 500 ms after the call ended; nothing here closes a dialog of anyone
// else.
class CallDialogs : public QObject, public CallScreens {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the call assembly")
  Q_PROPERTY(bool incomingShown READ incomingShown NOTIFY changed)
  Q_PROPERTY(bool pickerShown READ pickerShown NOTIFY changed)

 public:
  using QObject::QObject;

  void showIncomingCall() override;
  void closeOpenDialog() override;

  bool incomingShown() const { return incomingShown_; }
  bool pickerShown() const { return pickerShown_; }
  void setIncomingShown(bool shown);
  void setPickerShown(bool shown);

 Q_SIGNALS:
  void changed();

 private:
  bool incomingShown_ = false;
  bool pickerShown_ = false;
};

}  // namespace nolu
