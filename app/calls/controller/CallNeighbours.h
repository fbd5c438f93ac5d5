#pragma once

#include "core/json/Json.h"

#include <QObject>
#include <functional>

namespace nolu {

// Hands one call packet to the IM link; false when it did not leave (the
// link is down or not authenticated).
using CallPacketSender = std::function<bool(const Json& packet)>;

// What the call controller needs of the IM link beyond the senders the
// commands are given: its state for the logs, a sender of its own for
// packets no command carries (a busy answer, a hang-up sent again), and the
// moment it is authenticated again.
class CallLink : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isConnected() const = 0;
  virtual bool isAuthenticated() const = 0;
  // The authenticated-only send.
  virtual bool sendAuthed(const Json& packet) = 0;

 Q_SIGNALS:
  void authenticated();
};

// The call screens the controller opens and closes: the incoming call view
// over whatever page is open, and the one dialog closed when a call ends.
class CallScreens {
 public:
  virtual ~CallScreens() = default;
  // Opens the incoming call view (after the next frame).
  virtual void showIncomingCall() = 0;
  // Closes the dialog on top with one navigation back, when one is open.
  virtual void closeOpenDialog() = 0;
};

}  // namespace nolu
