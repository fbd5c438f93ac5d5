#pragma once

#include "calls/controller/CallController.h"
#include "calls/controller/ImCallLink.h"
#include "calls/media/DesktopAudioOutput.h"
#include "calls/media/JanusMediaRoom.h"
#include "calls/screens/CallDialogs.h"
#include "calls/screens/CallView.h"
#include "core/Lifecycle.h"

#include <QObject>
#include <memory>

namespace nolu {

class Clock;
class Container;
class ImService;
class NativeChannels;
class Permissions;
class ScreenWakeLock;
class ToastService;
class Translations;

// What the call subsystem takes from the rest of the app; all required.
struct CallAssemblyNeighbours {
  ImService& im;
  Clock& clock;
  Callback<bool(const QString& flag)> isFeatureEnabled;
  ToastService& toasts;
  Translations& translations;
  Permissions& permissions;
  ScreenWakeLock& wakeLock;
  NativeChannels& channels;
  // The user's agents for the voice agent picker.
  CallAgents& agents;
  // Opens the creation of a voice agent.
  Callback<void()> openVoiceAgentCreation;
};

// The call subsystem of the running app: the controller with the neighbours
// made for it (the IM link's side, the Janus rooms, the desktop's output),
// registered once per process and never replaced.
class CallAssembly : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  // The neighbours must outlive the assembly; `ownWakeLock`, when given, is
  // kept here and used instead of the neighbours' one.
  CallAssembly(CallAssemblyNeighbours neighbours, CallAudioDevices devices,
               std::unique_ptr<ScreenWakeLock> ownWakeLock = {}, std::unique_ptr<CallAgents> ownAgents = {});
  ~CallAssembly() override;

  void onInit() override { controller_->onInit(); }
  void onClose() override { controller_->onClose(); }

  CallController& controller() { return *controller_; }
  JanusMediaRoomFactory& rooms() { return rooms_; }
  CallDialogs& dialogs() { return dialogs_; }
  CallView& view() { return *view_; }
  // The IM link's authenticated sender, for every call command.
  const CallPacketSender& sender() const { return send_; }
  bool isFeatureEnabled(const QString& flag) const { return isFeatureEnabled_(flag); }

 Q_SIGNALS:
  // The server's feature flags changed.
  void flagsChanged();

 private:
  Callback<bool(const QString&)> isFeatureEnabled_;
  std::unique_ptr<ScreenWakeLock> ownWakeLock_;
  std::unique_ptr<CallAgents> ownAgents_;
  CallDialogs dialogs_;
  CallPacketSender send_;
  ImCallLink link_;
  JanusMediaRoomFactory rooms_;
  DesktopAudioOutput audio_;
  std::unique_ptr<CallController> controller_;
  std::unique_ptr<CallView> view_;
};

// The bootstrap's last core step: makes and registers the call assembly,
// hands the IM link's call packets and delegated-call snapshots to its
// controller. Without an IM service there is nothing to call over: logged,
// nothing registered.
void registerCallAssembly(Container& container);

// The call controller and the call subsystem of the running app; null
// before registration.
CallController* callControllerOf(Container& container);
CallAssembly* callAssemblyOf(Container& container);

}  // namespace nolu
