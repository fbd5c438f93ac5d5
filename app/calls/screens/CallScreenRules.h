#pragma once

#include "calls/records/CallSession.h"

#include <QString>
#include <optional>

// What the call screens show for a call, as rules the views read: which
// controls a call offers, the status chip, the status line and the agents
// able to answer a call.
namespace nolu {

// The controls of the overlay and the card.
struct CallControls {
  bool mute = false;
  bool speaker = false;
  bool leave = false;
  bool hangUp = true;
  bool modeSwitcher = false;
  bool operator==(const CallControls&) const = default;
};
CallControls callControlsFor(const CallSession& call, CallMode mode);

// The compact card rather than the full overlay: a call the user started
// to an agent that the agent speaks in.
bool usesAiCallCard(const CallSession& call);

// The status chip: none, or a kind with its text key; `suffix` is " · " and
// the agent's name where the text takes it (" · " alone for an empty name).
struct CallStatusChip {
  enum class Kind { none, standby, listening, joined, takeover, aiAnswering };
  Kind kind = Kind::none;
  QString textKey;
  QString suffix;
  bool hint = false;  // the listening hint under the chip
};
CallStatusChip callStatusChipFor(const CallSession& call, CallMode mode);

// The status line: queued (with the position), connecting (with the text of
// its phase) or the connected time.
struct CallStatusLine {
  enum class Kind { queued, connecting, clock };
  Kind kind = Kind::clock;
  int position = 1;
  QString textKey;  // connecting
  QString clock;    // "mm:ss"
};
CallStatusLine callStatusLineFor(const CallSession& call, qint64 elapsedMs);
// Minutes (at least two digits, not wrapped at 60) ":" seconds (two digits).
QString callClockText(qint64 elapsedMs);

// Whether an agent can take a voice call: its media capability is exactly
// "voice" or "multimodal" (an agent without one counts as "text").
bool canTakeVoiceCall(const QString& mediaCapability);

}  // namespace nolu
