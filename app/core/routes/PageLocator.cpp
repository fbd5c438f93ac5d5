#include "core/routes/PageLocator.h"

#include <QDir>
#include <QResource>
#include <QStringList>

namespace nolu {
namespace {

// The modules' QML folders: :/Nolu/qml and :/Nolu/<Module>/qml.
const QStringList& moduleQmlFolders() {
  static const QStringList folders = [] {
    QStringList out{QStringLiteral(":/Nolu/qml/")};
    const QDir root(QStringLiteral(":/Nolu"));
    for (const QString& module : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      if (module != QLatin1String("qml")) out << QStringLiteral(":/Nolu/") + module + QStringLiteral("/qml/");
    }
    return out;
  }();
  return folders;
}

QString pageFile(const QString& pageType) {
  if (pageType.isEmpty()) return {};
  // A lookup in each module's folder: a walk of the whole resource tree took
  // about a millisecond of the main thread before the first page compiled.
  for (const QString& folder : moduleQmlFolders()) {
    QString path = folder + pageType + QStringLiteral(".qml");
    // QResource reads the compiled-in tree directly, without a file engine.
    if (QResource(path).isValid()) return path;
  }
  return {};
}

}  // namespace

QUrl PageLocator::placeholderUrl() { return QUrl(QStringLiteral("qrc:/Nolu/qml/PlaceholderPage.qml")); }

QUrl PageLocator::find(const QString& pageType) {
  const QString path = pageFile(pageType);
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
