#pragma once

#include "core/nav/LeaveGuard.h"
#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace nolu {

class PreferenceStore;
class ScreenInfo;
class WindowControl;

// The program's one window: it opens where it was left (first start 1280 ×
// 800, centred, never smaller than 400 × 600), whole on a screen there is
// (cut to a smaller screen, brought back from one that is gone), remembers every finished move
// and resize, closes to the tray (when one shows) or ends the program as the user chose, and
// keeps its title in step with the signed-in user and the unread count.
// Ending the program (the tray's quit, a close that does not go to the tray)
// asks the leave guard first, with the window shown so the question is seen.
class DesktopWindowService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kCloseToTrayKey = "desktop_close_to_tray";
  static constexpr const char* kXKey = "desktop_window_x";
  static constexpr const char* kYKey = "desktop_window_y";
  static constexpr const char* kWidthKey = "desktop_window_width";
  static constexpr const char* kHeightKey = "desktop_window_height";
  static constexpr double kDefaultWidth = 1280;
  static constexpr double kDefaultHeight = 800;
  static constexpr double kMinimumWidth = 400;
  static constexpr double kMinimumHeight = 600;

  // prefs: the profile's plain store (none: nothing is remembered).
  DesktopWindowService(WindowControl& window, const ScreenInfo& screens, PreferenceStore* prefs, QString profileName,
                       LeaveGuard leaveGuard, QObject* parent = nullptr);

  bool closeToTray() const { return closeToTray_; }
  // The settings panel's switch; it stores the value itself.
  void setCloseToTray(bool on) { closeToTray_ = on; }
  // Whether a tray icon shows: without one, hiding the window would leave
  // nothing to bring it back by, so a close then ends the program.
  void setTrayShown(bool shown) { trayShown_ = shown; }

  // Reads the stored choice and bounds, waits for the window, applies size,
  // centring, minimum size and title, then registers for its events, turns
  // the close guard on, moves it to the stored place and shows it. Fails when
  // the window cannot be controlled.
  QCoro::Task<PlatformResult<>> applyWindowOptions();

  void setTitleLabel(const std::optional<QString>& label);
  void setUnreadCount(qint64 count);
  QString title() const { return title_; }

  void saveBounds();
  void onWindowClose();
  // Back from the tray (or from behind other windows): restored, shown, focused.
  void showWindow();
  // Ends the program whatever closeToTray says, remembering the bounds;
  // unsaved work asks first (the window is brought back for it).
  void quit();
  // False while the window is hidden in the tray or minimised: what happens
  // then (a new message) has to be told outside the window.
  bool isWindowShown() const;
  // Whether the window has been shown by applyWindowOptions.
  bool hasShownWindow() const { return shown_; }

 Q_SIGNALS:
  void titleChanged(const QString& title);
  // The window went to the tray (close with closeToTray on).
  void hiddenToTray();
  // Brought back by the tray or a notification.
  void windowShown();

 private:
  void applyTitle();

  QPointer<WindowControl> window_;
  const ScreenInfo& screens_;
  PreferenceStore* prefs_;
  QString profile_;
  LeaveGuard leaveGuard_;
  bool closeToTray_ = true;
  bool trayShown_ = false;
  bool shown_ = false;
  std::optional<QString> label_;
  qint64 unread_ = 0;
  QString title_;
};

// Places the window as the service does (where it was left, whole on a
// screen there is, never below its minimum) and shows it, without taking it
// over: for a start that ended before the service existed.
QCoro::Task<PlatformResult<>> showPlacedWindow(WindowControl& window, const ScreenInfo& screens,
                                               PreferenceStore* prefs);

}  // namespace nolu
