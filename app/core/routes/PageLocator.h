#pragma once

#include <QString>
#include <QUrl>

namespace nolu {

// Where a route's page comes from: the QML file named after the page type in
// a module's QML folder (qrc:/Nolu/qml/ or qrc:/Nolu/<Module>/qml/, not a
// subfolder of it; file names are unique across subsystems), or the
// placeholder page while that page has not been written.
class PageLocator {
 public:
  static QUrl placeholderUrl();
  // The page's file, or none when the module has no file of that name.
  static QUrl find(const QString& pageType);
  static QUrl urlFor(const QString& pageType);
  // "AccountSettingsPage" -> "Account Settings": the placeholder's title.
  static QString placeholderTitle(const QString& pageType);
};

}  // namespace nolu
