#pragma once

#include "im/records/MessageModel.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace nolu {

// Messages were stored in one session.
struct LocalMessagesInserted {
  QString sid;
  QStringList msgIds;
  qint64 maxTs = 0;                    // epoch ms of the newest inserted message
  std::vector<MessageModel> messages;  // the stored messages

  QString toString() const;
};

// A stored message changed. The acknowledgement fills clientMsgId and
// serverTimeMs so that the window can confirm its echo without a read;
// paths that hold the new message pass it.
struct LocalMessageUpdated {
  QString sid;
  QString msgId;
  std::optional<MessageModel> message;
  std::optional<QString> clientMsgId;
  std::optional<qint64> serverTimeMs;

  QString toString() const;
};

// A message was removed because it was revoked or deleted.
struct LocalMessageRevoked {
  QString sid;
  QString msgId;

  QString toString() const;
};

// A stored message took a new id in place (a failed echo sent again under a
// new client id): the message under fromMsgId is now `message`.
struct LocalMessageMoved {
  QString sid;
  QString fromMsgId;
  MessageModel message;

  QString toString() const;
};

using LocalStoreChange =
    std::variant<LocalMessagesInserted, LocalMessageUpdated, LocalMessageRevoked, LocalMessageMoved>;

QString sessionIdOf(const LocalStoreChange& change);
QString describeChange(const LocalStoreChange& change);

// The inserted events for stored messages, one per session in the order the
// sessions first appear, each with its ids, messages and newest time. A push
// or pull may carry several sessions; each listener only cares for its own.
std::vector<LocalMessagesInserted> insertedEventsBySession(std::vector<MessageModel>&& messages);

// The broadcast of one store's changes (LocalDb::changes()). Events are not
// kept: a listener sees only what is published while it is connected. The
// store publishes on the writer's thread once the write has committed.
class LocalStoreChangeBus : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // ("emit" is a Qt keyword, hence the name.) Dropped once the bus is closed.
  void publish(const LocalStoreChange& change);
  void close() { closed_ = true; }
  bool isClosed() const { return closed_; }

 Q_SIGNALS:
  void changed(const nolu::LocalStoreChange& change);

 private:
  bool closed_ = false;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::LocalStoreChange)
