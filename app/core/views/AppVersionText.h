#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace nolu {

// "1.2.3 (456)": the version, then the build number in parentheses; build
// numbers past 999 keep their last three digits; "--" without a version.
QString formatAppVersion(const QString& buildNumber, const QString& version);

// The version label's text, worked out once per process and shared by every
// label ("--" until then).
class AppVersionText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString text READ text NOTIFY textChanged)

 public:
  explicit AppVersionText(QObject* parent = nullptr);
  QString text() const;

 signals:
  void textChanged();
};

}  // namespace nolu
