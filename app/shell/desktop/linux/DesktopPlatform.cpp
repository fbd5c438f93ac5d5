#include "shell/desktop/linux/DesktopPlatform.h"

#include "core/Clock.h"
#include "core/dialogs/DialogService.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/toast/ToastService.h"
#include "shell/desktop/SignedFeedUpdater.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"
#include "shell/desktop/linux/QtSystemTray.h"
#include "shell/desktop/linux/ScreenSaverWakeLock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nolu {

bool installedByPackageManager(const QString& programFolder) {
  // A folder the user cannot write (/usr/bin, /opt as root) belongs to the
  // system's packages, which update it themselves.
  const QString folder = QDir::cleanPath(programFolder);
  return folder.startsWith(u"/usr/") || folder == u"/usr" || !QFileInfo(folder).isWritable();
}

std::unique_ptr<Updater> folderUpdater(FolderUpdaterPlaces places) {
  SignedFeedUpdater::Deps deps;
  deps.currentVersion = QStringLiteral(NOLU_VERSION);
  deps.network = sharedNetworkAccessManager();
  deps.downloadFolder = places.downloadFolder;
  deps.offer = [](QString version) {
    return showConfirmDialog(i18n("update_offer").arg(version), i18n("update_available_title"));
  };
  deps.install = [places](const QString& file) {
    const PlatformResult<> started = startVerifiedInstaller(file, places.installFolder);
    if (started) places.installerStarted();
    return started;
  };
  deps.tell = [](const QString& text, bool error) { showToast(text, error); };
  auto lastQuarter = std::make_shared<int>(-1);
  deps.progress = [lastQuarter](qint64 received, qint64 total) {
    const int quarter = total > 0 ? int(received * 4 / total) : 0;
    if (quarter == *lastQuarter || quarter >= 4) return;
    *lastQuarter = quarter;
    showToast(i18n("update_downloading").arg(quarter * 25), false);
  };
  deps.clock = &Clock::app();
  return std::make_unique<SignedFeedUpdater>(std::move(deps));
}

void giveFileDialogsTheirTexts(Platform& p) {
  if (FileDialogs* dialogs = p.get<FileDialogs>()) {
    dialogs->setTexts([] {
      return FileDialogTexts{.images = i18n("file_dialog_images"),
                             .open = i18n("file_dialog_open"),
                             .save = i18n("common_save"),
                             .cancel = i18n("common_cancel"),
                             .filter = i18n("file_dialog_filter"),
                             .fileName = i18n("file_dialog_file_name")};
    });
    // The picture picks of the avatar, report and QR pages start where the
    // chat's last pick was.
    dialogs->setFolderMemory([&p] { return p.get<PreferenceStore>(); });
  }
}

void installDesktopPlatform() {
  Platform& p = Platform::app();
  giveFileDialogsTheirTexts(p);
  p.install<Tray>(std::make_unique<QtSystemTray>());
  p.install<DesktopNotifications>(std::make_unique<FreedesktopNotifications>(
      QDBusConnection::sessionBus(), QStringLiteral("Nolu"), QStringLiteral("nolu")));
  // Calls keep the screen awake where the session offers it.
  p.install<ScreenWakeLock>(std::make_unique<ScreenSaverWakeLock>(QDBusConnection::sessionBus(), QStringLiteral("Nolu"),
                                                                  QStringLiteral("Voice call")));
  // A program kept in a folder of the user's own updates itself from the
  // signed feed; one the package manager installed is left to it.
  if (!installedByPackageManager(QCoreApplication::applicationDirPath()))
    p.install<Updater>(folderUpdater(
        {.downloadFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                               .filePath(QStringLiteral("updates")),
         .installFolder = QCoreApplication::applicationDirPath(),
         // The installer replaces the program once it has ended.
         .installerStarted = [] {
           QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
         }}));
}

}  // namespace nolu
