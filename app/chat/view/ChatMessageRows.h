#pragma once

#include "chat/view/ChatRowContext.h"

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

namespace nolu {

class ChatCtrl;

// The message list's rows for QML: the list view's model is the message
// window; each delegate asks for its row's context here and re-reads it when
// `revision` moves (the view model, the streams, names or agent runs changed).
class ChatMessageRows : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ChatCtrl* chat READ chat WRITE setChat NOTIFY chatChanged)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(bool historyHeaderVisible READ historyHeaderVisible NOTIFY revisionChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY revisionChanged)
  Q_PROPERTY(QString historyHeaderText READ historyHeaderText NOTIFY revisionChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY revisionChanged)

 public:
  explicit ChatMessageRows(QObject* parent = nullptr);

  ChatCtrl* chat() const { return chat_; }
  void setChat(ChatCtrl* chat);
  int revision() const { return revision_; }
  bool historyHeaderVisible() const;
  bool loadingOlder() const;
  QString historyHeaderText() const;
  bool empty() const;

  // The context of the message at `index` of the window (oldest first).
  Q_INVOKABLE QVariantMap rowAt(int index) const;
  ChatRowContext contextAt(int index) const;
  // The long press on a sender's avatar or name: a mention of them in the
  // composer (groups only).
  Q_INVOKABLE void mentionSender(bool own, const QString& senderId, const QString& senderName, int senderType);
  ChatRowInputs inputs() const;

 Q_SIGNALS:
  void chatChanged();
  void revisionChanged();

 private:
  // Drops what was computed and tells the rows once, after the current
  // burst of changes (a page of inserted rows is one re-read, not one per
  // row).
  void bump();
  void announce();
  QPointer<ChatCtrl> chat_;
  QList<QMetaObject::Connection> connections_;
  int revision_ = 0;
  bool announcePending_ = false;
  mutable std::optional<ChatRowInputs> inputs_;
  mutable QHash<QString, QVariantMap> rows_;
};

}  // namespace nolu
