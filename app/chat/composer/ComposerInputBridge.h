#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>

namespace nolu {

class ChatComposerCtrl;

// Joins the composer's text editor (a TextEdit or TextArea) to its
// controller: the user's changes go to the controller, the controller's
// edits come back to the editor (never while a composition is open: the
// controller queues them), and every key event passes the controller's key
// rules before the editor's own bindings.
class ComposerInputBridge : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* editor READ editor WRITE setEditor NOTIFY editorChanged)
  Q_PROPERTY(nolu::ChatComposerCtrl* composer READ composer WRITE setComposer NOTIFY composerChanged)
  // Of two editors over one composer (the inline input and the expanded
  // one) only the active one takes focus requests and reports focus.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  // The expanded editor: while it is active it is the chat's alternate
  // input, and the composer's focus requests go to it alone.
  Q_PROPERTY(bool alternate READ alternate WRITE setAlternate NOTIFY alternateChanged)
  Q_MOC_INCLUDE("chat/composer/ChatComposerCtrl.h")

 public:
  using QObject::QObject;
  QQuickItem* editor() const { return editor_; }
  void setEditor(QQuickItem* editor);
  ChatComposerCtrl* composer() const { return composer_; }
  void setComposer(ChatComposerCtrl* composer);
  bool active() const { return active_; }
  void setActive(bool active);
  bool alternate() const { return alternate_; }
  void setAlternate(bool alternate);
  ~ComposerInputBridge() override;

  void classBegin() override {}
  // An editor made with its view (a view made by its first open) takes the
  // draft only once complete: text and cursor written before are lost.
  void componentComplete() override { pullFromComposer(); }

 Q_SIGNALS:
  void editorChanged();
  void composerChanged();
  void activeChanged();
  void alternateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void pushToComposer();
  void pullFromComposer();
  void onFocus();
  void followComposer();

 private:
  void attach();
  void detach();
  // Registers or drops this editor as the composer's alternate input.
  void followAlternate();
  bool takesFocusRequests() const;

  QPointer<QQuickItem> editor_;
  QPointer<ChatComposerCtrl> composer_;
  QList<QMetaObject::Connection> links_;
  bool writing_ = false;
  bool active_ = true;
  bool alternate_ = false;
};

}  // namespace nolu
