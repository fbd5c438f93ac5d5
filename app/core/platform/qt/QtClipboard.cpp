/*
 * Passes text and images straight to the application's clipboard and converts file lists between
 * paths and URLs.
 */
#include "core/platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace nolu {

void QtClipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString QtClipboard::text() const { return QGuiApplication::clipboard()->text(); }

void QtClipboard::setImage(const QImage& image) { QGuiApplication::clipboard()->setImage(image); }

QImage QtClipboard::image() const { return QGuiApplication::clipboard()->image(); }

void QtClipboard::setFiles(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data->setUrls(urls);
  // Offers the paths as plain text as well, one per line, for targets that paste text and not
  // files.
  data->setText(paths.join(u'\n'));
  QGuiApplication::clipboard()->setMimeData(data);  // takes ownership
}

QStringList QtClipboard::files() const {
  QStringList paths;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasUrls()) return paths;
  // Copied web links are URLs too but have no local path: one file and one web link give a list of
  // one path.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

}  // namespace nolu
