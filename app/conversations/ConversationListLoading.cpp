/*
 * Fills the conversation list from the server in one of two ways. The preferred way pages a
 * conversation listing by cursor into serverRows_; while conversationsLoaded_ is false, the list
 * grows instead from session pages asked by offset and written to the local store.
 * refreshFromServer tries the first way and falls back to the second, and loadMoreIfNeeded
 * continues whichever is in use. Both conversation loaders share conversationsLoading_ and
 * nextConversationsRequestAt_, so one request runs at a time and a cooldown holds for both. After
 * a co_await, members are touched only once the alive guard has been checked.
 */
#include "conversations/ConversationListController.h"

#include "conversations/ConversationListRowHelpers.h"
#include "conversations/MessagePreview.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/text/MentionTokens.h"
#include "im/Messaging.h"
#include "im/agents/AgentOutputStates.h"
#include "im/inbound/SessionEvents.h"
#include "im/readstate/ReadStates.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "sessions/rest/SessionService.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <vector>

namespace nolu {

// ---- server pages ----

QCoro::Task<bool> ConversationListController::loadConversations() {
  SessionService* service = sessionService();
  if (!service) co_return false;
  // A call made during a fetch does not wait for it but answers with the state so far, which is
  // false during the very first load.
  if (conversationsLoading_) co_return conversationsLoaded_;
  if (deps_.clock.nowMs() < nextConversationsRequestAt_) co_return false;
  auto alive = alive_.guard();
  conversationsLoading_ = true;
  emit pagingChanged();
  ConversationPageResult page = co_await fetchConversationPage(*service, QString());
  if (!alive) co_return false;
  conversationsLoading_ = false;
  if (!page.ok) {
    if (page.rateLimited) nextConversationsRequestAt_ = deps_.clock.nowMs() + kRateLimitBlockMs;
    const bool wasLoaded = conversationsLoaded_;
    conversationsLoaded_ = false;
    emit pagingChanged();
    // Back to the session list.
    if (wasLoaded) rebuildRows();
    co_return false;
  }
  // A fresh first page after later pages keeps the place reached: going back
  // to the second page would make the next scroll to the end fetch every
  // page already shown again before a new row comes.
  const bool pagedFurther = conversationsLoaded_ && pagedBeyondFirst_;
  conversationsLoaded_ = true;
  // A first page with nothing after it is the whole listing, so the place reached is dropped even
  // after later pages. After a failed load conversationsLoaded_ was false, so paging also restarts
  // from this page's cursor.
  if (!pagedFurther || !page.hasMore) {
    conversationsHasMore_ = page.hasMore;
    conversationsCursor_ = page.nextCursor;
    pagedBeyondFirst_ = false;
  }
  nextConversationsRequestAt_ = deps_.clock.nowMs() + kConversationsCooldownMs;
  QHash<QString, qsizetype> shownAt;
  shownAt.reserve(serverRows_.size());
  // Indices into serverRows_ stay valid because nothing suspends or changes that list before the
  // merged rows replace it.
  for (qsizetype i = 0; i < serverRows_.size(); ++i) shownAt.insert(serverRows_[i].key, i);
  QList<ConversationRow> fresh;
  QSet<QString> keys;
  for (const Conversation& c : page.conversations) {
    ConversationRow row = rowFromConversation(c);
    if (keys.contains(row.key)) continue;
    keys.insert(row.key);
    if (const auto at = shownAt.constFind(row.key); at != shownAt.constEnd()) keepShownTexts(row, serverRows_[*at]);
    fresh.append(std::move(row));
  }
  // Rows the page does not name are kept, since they may simply lie further down the listing. With
  // A, B, C shown and a page of C, D, the merge gives C, D, A, B before sorting.
  for (const ConversationRow& row : serverRows_) {
    if (!keys.contains(row.key)) fresh.append(row);
  }
  convCtlSortRows(fresh);
  serverRows_ = std::move(fresh);
  emit pagingChanged();
  if (searchQuery_.trimmed().isEmpty()) buildRowsWithVisitorGroup(true);
  co_return true;
}

QCoro::Task<bool> ConversationListController::loadNextConversations() {
  SessionService* service = sessionService();
  if (!conversationsLoaded_ || !conversationsHasMore_ || conversationsLoading_ || !service) co_return false;
  if (deps_.clock.nowMs() < nextConversationsRequestAt_) co_return false;
  auto alive = alive_.guard();
  conversationsLoading_ = true;
  emit pagingChanged();
  ConversationPageResult page = co_await fetchConversationPage(*service, conversationsCursor_);
  if (!alive) co_return false;
  conversationsLoading_ = false;
  // Unlike a failed first page, this leaves conversationsLoaded_ and the cursor alone, so the next
  // attempt asks for the same page.
  if (!page.ok) {
    if (page.rateLimited) nextConversationsRequestAt_ = deps_.clock.nowMs() + kRateLimitBlockMs;
    emit pagingChanged();
    co_return false;
  }
  conversationsHasMore_ = page.hasMore;
  conversationsCursor_ = page.nextCursor;
  pagedBeyondFirst_ = true;
  nextConversationsRequestAt_ = deps_.clock.nowMs() + kConversationsCooldownMs;
  QSet<QString> keys;
  for (const ConversationRow& row : serverRows_) keys.insert(row.key);
  for (const Conversation& c : page.conversations) {
    ConversationRow row = rowFromConversation(c);
    // Here the row already held wins over the fetched one, the reverse of loadConversations; the
    // check also drops a key repeated within the page.
    if (keys.contains(row.key)) continue;
    keys.insert(row.key);
    serverRows_.append(std::move(row));
  }
  convCtlSortRows(serverRows_);
  emit pagingChanged();
  if (searchQuery_.trimmed().isEmpty()) buildRowsWithVisitorGroup(false);
  co_return true;
}

QCoro::Task<> ConversationListController::loadMoreIfNeeded() {
  if (destroying_ || !isConversationsTabActive() || !searchQuery_.trimmed().isEmpty()) co_return;
  auto alive = alive_.guard();
  if (!conversationsLoaded_) {
    const bool more = co_await refreshSessionsThrottled();
    if (alive && more) rebuildRows();
    co_return;
  }
  // The end of the list was reached: the next rows come, however soon after
  // the last page. A page whose conversations were all shown already (with
  // unread messages) adds nothing the view could scroll to, so paging goes
  // on until a row is added or the server has no more.
  while (conversationsLoaded_ && conversationsHasMore_) {
    const qint64 wait = nextConversationsRequestAt_ - deps_.clock.nowMs();
    if (wait > 0) {
      co_await sleepFor(deps_.clock, wait);
      if (!alive) co_return;
      if (!isConversationsTabActive() || !searchQuery_.trimmed().isEmpty()) co_return;
    }
    if (conversationsLoading_) {
      // The first page is being fetched again; the next one follows it.
      co_await sleepFor(deps_.clock, kLoadingPollMs);
      if (!alive) co_return;
      // Starts over rather than going on, because the first page may have failed and cleared
      // conversationsLoaded_, or set a new cooldown to wait out.
      continue;
    }
    // Compared after the fetch: if 30 rows are shown and the page brings only known keys, the
    // count stays 30 and the loop asks for another page. A refused or failed fetch ends it.
    const qsizetype shown = rows_.size();
    const bool loaded = co_await loadNextConversations();
    if (!alive || !loaded || rows_.size() > shown) co_return;
  }
}

QCoro::Task<bool> ConversationListController::refreshSessionsThrottled() {
  SessionService* service = sessionService();
  SessionSync* sync = &deps_.messaging.sessionSync;
  SessionList& list = sessionList();
  if (!service || sessionPageLoading_) co_return false;
  // Until the list pages itself, the session sync's listing tells where it
  // stopped.
  const bool hasMore = sessionPageHasMore_.value_or(sync->listedHasMore() && sync->listedOffset() > 0);
  // The session sync may have listed further than this pager: with 40 here and 60 there, the next
  // page starts at 60, and 20 items then move the offset to 80.
  const qint64 offset = std::max(sessionPageOffset_, sync->listedOffset());
  if (!hasMore) co_return false;
  if (deps_.clock.nowMs() < nextSessionPageAt_) co_return false;
  auto alive = alive_.guard();
  sessionPageLoading_ = true;
  SessionListResult page = co_await service->fetchSessionPage(offset);
  if (!alive) co_return false;
  if (!page.ok) {
    // The offset and sessionPageHasMore_ stay as they were, so the same page is asked for again
    // once this delay has passed.
    nextSessionPageAt_ = deps_.clock.nowMs() + (page.rateLimited ? kRateLimitBlockMs : kSessionPageRetryMs);
    sessionPageLoading_ = false;
    co_return false;
  }
  // The page reaches the list by way of the store: written first, then reloaded from there.
  // sessionPageLoading_ stays set throughout, so no second page starts in between.
  co_await sync->upsertSessionsIntoStore(page.items);
  if (!alive) co_return false;
  const qint64 pageEnd = offset + qint64(page.items.size());
  sessionPageOffset_ = std::max(sessionPageOffset_, pageEnd);
  sessionPageHasMore_ = page.hasMore;
  co_await list.reloadSessionsFromStore(false);
  if (!alive) co_return false;
  nextSessionPageAt_ = page.hasMore ? deps_.clock.nowMs() + kSessionPageCooldownMs : 0;
  sessionPageLoading_ = false;
  co_return !page.items.isEmpty();
}

QCoro::Task<> ConversationListController::topUpSessions() {
  // Fetches at most one page per call, and only for a short list built from sessions; a search
  // that narrows the rows must not trigger it.
  if (conversationsLoaded_ || !searchQuery_.trimmed().isEmpty() || rows_.size() >= kTopUpRowCount) co_return;
  auto alive = alive_.guard();
  const bool more = co_await refreshSessionsThrottled();
  if (alive && more) rebuildRows();
}

QCoro::Task<> ConversationListController::refresh() {
  rebuildRows();
  co_await refreshFromServer();
}

QCoro::Task<> ConversationListController::refreshFromServer() {
  if (!isConversationsTabActive() || refreshRunning_) co_return;
  reconcileBadgeTotals();
  if (deps_.messaging.window.isBusyForRefresh()) {
    if (!deferredRefreshTimer_) {
      deferredRefreshTimer_ = deps_.clock.singleShot(kRefreshRetryMs, [this] {
        // Comes before the new attempt, which arms a timer only while none is held and may find
        // the window still busy.
        cancelTimer(deferredRefreshTimer_);
        if (isConversationsTabActive()) refreshFromServer();
      });
    }
    co_return;
  }
  cancelTimer(deferredRefreshTimer_);
  auto alive = alive_.guard();
  // Set only after the early returns above, so a refresh that was merely put off does not block
  // the later one.
  refreshRunning_ = true;
  const bool loaded = co_await loadConversations();
  if (!alive) co_return;
  // False also covers a cooldown or a missing service, so the session sync can run while the
  // listing is still loaded; topUpSessions then returns at once.
  if (!loaded) {
    SessionSync& sync = deps_.messaging.sessionSync;
    if (!localSessions().isEmpty()) {
      co_await sync.refreshSessionsIfStale();
    } else {
      co_await sync.ensureSessionsSynced(true, false);
    }
    if (!alive) co_return;
    reconcileBadgeTotals();
    co_await topUpSessions();
    if (!alive) co_return;
  }
  refreshRunning_ = false;
}

// Requests made while the timer is pending fold into its single fetch.
void ConversationListController::scheduleConversationsFetch() {
  if (!isConversationsTabActive() || conversationsLoading_ || conversationsFetchTimer_) return;
  conversationsFetchTimer_ = deps_.clock.singleShot(kConversationsFetchDelayMs, [this] {
    cancelTimer(conversationsFetchTimer_);
    if (!isConversationsTabActive() || !conversationsLoaded_) return;
    // The controller is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, whereas a lambda's captures would die with the lambda object at the first suspension.
    [](ConversationListController* self) -> QCoro::Task<> {
      auto alive = self->alive_.guard();
      const bool loaded = co_await self->loadConversations();
      // A failed request clears conversationsLoaded_, so false with the flag still set means the
      // fetch was not made, as during a cooldown, and is worth another try.
      if (alive && !loaded && self->conversationsLoaded_) self->scheduleConversationsFetch();
    }(this);
  });
}

}  // namespace nolu
