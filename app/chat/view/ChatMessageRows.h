#pragma once

#include "chat/view/ChatRowContext.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <optional>

namespace nolu {

class ChatCtrl;

// The message list's rows for QML: the message window's model (same rows,
// same inserts and removals, so a prepended page keeps the view's place)
// with each row's context as one more role. A change of the window, the view
// model, the streams, names or agent runs recomputes the contexts the view
// holds and tells only the rows whose context changed, so an unchanged row's
// delegate neither re-reads nor re-evaluates its bindings.
class ChatMessageRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ChatCtrl* chat READ chat WRITE setChat NOTIFY chatChanged)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  Q_PROPERTY(bool historyHeaderVisible READ historyHeaderVisible NOTIFY revisionChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY revisionChanged)
  Q_PROPERTY(QString historyHeaderText READ historyHeaderText NOTIFY revisionChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY revisionChanged)

 public:
  enum Role {
    // The row's context (ChatRowContext::toVariantMap): what its delegate shows.
    RowContextRole = Qt::UserRole + 100,
  };
  Q_ENUM(Role)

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

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void chatChanged();
  void revisionChanged();

 private:
  // Drops what was computed and tells the rows once, after the current
  // burst of changes (a page of inserted rows is one re-read, not one per
  // row).
  void bump();
  void announce();
  // Recomputes the contexts handed to the view; changed rows are told.
  void refreshShownRows(int first = 0, int last = -1);
  void follow(QAbstractItemModel* source);
  void onSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  QString keyAt(int index) const;
  QPointer<ChatCtrl> chat_;
  QPointer<QAbstractItemModel> source_;
  QList<QMetaObject::Connection> connections_;
  QList<QMetaObject::Connection> sourceConnections_;
  int revision_ = 0;
  bool announcePending_ = false;
  mutable std::optional<ChatRowInputs> inputs_;
  // A row's context, and its map once a delegate or rowAt asked for it.
  struct Row {
    ChatRowContext context;
    std::optional<QVariantMap> map;
  };
  // The row computed since the last change, by row key.
  Row& rowFor(int index) const;
  mutable QHash<QString, Row> rows_;
  // The last row that could not be kept (read before the view model caught
  // up), valid until the next rowFor.
  mutable Row uncached_;
  // The context each row's delegate was last given, by row key: a refresh
  // compares contexts and makes maps only for the rows that changed.
  mutable QHash<QString, ChatRowContext> shown_;
};

}  // namespace nolu
