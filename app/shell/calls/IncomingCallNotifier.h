#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace nolu {

class CallDialogs;
class CallView;
class DesktopNotifications;
class Translations;

// A call that rings while the window is hidden or minimised rings on the
// desktop too: a notification with Answer and Decline (a click on it shows
// the window with the incoming call), taken back once the call stops ringing
// or the window comes back.
class IncomingCallNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kAnswerAction = "answer";
  static constexpr const char* kDeclineAction = "decline";

  struct Deps {
    CallView& view;
    CallDialogs& dialogs;
    DesktopNotifications& notifications;
    Translations& translations;
    std::function<bool()> windowShown;
    std::function<void()> showWindow;
  };
  explicit IncomingCallNotifier(Deps deps, QObject* parent = nullptr);

  // The window came back: the incoming view shows the call.
  void withdraw();
  bool isShown() const { return shownId_.has_value() || showing_; }

 private:
  void follow();
  void onAction(quint32 id, const QString& action);

  Deps d_;
  std::optional<quint32> shownId_;
  bool showing_ = false;  // asked for, the desktop has not answered yet
};

}  // namespace nolu
