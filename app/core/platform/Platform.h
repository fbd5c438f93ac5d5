#pragma once

#include "core/wiring/Callback.h"

#include <map>
#include <memory>
#include <source_location>
#include <typeindex>
#include <typeinfo>

namespace nolu {

// The platform services installed for this process, found by interface type.
//
// The interfaces (each in core/platform/): PreferenceStore, WindowControl,
// Tray, UrlLauncher, FileDialogs, Clipboard, Permissions, ScreenInfo,
// Connectivity, Updater, DeepLinks, NativeChannels, StartupLauncher,
// MediaCapture, MediaPlayerFactory.
//
// Who installs what:
// - the program installs the Qt implementations once, right after creating
//   the application (registerPlatformImplementations() in
//   runner/platform/PlatformRegistration.h);
// - tests install fakes (tests/support/platform/FakePlatform.h) and clear
//   them when done.
//
// Only composition code (bootstrap, page bindings, the entry) asks the
// registry; services and controllers receive the interface they use through
// their constructor. get<T>() answers null when nothing is installed for T:
// for the preference store that means "unavailable", for the others "this
// platform has no such service", and callers treat it as the failure the
// feature describes.
class Platform {
 public:
  static Platform& app();

  template <class T>
  T* get() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // A service the composition cannot go on without: ends the process naming
  // it when nothing is installed for T.
  template <class T>
  T& need(std::source_location where = std::source_location::current()) const {
    T* found = get<T>();
    if (!found) missingNeighbour(typeid(T).name(), where);
    return *found;
  }

  // Replaces what was installed for T (destroying it); null uninstalls.
  template <class T>
  T* install(std::unique_ptr<T> service) {
    T* raw = service.get();
    if (!raw) {
      services_.erase(typeid(T));
      return nullptr;
    }
    services_[typeid(T)] = std::shared_ptr<void>(service.release(), [](void* p) { delete static_cast<T*>(p); });
    return raw;
  }

  template <class T>
  void uninstall() {
    services_.erase(typeid(T));
  }

  void clear() { services_.clear(); }

 private:
  std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace nolu
