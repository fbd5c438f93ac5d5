#pragma once

#include "core/wiring/Callback.h"

#include <QtGlobal>
#include <optional>

namespace nolu {

// The application badge: the unread total without muted sessions, handed to
// the platform. After a start, a sign-in or a return to the foreground the
// badge is held, so that it does not show a count from the store before the
// server has answered: only a forced update shows it and releases it.
class AppBadge {
 public:
  // total: the unread total of unmuted sessions.
  explicit AppBadge(Callback<qint64()> total) : total_(std::move(total)) {}

  // Where the total goes, once the platform's badge host is known. Until
  // then (or on a platform without one) no count is shown anywhere.
  void setPlatformAppBadge(Callback<void(qint64 total)> push) { push_ = std::move(push); }

  // Holds ordinary updates until the next forced one.
  void markUnreadBadgeDirty() { held_ = true; }
  // Nothing while held, unless forced; a forced update also releases it.
  void updateAppBadge(bool force = false);
  // Releases a held badge with a forced update; nothing when not held.
  void triggerAppBadgeUpdate();
  bool isHeld() const { return held_; }

 private:
  Callback<qint64()> total_;
  std::optional<Callback<void(qint64)>> push_;
  bool held_ = false;
};

}  // namespace nolu
