#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace nolu::test {

// Collects the warnings the QML engine reports (binding loops, type errors,
// unknown properties) for the life of the object, so a scene test can fail on
// any of them. Other messages go on to the handler that was installed before.
class QmlWarningCapture {
 public:
  QmlWarningCapture() {
    current() = this;
    previous_ = qInstallMessageHandler(&QmlWarningCapture::handle);
  }
  ~QmlWarningCapture() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  QmlWarningCapture(const QmlWarningCapture&) = delete;
  QmlWarningCapture& operator=(const QmlWarningCapture&) = delete;

  QStringList warnings;

 private:
  static QmlWarningCapture*& current() {
    static QmlWarningCapture* instance = nullptr;
    return instance;
  }
  static bool fromQml(const QMessageLogContext& context, const QString& message) {
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    return category == QLatin1String("qml") || category == QLatin1String("js") ||
           category.startsWith(QLatin1String("qt.qml")) || message.startsWith(QLatin1String("qrc:/")) ||
           message.startsWith(QLatin1String("file:/")) || message.contains(QLatin1String("Binding loop"));
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QmlWarningCapture* self = current();
    if (self && type >= QtWarningMsg && type != QtInfoMsg && fromQml(context, message)) self->warnings << message;
    if (self && self->previous_) self->previous_(type, context, message);
  }

  QtMessageHandler previous_ = nullptr;
};

}  // namespace nolu::test
