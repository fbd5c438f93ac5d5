#pragma once

#include "im/records/MessageModel.h"
#include "im/window/MessageWindowModel.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

// The keyset position of one message.
struct WindowCursor {
  qint64 createdAt = 0;
  QString msgId;
};

// The open chat's messages as one unbroken ordered run: the rows (the list
// model views bind to), the exact sets of their ids and client ids, the
// keyset cursors of both ends and whether more lies beyond either end, with
// the upsert, merge and trim rules. It knows no store, server or clock, so
// it is tested on its own; MessageWindow loads and pages it.
class WindowRun {
 public:
  static constexpr int kWindowCap = 200;

  // pagingChanged: hasOlder or hasNewer changed.
  explicit WindowRun(std::function<void()> pagingChanged = {});

  // Called with each message before it is applied (the window ends the
  // stream tracking of final copies there).
  void setBeforeApply(std::function<void(const MessageModel&)> hook) { beforeApply_ = std::move(hook); }

  MessageWindowModel& model() { return model_; }
  const MessageWindowModel& model() const { return model_; }
  const std::vector<MessageModel>& messages() const { return model_.messages(); }
  int count() const { return model_.count(); }
  const QSet<QString>& msgIds() const { return msgIds_; }
  const QSet<QString>& clientMsgIds() const { return clientMsgIds_; }
  const std::optional<WindowCursor>& oldest() const { return oldest_; }
  const std::optional<WindowCursor>& newest() const { return newest_; }
  bool hasOlder() const { return hasOlder_; }
  bool hasNewer() const { return hasNewer_; }
  // Moves on with every whole-run change (clear, restore, replaceAll): a page
  // read against the run before one no longer borders the run after it.
  quint64 generation() const { return generation_; }

  // ---- whole-run changes ----
  void setPaging(bool hasOlder, bool hasNewer);
  // Cursors gone, older assumed, nothing newer (no signal: the caller tells).
  void resetPaging();
  void clear();
  // A cached run comes back as it was left.
  void restore(std::vector<MessageModel> messages, std::optional<WindowCursor> oldest,
               std::optional<WindowCursor> newest, bool hasOlder);
  // The rows replaced by a loaded snapshot (cursors are recomputed by the caller).
  void replaceAll(std::vector<MessageModel> messages);

  // ---- single messages ----
  void applyMessageToWindow(MessageModel message);
  // A loaded page, ordered oldest first: taken in as one insert when every
  // message is new and the page lies wholly before or after the run;
  // otherwise message by message.
  void applyPageToWindow(std::vector<MessageModel> page);
  MessageModel mergeWithWindowCopies(MessageModel message, const std::vector<int>& indexes) const;
  int windowInsertIndex(const MessageModel& message) const;
  void confirmWindowEcho(const QString& clientMsgId, const QString& serverMsgId, qint64 timeMs);
  void removeMessageFromWindow(const QString& msgId);
  std::optional<MessageModel> windowMessageByClientId(const QString& clientMsgId) const;
  std::optional<MessageModel> windowMessage(const QString& msgId) const;
  bool setWindowDeliveryStatus(const QString& msgId, const QString& status);
  void resortMessageWindow();
  // Stored messages (announced or read back) into the run: those beyond its
  // older edge are left to paging, the rest applied, then the trim rule for
  // the ones new to the run.
  void takeInStoredMessages(std::vector<MessageModel> messages, bool olderPageLoading);

  // ---- invariants ----
  void recomputeWindowCursors();
  void rebuildWindowIdSets();
  void trimWindowOlder();
  void trimWindowNewer();

  // ---- lookups ----
  bool windowHasMessage(const QString& msgId) const;
  // The largest server id among the messages; empty when none.
  QString latestServerMsgId() const;
  // The run shows this message already (by msg_id or client id).
  bool holdsMessage(const MessageModel& m) const;

 private:
  // A stored server message that sorts before the run's first while older
  // messages lie outside it (and no older page is being loaded) belongs to
  // that older part: taking it in would leave a gap that paging never fills
  // and push the newest messages out. Paging older reaches it.
  bool beyondOlderEdge(const MessageModel& m, const std::optional<MessageModel>& first, bool olderPageLoading) const;
  void applyTrimRule(const std::vector<MessageModel>& applied, const std::optional<MessageModel>& firstBefore);
  void removeRowAt(int row);

  std::function<void()> pagingChanged_;
  std::function<void(const MessageModel&)> beforeApply_;
  MessageWindowModel model_;
  QSet<QString> msgIds_;
  QSet<QString> clientMsgIds_;
  std::optional<WindowCursor> oldest_;
  std::optional<WindowCursor> newest_;
  bool hasOlder_ = true;
  bool hasNewer_ = false;
  quint64 generation_ = 0;
};

}  // namespace nolu
