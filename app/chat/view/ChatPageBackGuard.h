#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

namespace nolu {

class ChatCtrl;

// Every way back out of the chat page (the header's back button, Escape,
// Alt+Left, the mouse's back button) asks here: while messages are being
// selected the first back only ends multi-select; otherwise the page is left
// and the draft is saved at once.
class ChatPageBackGuard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ChatCtrl* controller READ controller WRITE setController NOTIFY controllerChanged)
  Q_PROPERTY(bool allowsPop READ allowsPop NOTIFY allowsPopChanged)

 public:
  using QObject::QObject;
  ChatCtrl* controller() const { return controller_; }
  void setController(ChatCtrl* controller);
  bool allowsPop() const;

  // Returns true when the page was left.
  Q_INVOKABLE bool back();

 Q_SIGNALS:
  void controllerChanged();
  void allowsPopChanged();

 private:
  QPointer<ChatCtrl> controller_;
  QMetaObject::Connection selection_;
};

}  // namespace nolu
