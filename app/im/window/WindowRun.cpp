/*
 * Holds a run of messages in compareTo order and answers whether a message is present from two id
 * sets instead of scanning the rows. An arriving message is looked up in the sets, merged with the
 * rows it matches by msg_id or client id, and put where it sorts. Inserting a message or page
 * updates rows and sets but leaves the cap and the end cursors to the caller; takeInStoredMessages
 * runs the whole sequence itself. Code that removes rows or changes their ids must update the sets
 * too, or later lookups go wrong.
 */
#include "im/window/WindowRun.h"

#include "core/json/MessageValueReaders.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace nolu {
namespace {

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// Tests the form alone: a non-blank id without the temp_ prefix passes, digits or not.
bool isServerMessageId(const MessageModel& m) {
  const QString id = m.msg_id.trimmed();
  return !id.isEmpty() && !id.startsWith(QLatin1String("temp_"));
}

// Matches by prefix, so a longer status that begins with either word counts as well.
bool isPendingOrFailedStatus(const QString& status) {
  const QString s = status.trimmed();
  return s.startsWith(QLatin1String("sending")) || s.startsWith(QLatin1String("failed"));
}

}  // namespace

WindowRun::WindowRun(std::function<void()> pagingChanged) : pagingChanged_(std::move(pagingChanged)) {}

void WindowRun::setPaging(bool hasOlder, bool hasNewer) {
  if (hasOlder_ == hasOlder && hasNewer_ == hasNewer) return;
  hasOlder_ = hasOlder;
  hasNewer_ = hasNewer;
  // The flags are written first, so a callback that reads hasOlder or hasNewer sees the new
  // values; a call that changes neither flag returned above without a signal.
  if (pagingChanged_) pagingChanged_();
}

void WindowRun::resetPaging() {
  oldest_.reset();
  newest_.reset();
  hasOlder_ = true;
  hasNewer_ = false;
}

// Empties rows and id sets but leaves cursors and paging flags as they are; resetPaging is the
// separate step for those.
void WindowRun::clear() {
  ++generation_;
  model_.resetTo({});
  msgIds_.clear();
  clientMsgIds_.clear();
}

void WindowRun::restore(std::vector<MessageModel> messages, std::optional<WindowCursor> oldest,
                        std::optional<WindowCursor> newest, bool hasOlder) {
  ++generation_;
  // The cursors are taken as given rather than recomputed from the rows, and the flags are set
  // directly, so pagingChanged_ is not called here.
  oldest_ = std::move(oldest);
  newest_ = std::move(newest);
  hasOlder_ = hasOlder;
  hasNewer_ = false;
  model_.resetTo(std::move(messages));
  rebuildWindowIdSets();
}

void WindowRun::replaceAll(std::vector<MessageModel> messages) {
  ++generation_;
  const std::vector<MessageModel>& shown = model_.messages();
  // Rows are paired by position, so the same messages in another order count as different and lead
  // to a reset. An empty window also takes the reset path.
  const bool sameRows =
      !shown.empty() && shown.size() == messages.size() &&
      std::equal(shown.begin(), shown.end(), messages.begin(), [](const MessageModel& a, const MessageModel& b) {
        // An acknowledged echo and its stored row name one message.
        return (!a.msg_id.isEmpty() && a.msg_id == b.msg_id) || a.identityKey() == b.identityKey();
      });
  if (sameRows) {
    // The same rows again (a first load tried once more): changed rows are
    // rewritten in place, so the list keeps its items and a card's input
    // keeps the focus.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // `shown` refers to the model's live rows, so each comparison reads the row as it stands
      // now, and rows with equal maps cause no model change.
      if (shown[i].toMap() != messages[i].toMap()) model_.replaceAt(int(i), std::move(messages[i]));
    }
  } else {
    model_.resetTo(std::move(messages));
  }
  // Needed after in-place rewrites too: a row matched by msg_id may have brought a different
  // client id.
  rebuildWindowIdSets();
}

void WindowRun::takeInStoredMessages(std::vector<MessageModel> messages, bool olderPageLoading) {
  std::optional<MessageModel> first;
  // Copied before anything is applied, because an insert can change which row is first. The whole
  // batch is judged against this one edge, and the trim rule needs the same row afterwards.
  if (model_.count() > 0) first = model_.at(0);
  std::vector<MessageModel> applied;
  bool merged = false;
  for (MessageModel& m : messages) {
    if (beyondOlderEdge(m, first, olderPageLoading)) continue;
    // Has to be asked before applying: afterwards the sets hold the message's ids whether or not
    // it was new.
    const bool known = holdsMessage(m);
    applyMessageToWindow(m);
    // A copy of a message the window already shows took its place; only
    // messages new to the window decide which end grew.
    if (known) {
      merged = true;
    } else {
      applied.push_back(std::move(m));
    }
  }
  // Copies merged into existing rows cannot make the run longer, so no trim is due, but a merge
  // may have changed the time or id of an end row. When nothing was applied at all, applyTrimRule
  // returns at once.
  if (applied.empty() && merged) {
    recomputeWindowCursors();
  } else {
    applyTrimRule(applied, first);
  }
}

bool WindowRun::beyondOlderEdge(const MessageModel& m, const std::optional<MessageModel>& first,
                                bool olderPageLoading) const {
  // Only messages the server has numbered: a new echo is never history,
  // whatever the local clock says.
  if (!first || !hasOlder_ || olderPageLoading || !isServerMsgId(m.msg_id)) return false;
  // A message the run already shows is let through even if it sorts before the first row, since it
  // updates that row and opens no gap.
  return !holdsMessage(m) && m.compareTo(*first) < 0;
}

bool WindowRun::holdsMessage(const MessageModel& m) const {
  return (!m.msg_id.isEmpty() && msgIds_.contains(m.msg_id)) ||
         (m.client_msg_id && !m.client_msg_id->isEmpty() && clientMsgIds_.contains(*m.client_msg_id));
}

void WindowRun::applyTrimRule(const std::vector<MessageModel>& applied,
                              const std::optional<MessageModel>& firstBefore) {
  if (applied.empty()) return;
  // The batch counts as growth at the newer end when each new message sorts after the old first
  // row, or when the window was empty. One message at or before that row is enough to make it
  // growth at the older end, and then the newest rows are cut instead, so the page just loaded
  // stays.
  const bool atEnd = !firstBefore || std::none_of(applied.begin(), applied.end(), [&](const MessageModel& m) {
    return m.compareTo(*firstBefore) <= 0;
  });
  if (atEnd) {
    trimWindowOlder();
  } else {
    trimWindowNewer();
  }
  // Comes after the trim, which may have removed the rows the cursors named.
  recomputeWindowCursors();
}

// ---------------------------------------------------------------- upsert

int WindowRun::windowInsertIndex(const MessageModel& message) const {
  const auto& list = model_.messages();
  // upper_bound puts a tie behind its equals: with rows ranked 1, 2, 2, 3, a new 2 gets index 3.
  auto it = std::upper_bound(list.begin(), list.end(), message,
                             [](const MessageModel& m, const MessageModel& e) { return m.compareTo(e) < 0; });
  return int(it - list.begin());
}

MessageModel WindowRun::mergeWithWindowCopies(MessageModel m, const std::vector<int>& indexes) const {
  // The incoming message wins wherever it has a value; a window copy fills gaps. Copies are taken
  // in the order of `indexes`, so a field filled from the first is no longer blank for the second.
  for (int i : indexes) {
    const MessageModel& old = model_.at(i);
    if (m.session_id.trimmed().isEmpty() && !old.session_id.trimmed().isEmpty()) m.session_id = old.session_id;
    if (m.content.isEmpty() && !old.content.isEmpty()) m.content = old.content;
    if (isBlank(m.agent_delivery_status) && !isBlank(old.agent_delivery_status)) {
      m.agent_delivery_status = old.agent_delivery_status;
    }
    // An old sending or failed status is not carried into a message with a server id. If the echo
    // says "sending" and the server's copy has a blank status, the result stays blank rather than
    // looking unsent.
    if (isBlank(m.status) && !isBlank(old.status) && !(isPendingOrFailedStatus(*old.status) && isServerMessageId(m))) {
      m.status = old.status;
    }
    if (isBlank(m.client_msg_id) && !isBlank(old.client_msg_id)) m.client_msg_id = old.client_msg_id;
    if ((!m.extra.is_object() || m.extra.empty()) && old.extra.is_object() && !old.extra.empty()) m.extra = old.extra;
    if (isBlank(m.quoted_message_id) && !isBlank(old.quoted_message_id)) m.quoted_message_id = old.quoted_message_id;
    if ((!m.visible_to || m.visible_to->isEmpty()) && old.visible_to && !old.visible_to->isEmpty()) {
      m.visible_to = old.visible_to;
    }
  }
  return m;
}

void WindowRun::removeRowAt(int row) {
  // `m` refers to the row inside the model, so its ids are taken out of the sets before removeAt
  // ends that row.
  const MessageModel& m = model_.at(row);
  if (!m.msg_id.isEmpty()) msgIds_.remove(m.msg_id);
  if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.remove(*m.client_msg_id);
  model_.removeAt(row);
}

void WindowRun::applyMessageToWindow(MessageModel message) {
  // Runs before any lookup, so the hook sees the message as it arrived, not yet merged with window
  // copies.
  if (beforeApply_) beforeApply_(message);
  const QString msgId = message.msg_id;
  const QString cid = message.client_msg_id.value_or(QString());
  const bool byId = !msgId.isEmpty() && msgIds_.contains(msgId);
  const bool byCid = !cid.isEmpty() && clientMsgIds_.contains(cid);
  auto addIds = [this](const MessageModel& m) {
    if (!m.msg_id.isEmpty()) msgIds_.insert(m.msg_id);
    if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.insert(*m.client_msg_id);
  };
  auto insertSorted = [this](MessageModel m) {
    const auto& list = model_.messages();
    int at = 0;
    // The common case of a newest message is appended without a search. `at` stays 0 for a message
    // at or before the first row, and the rest use the binary search.
    if (list.empty() || m.compareTo(list.back()) >= 0) {
      at = int(list.size());
    } else if (m.compareTo(list.front()) > 0) {
      at = windowInsertIndex(m);
    }
    model_.insertAt(at, std::move(m));
  };
  if (!byId && !byCid) {
    addIds(message);
    insertSorted(std::move(message));
    return;
  }
  std::vector<int> indexes;
  const auto& list = model_.messages();
  // The sets say that a row exists but not where, so its index is found by a scan, which stops at
  // the first match.
  if (byId) {
    for (int i = 0; i < int(list.size()); ++i) {
      if (list[std::size_t(i)].msg_id == msgId) {
        indexes.push_back(i);
        break;
      }
    }
  }
  // The client id can lead to a second row, for instance an echo next to the server's own copy.
  // Both indexes are then kept and the two rows become one; the same row found twice is listed
  // once.
  if (byCid) {
    for (int i = 0; i < int(list.size()); ++i) {
      if (list[std::size_t(i)].client_msg_id.value_or(QString()) == cid) {
        if (std::find(indexes.begin(), indexes.end(), i) == indexes.end()) indexes.push_back(i);
        break;
      }
    }
  }
  // Must happen while the old rows are still in the model, since the merge reads them by index.
  MessageModel merged = mergeWithWindowCopies(std::move(message), indexes);
  if (indexes.size() == 1) {
    const int i = indexes.front();
    const int last = int(list.size()) - 1;
    // The merged message may have a new time, so it is checked against its neighbours. If it still
    // fits between them the row is replaced where it stands; otherwise it is removed and inserted
    // again.
    const bool inOrder = (i == 0 || list[std::size_t(i - 1)].compareTo(merged) <= 0) &&
                         (i == last || merged.compareTo(list[std::size_t(i + 1)]) <= 0);
    if (inOrder) {
      const MessageModel& old = list[std::size_t(i)];
      // The old ids go first and the merged ones are added after. In the other order, an id that
      // both share would be dropped from the set, and an old temporary id left behind would still
      // count as held.
      if (!old.msg_id.isEmpty()) msgIds_.remove(old.msg_id);
      if (old.client_msg_id && !old.client_msg_id->isEmpty()) clientMsgIds_.remove(*old.client_msg_id);
      addIds(merged);
      model_.replaceAt(i, std::move(merged));
      return;
    }
  }
  // Highest index first, so that a removal does not shift the one still to come: for rows 2 and 5,
  // removing 2 first would move 5 to 4.
  std::sort(indexes.begin(), indexes.end(), std::greater<int>());
  for (int i : indexes) removeRowAt(i);
  addIds(merged);
  insertSorted(std::move(merged));
}

void WindowRun::applyPageToWindow(std::vector<MessageModel> page) {
  if (page.empty()) return;
  if (beforeApply_) {
    for (const MessageModel& m : page) beforeApply_(m);
  }
  const auto& list = model_.messages();
  bool whole = true;
  QSet<QString> ids, cids;
  for (std::size_t i = 0; whole && i < page.size(); ++i) {
    const MessageModel& m = page[i];
    const QString cid = m.client_msg_id.value_or(QString());
    // Fails on a message the run holds, on an id repeated within the page, or on a message out of
    // order. The loop then stops with `ids` and `cids` incomplete, which is harmless because they
    // are used just when the whole page passes.
    whole = !holdsMessage(m) && (m.msg_id.isEmpty() || !ids.contains(m.msg_id)) &&
            (cid.isEmpty() || !cids.contains(cid)) && (i == 0 || page[i - 1].compareTo(m) <= 0);
    if (!m.msg_id.isEmpty()) ids.insert(m.msg_id);
    if (!cid.isEmpty()) cids.insert(cid);
  }
  int at = -1;
  if (whole) {
    // A page that falls between existing rows matches neither end, leaves `at` at -1 and is
    // applied message by message.
    if (list.empty() || page.front().compareTo(list.back()) >= 0) {
      at = int(list.size());
    } else if (page.back().compareTo(list.front()) <= 0) {
      at = 0;
    }
  }
  if (at < 0) {
    // The hook already saw every message.
    auto hook = std::exchange(beforeApply_, {});
    for (MessageModel& m : page) applyMessageToWindow(std::move(m));
    beforeApply_ = std::move(hook);
    return;
  }
  msgIds_.unite(ids);
  clientMsgIds_.unite(cids);
  model_.insertRange(at, std::move(page));
}

std::optional<MessageModel> WindowRun::windowMessageByClientId(const QString& clientMsgId) const {
  if (clientMsgId.isEmpty()) return std::nullopt;
  for (const MessageModel& m : model_.messages()) {
    if (m.client_msg_id.value_or(QString()) == clientMsgId) return m;
  }
  return std::nullopt;
}

std::optional<MessageModel> WindowRun::windowMessage(const QString& msgId) const {
  if (msgId.trimmed().isEmpty()) return std::nullopt;
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id == msgId) return m;
  }
  return std::nullopt;
}

bool WindowRun::setWindowDeliveryStatus(const QString& msgId, const QString& status) {
  const auto& list = model_.messages();
  for (int i = 0; i < int(list.size()); ++i) {
    if (list[std::size_t(i)].msg_id != msgId) continue;
    MessageModel copy = list[std::size_t(i)];
    // No id changes here, so the id sets stay valid without a rebuild.
    copy.agent_delivery_status = status;
    model_.replaceAt(i, std::move(copy));
    return true;
  }
  return false;
}

// Rows out of place are moved one by one, and a window already in order (a
// status changed in place) is left alone: a reset would make the open
// chat's list drop every row, lay the chat out again from its top and take
// the focus out of a card's input (delivery reports come after every
// message to an agent).
void WindowRun::resortMessageWindow() {
  const auto& list = model_.messages();
  std::vector<int> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // Sorts row numbers rather than rows, and stably, so tied messages keep their present order and
  // cause no moves.
  std::stable_sort(order.begin(), order.end(),
                   [&list](int a, int b) { return list[std::size_t(a)].compareTo(list[std::size_t(b)]) < 0; });
  // `now[k]` is the original row standing at k as the moves go.
  std::vector<int> now(order.size());
  for (std::size_t i = 0; i < now.size(); ++i) now[i] = int(i);
  bool moved = false;
  for (std::size_t target = 0; target < order.size(); ++target) {
    if (now[target] == order[target]) continue;
    // Positions before `target` are already settled, so the search starts there and `from` is
    // greater than `target`.
    const auto from = std::size_t(std::find(now.begin() + long(target), now.end(), order[target]) - now.begin());
    model_.moveRow(int(from), int(target));
    // Repeats the model's move on `now`. With order 2, 0, 1 and now 0, 1, 2, the first step takes
    // row 2 from position 2 to 0, which gives 2, 0, 1, and no further move is needed.
    std::rotate(now.begin() + long(target), now.begin() + long(from), now.begin() + long(from) + 1);
    moved = true;
  }
  if (moved) rebuildWindowIdSets();
}

void WindowRun::confirmWindowEcho(const QString& clientMsgId, const QString& serverMsgId, qint64 timeMs) {
  std::optional<MessageModel> echo = windowMessageByClientId(clientMsgId);
  if (!echo) return;
  // A time below 1 means none was given, so the echo keeps its own.
  const qint64 t = timeMs >= 1 ? timeMs : echo->created_at;
  MessageModel::Changes changes;
  changes.msg_id = serverMsgId;
  changes.status = QStringLiteral("success");
  changes.created_at = t;
  // The copy keeps the echo's client id, which is how the upsert finds the echo's row. If a row
  // with the server id is there too, both are merged into one.
  applyMessageToWindow(echo->copyWith(changes));
}

void WindowRun::removeMessageFromWindow(const QString& msgId) {
  const auto& list = model_.messages();
  for (int i = 0; i < int(list.size()); ++i) {
    if (list[std::size_t(i)].msg_id == msgId) {
      model_.removeAt(i);
      rebuildWindowIdSets();
      recomputeWindowCursors();
      break;
    }
  }
}

// ---------------------------------------------------------------- invariants

void WindowRun::recomputeWindowCursors() {
  oldest_.reset();
  newest_.reset();
  // Rows without a msg_id or with msg_type 4 do not serve as cursors. The first row that qualifies
  // becomes the oldest and the last one the newest, which relies on the rows being in order.
  for (const MessageModel& m : model_.messages()) {
    if (m.msg_id.isEmpty() || m.msg_type == 4) continue;
    if (!oldest_) oldest_ = WindowCursor{m.created_at, m.msg_id};
    newest_ = WindowCursor{m.created_at, m.msg_id};
  }
  // With no cursor there is no position to page from, so both directions are switched off.
  if (!oldest_) setPaging(false, false);
}

void WindowRun::rebuildWindowIdSets() {
  msgIds_.clear();
  clientMsgIds_.clear();
  for (const MessageModel& m : model_.messages()) {
    if (!m.msg_id.isEmpty()) msgIds_.insert(m.msg_id);
    if (m.client_msg_id && !m.client_msg_id->isEmpty()) clientMsgIds_.insert(*m.client_msg_id);
  }
}

void WindowRun::trimWindowOlder() {
  const int excess = model_.count() - kWindowCap;
  if (excess <= 0) return;
  // At 203 rows the excess is 3, and rows 0 to 2 go. They now lie outside the window, so hasOlder
  // becomes true.
  model_.removeSpan(0, excess);
  rebuildWindowIdSets();
  setPaging(true, hasNewer_);
}

void WindowRun::trimWindowNewer() {
  const int excess = model_.count() - kWindowCap;
  if (excess <= 0) return;
  // Cuts from index kWindowCap to the end: at 203 rows, rows 200 to 202 go and hasNewer becomes
  // true.
  model_.removeSpan(kWindowCap, excess);
  rebuildWindowIdSets();
  setPaging(hasOlder_, true);
}

// ---------------------------------------------------------------- lookups

bool WindowRun::windowHasMessage(const QString& msgId) const {
  if (msgId.isEmpty()) return false;
  return std::any_of(model_.messages().begin(), model_.messages().end(),
                     [&](const MessageModel& m) { return m.msg_id == msgId; });
}

namespace {

// The digits of an id written only in ASCII digits, leading zeros dropped
// (empty for zero); none for any other form (blanks, a sign, letters).
std::optional<QStringView> plainDigits(const QString& id) {
  // The result is a view into `id`, valid as long as that string is; "007" gives "7" and "000"
  // gives an empty view.
  if (id.isEmpty()) return std::nullopt;
  for (const QChar c : id) {
    if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
  }
  QStringView digits(id);
  while (!digits.isEmpty() && digits.front() == u'0') digits = digits.sliced(1);
  return digits;
}

}  // namespace

// Ids in plain digits (nearly all) are compared in place, as numbers; any
// other form goes through the general reader. The first of equal ids wins.
QString WindowRun::latestServerMsgId() const {
  // Points into the model's rows, so an id is copied once, on return.
  const QString* latest = nullptr;
  std::optional<QStringView> latestDigits;  // set while `latest` is plain digits
  for (const MessageModel& m : model_.messages()) {
    const std::optional<QStringView> digits = plainDigits(m.msg_id);
    if (digits) {
      if (digits->isEmpty()) continue;  // zero is no server id
    } else if (!isServerMsgId(m.msg_id)) {
      continue;  // unacknowledged echoes carry temp ids
    }
    bool later = latest == nullptr;
    if (!later && digits && latestDigits) {
      // Without leading zeros the longer number is the larger, so "1000" beats "999" by length; at
      // equal length, character order is number order. This also works for ids too long for an
      // integer type.
      later = digits->size() != latestDigits->size() ? digits->size() > latestDigits->size()
                                                     : digits->compare(*latestDigits) > 0;
    } else if (!later) {
      later = compareMsgIds(m.msg_id, *latest) > 0;
    }
    if (later) {
      latest = &m.msg_id;
      // Becomes empty when the new latest id is not plain digits, which sends the next comparison
      // to compareMsgIds.
      latestDigits = digits;
    }
  }
  return latest ? *latest : QString();
}

}  // namespace nolu
