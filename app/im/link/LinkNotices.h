#pragma once

#include "core/AppEnums.h"
#include "core/Clock.h"
#include "im/link/LinkNoticeWindows.h"

#include <QObject>
#include <memory>

namespace nolu {

// The link's notice windows: short spans after the first connect of a run,
// after an established link dropped, and after the application came back to
// the foreground, during which the connection banner stays hidden. Each
// window is an end time on the link's clock plus one timer; the stage
// changes open and close them, the banner only reads them.
class LinkNotices : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kOfflineWindowMs = 6000;
  static constexpr qint64 kConnectingWindowMs = 5000;
  static constexpr qint64 kLifecycleWindowMs = 5000;

  explicit LinkNotices(Clock& clock, QObject* parent = nullptr);
  ~LinkNotices() override;

  // The connect and resume entries: the first connect of the run starts.
  void markFirstConnectPending();
  // Every stage change of the link, after the stage is stored.
  void onStageChanged(ImConnectionStage stage);
  // The application changed its lifecycle state (foreground, background, …).
  void armLifecycleNotice();
  // Sign-out: the next connect is a first one again; open windows stay.
  void resetForSignOut();
  // Cancels the timers (the service closes).
  void stop();

  bool firstConnectPending() const { return firstConnectPending_; }
  bool hasConnectedOnce() const { return hasConnectedOnce_; }
  // Open windows' ends (0 for a closed one).
  LinkNoticeWindows windows() const;
  // Bumped whenever a window opens, moves or closes.
  quint64 version() const { return version_; }

 Q_SIGNALS:
  void changed();

 private:
  struct Window {
    qint64 untilMs = 0;
    std::unique_ptr<Timer> timer;
  };
  void open(Window& window, qint64 lengthMs);
  void close(Window& window);
  void arm(Window& window);
  void bump();

  Clock& clock_;
  bool firstConnectPending_ = false;
  bool hasConnectedOnce_ = false;
  Window offline_;
  Window connecting_;
  Window lifecycle_;
  quint64 version_ = 0;
};

}  // namespace nolu
