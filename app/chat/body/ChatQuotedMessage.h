#pragma once

#include "core/Liveness.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

namespace nolu {

class ChatCtrl;

// The quote preview of a message: the quoted text the window already holds,
// else the message read from the local store by its id (only when it belongs
// to the same chat), as a plain preview. Made by QML, it looks once all its
// first inputs are set: with the id before the known text it would read the
// store for nothing.
class ChatQuotedMessage : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(nolu::ChatCtrl* chat READ chat WRITE setChat NOTIFY inputsChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
  Q_PROPERTY(QString knownText READ knownText WRITE setKnownText NOTIFY inputsChanged)
  Q_PROPERTY(QString previewText READ previewText NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)

 public:
  using QObject::QObject;

  ChatCtrl* chat() const { return chat_; }
  void setChat(ChatCtrl* chat);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  QString knownText() const { return knownText_; }
  void setKnownText(const QString& text);
  QString previewText() const { return preview_; }
  bool loading() const { return loading_; }

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 Q_SIGNALS:
  void inputsChanged();
  void stateChanged();

 private:
  void refresh();
  void loadFromStore();
  void setState(const QString& preview, bool loading);

  QPointer<ChatCtrl> chat_;
  QString messageId_;
  QString knownText_;
  QString preview_;
  bool loading_ = false;
  bool complete_ = true;
  QString loadedId_;  // the id whose store answer `preview_` holds
  int generation_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
