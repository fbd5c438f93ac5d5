/*
 * Gives a test a complete set of platform services in the global registry, together with typed
 * pointers for steering them. Creating the object replaces whatever was registered, so two of them
 * must not overlap: the second clears the first one's fakes, and the end of either empties the
 * registry.
 */
#pragma once

#include "core/platform/Platform.h"
#include "support/platform/FakeDesktopServices.h"
#include "support/platform/FakePreferenceStore.h"
#include "support/platform/FakeTray.h"
#include "support/platform/FakeWindowControl.h"

namespace nolu::test {

// Installs a fake of every platform interface into Platform::app() for the
// life of the object and clears the registry afterwards. The members point
// at the installed fakes.
class FakePlatform {
 public:
  FakePlatform() {
    // Starts from an empty registry, so nothing an earlier test installed stays in use.
    Platform::app().clear();
    prefs = put<PreferenceStore, FakePreferenceStore>();
    window = put<WindowControl, FakeWindowControl>();
    tray = put<Tray, FakeTray>();
    urls = put<UrlLauncher, FakeUrlLauncher>();
    dialogs = put<FileDialogs, FakeFileDialogs>();
    clipboard = put<Clipboard, FakeClipboard>();
    permissions = put<Permissions, FakePermissions>();
    screens = put<ScreenInfo, FakeScreenInfo>();
    connectivity = put<Connectivity, FakeConnectivity>();
    updater = put<Updater, FakeUpdater>();
    deepLinks = put<DeepLinks, FakeDeepLinks>();
    channels = put<NativeChannels, FakeNativeChannels>();
    startup = put<StartupLauncher, FakeStartupLauncher>();
  }
  ~FakePlatform() { Platform::app().clear(); }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // These pointers own nothing; the fakes are handed to the registry, so use them only while this
  // object lives.
  FakePreferenceStore* prefs;
  FakeWindowControl* window;
  FakeTray* tray;
  FakeUrlLauncher* urls;
  FakeFileDialogs* dialogs;
  FakeClipboard* clipboard;
  FakePermissions* permissions;
  FakeScreenInfo* screens;
  FakeConnectivity* connectivity;
  FakeUpdater* updater;
  FakeDeepLinks* deepLinks;
  FakeNativeChannels* channels;
  FakeStartupLauncher* startup;

 private:
  // The interface is named separately because the fake is installed under the interface's type,
  // while the caller gets the fake's own type back.
  template <class Interface, class Fake>
  static Fake* put() {
    auto fake = std::make_unique<Fake>();
    // Read before the move, which leaves `fake` empty.
    Fake* raw = fake.get();
    Platform::app().install<Interface>(std::move(fake));
    return raw;
  }
};

}  // namespace nolu::test
