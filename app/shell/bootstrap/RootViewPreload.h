#pragma once

#include <QList>
#include <QUrl>

class QQmlEngine;

namespace nolu {

// The root view's file.
QUrl rootViewUrl();

// Readies the engine for the root view: the Quick Controls style (once per
// process; an explicit choice in the environment wins), the module's import
// path, and the root view's file compiling on the engine's loader thread, so
// that the entry's own work before the view overlaps with it. Safe to call
// more than once.
void prepareRootView(QQmlEngine& engine);

// Starts compiling the given QML files on the engine's loader thread while
// the caller goes on. The compiled files stay in the engine's type cache
// until `releasePreloadedFiles`; a later synchronous load of one of them
// waits for the compile that is under way instead of starting another.
void preloadQmlFiles(QQmlEngine& engine, const QList<QUrl>& urls);
void releasePreloadedFiles(QQmlEngine& engine);

// The same for files kept compiled for the engine's life (not released).
void compileQmlFilesAhead(QQmlEngine& engine, const QList<QUrl>& urls);

// The chat page's file and the files its rows and list load by name when
// they are made: compiled ahead, the first chat opened only creates objects.
QList<QUrl> chatPageFiles();

}  // namespace nolu
