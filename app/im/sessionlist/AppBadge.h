#pragma once

#include <QtGlobal>
#include <functional>

namespace nolu {

// The application badge: the unread total without muted sessions, handed to
// the platform. After a start, a sign-in or a return to the foreground the
// badge is held, so that it does not show a count from the store before the
// server has answered: only a forced update shows it and releases it.
class AppBadge {
 public:
  // total: the unread total of unmuted sessions.
  explicit AppBadge(std::function<qint64()> total) : total_(std::move(total)) {}

  // Where the total goes. None: the platform has no app badge (the desktop
  // builds), and the step does nothing.
  void setPlatformAppBadge(std::function<void(qint64 total)> push) { push_ = std::move(push); }

  // Holds ordinary updates until the next forced one.
  void markUnreadBadgeDirty() { held_ = true; }
  // Nothing while held, unless forced; a forced update also releases it.
  void updateAppBadge(bool force = false);
  // Releases a held badge with a forced update; nothing when not held.
  void triggerAppBadgeUpdate();
  bool isHeld() const { return held_; }

 private:
  std::function<qint64()> total_;
  std::function<void(qint64)> push_;
  bool held_ = false;
};

}  // namespace nolu
