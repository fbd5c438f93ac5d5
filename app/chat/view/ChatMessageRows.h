#pragma once

#include "chat/view/ChatRowContext.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

namespace nolu {

class ChatCtrl;

// The message list's rows for QML: the message window's rows (same inserts
// and removals, so a prepended page keeps the view's place), each showing
// its row context with one role per field. A change of the window, the view
// model, the streams, names or agent runs recomputes the contexts the view
// holds and tells only the rows, and of them only the roles, that changed,
// so an unchanged row's delegate neither re-reads nor re-evaluates its
// bindings.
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
  // The role of each ChatRowField; its name is the field's.
  static constexpr int kFirstFieldRole = Qt::UserRole + 100;
  static int roleOf(ChatRowField field) { return kFirstFieldRole + int(field); }

  explicit ChatMessageRows(QObject* parent = nullptr);

  ChatCtrl* chat() const { return chat_; }
  void setChat(ChatCtrl* chat);
  int revision() const { return revision_; }
  bool historyHeaderVisible() const;
  bool loadingOlder() const;
  QString historyHeaderText() const;
  bool empty() const;

  // The context of the message at `index` of the window (oldest first); a
  // chat is set.
  ChatRowContext contextAt(int index) const;
  // The message id of the row at `index` ("" when none): what the keyboard's
  // current row acts on.
  Q_INVOKABLE QString msgIdAt(int index) const;
  // The view set the delegate of row `index` (showing `msgId`) aside for
  // reuse: its row is no longer refreshed; a delegate that shows a row again
  // reads it in full.
  Q_INVOKABLE void rowPooled(int index, const QString& msgId);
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
  // Around the reset that shows a replaced window (a chat's first page, a
  // reload): before the views hear of it, and after every view took it in.
  void windowAboutToBeReplaced();
  void windowReplaced();

 private:
  // Drops what was computed and tells the rows once, after the current
  // burst of changes (a page of inserted rows is one re-read, not one per
  // row).
  void bump();
  void announce();
  // Recomputes the contexts handed to the view; changed rows are told.
  void refreshShownRows();
  // Rows of the window rewritten in place.
  void noteRewritten(int first, int last);
  void follow(QAbstractItemModel* source);
  QString keyAt(int index) const;
  void forgetRows();
  QPointer<ChatCtrl> chat_;
  QPointer<QAbstractItemModel> source_;
  QList<QMetaObject::Connection> connections_;
  QList<QMetaObject::Connection> sourceConnections_;
  int revision_ = 0;
  bool announcePending_ = false;
  std::unique_ptr<ChatRowPeople> people_;
  mutable std::optional<ChatRowInputs> inputs_;
  using RowPtr = std::shared_ptr<const ChatRowContext>;
  // The row computed since the last change, by row key.
  const RowPtr& rowFor(int index) const;
  mutable QHash<QString, RowPtr> rows_;
  // The last row read and its index: a delegate reads a row's roles one
  // after another. Forgotten with rows_.
  mutable int lastIndex_ = -1;
  mutable QString lastKey_;
  mutable RowPtr last_;
  // The context each live delegate was last given, by row key: a refresh
  // compares contexts and tells the roles that differ.
  mutable QHash<QString, RowPtr> shown_;
  // Rewritten rows whose key the view was never given: told in full.
  QSet<QString> retell_;
};

}  // namespace nolu
