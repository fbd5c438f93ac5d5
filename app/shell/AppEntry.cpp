#include "shell/AppEntry.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "shell/bootstrap/AppShell.h"
#include "shell/bootstrap/StartupProbe.h"
#include "shell/entry/FontPreload.h"
#include "shell/entry/ProfileGuard.h"
#include "shell/entry/StartupHints.h"

#include <QImageReader>
#include <QQmlApplicationEngine>
#include <QSslConfiguration>
#include <QUrl>

namespace nolu {

std::optional<int> appMain(const QStringList& arguments) {
  reportModuleArguments(arguments);
  if (auto exitCode = runProfileGuard(arguments)) {
    // The process ends now: a font load started early only has to end first.
    abandonChineseFontPreload();
    return exitCode;
  }
  // Lines up to here (guard, migration) went to standard output; from now on
  // they are dropped unless NOLU_LOG=1 asks for them.
  if (qgetenv("NOLU_LOG") != "1") setDiagnosticLogSink(discardingLogSink());
  // The bootstrap's translation tables parse while the root view loads: the
  // fallback's and the saved locale's only (the others, ten of eleven, were
  // parsed for nothing and stayed in memory).
  QStringList tags{fallbackLocale().tag()};
  if (auto saved = loadSavedLocale(Platform::app().get<PreferenceStore>())) tags.append(saved->tag());
  startTranslationsLoad(tags);
  return std::nullopt;
}

void runAppRoot(QQmlApplicationEngine& engine, std::function<void(QQuickWindow*)> loaded) {
  // The UI font goes on loading on its thread while the root view compiles
  // and its imports load; the application font names its family already, and
  // the font is registered (or the family dropped) before the view creates
  // its first item. Waiting for it here held the compile back by the whole
  // fontconfig start.
  useChineseFontForCjkText();
  AppShellDeps options;
  // The home's link and requests need the TLS backend (the link's socket
  // reads the TLS configuration even for ws://). Its first use loads the
  // libraries and sets up every cipher suite and curve they offer (about 6.7
  // million instructions, 4 MB resident): on a thread after the first frame,
  // not before it, and not in the main thread's first turn after it.
  if (storedSessionLikely()) options.warmUpAfterFirstFrame = [] { QSslConfiguration::defaultConfiguration(); };
  // The first image a page reads (an avatar, a picture, a style's PNG) asks
  // Qt Quick for every image format, which loads all the image plugins and
  // their codec libraries (about 1.1 MB resident, two dozen libraries). No
  // first page reads one (their icons are drawn from SVG), so they load on a
  // thread after the first frame, before anything the user can reach shows
  // an image.
  options.loadAfterFirstFrame = [] { QImageReader::supportedImageFormats(); };
  // The shell lives as long as the engine that shows it.
  auto* shell = new AppShell(std::move(options), &engine);
  installStartupProbe(*shell);
  installRouteProbe(*shell);
  shell->loadRootViewAsync(engine, std::move(loaded), [] {
    if (!finishChineseFontPreload()) dropChineseFontFromCjkText();
  });
}

void endApp() { endSharedNetworkAccessManager(); }

}  // namespace nolu
