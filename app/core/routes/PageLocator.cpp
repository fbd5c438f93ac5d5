#include "core/routes/PageLocator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace nolu {
namespace {

const QHash<QString, QString>& moduleQmlFiles() {
  static const QHash<QString, QString> files = [] {
    QHash<QString, QString> out;
    QDirIterator it(QStringLiteral(":/Nolu"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out.insert(QFileInfo(path).completeBaseName(), path);
    }
    return out;
  }();
  return files;
}

}  // namespace

QUrl PageLocator::placeholderUrl() { return QUrl(QStringLiteral("qrc:/Nolu/qml/PlaceholderPage.qml")); }

QUrl PageLocator::find(const QString& pageType) {
  const QString path = moduleQmlFiles().value(pageType);
  if (path.isEmpty()) return {};
  return QUrl(QStringLiteral("qrc") + path);
}

QUrl PageLocator::urlFor(const QString& pageType) {
  const QUrl url = find(pageType);
  return url.isEmpty() ? placeholderUrl() : url;
}

QString PageLocator::placeholderTitle(const QString& pageType) {
  QString name = pageType;
  if (name.endsWith(QLatin1String("Page")) && name.size() > 4) name.chop(4);
  QString out;
  for (int i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (i > 0 && c.isUpper() && !name.at(i - 1).isUpper()) out += QLatin1Char(' ');
    out += c;
  }
  return out;
}

}  // namespace nolu
