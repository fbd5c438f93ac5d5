#include "chat/body/ChatRenderPrewarm.h"

#include "core/memory/RenderWorkers.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace nolu {

namespace {

// The prewarm's renders on their way from its worker to the application's
// thread.
struct PrewarmHandover {
  struct Render {
    QString text;
    ChatMarkdownRenderResultPtr result;
  };
  QMutex mutex;
  std::vector<Render> done;
  std::vector<MarkdownRenderCacheRow> rows;
  bool wakePending = false;
  // The texts this prewarm put into memory (the application's thread only):
  // a text a row rendered for itself meanwhile is stored by that row.
  QSet<QString> remembered;
};

}  // namespace

ChatPrewarmPick pickPrewarmTexts(const MarkdownRenderCache& cache, const std::vector<MessageModel>& rows,
                                 const QSet<QString>& streamingIds,
                                 const std::function<QString(const MessageModel&)>& displayText) {
  ChatPrewarmPick pick;
  for (auto it = rows.rbegin(); it != rows.rend() && pick.texts.size() < kPrewarmTextLimit; ++it) {
    const MessageModel& m = *it;
    if (m.msg_type == 3) continue;
    if (!m.msg_id.isEmpty() && streamingIds.contains(m.msg_id)) continue;
    if (m.content.size() > kPrewarmMaxChars) continue;
    // The text as the row's body asks the cache for it: a trimmed copy of a
    // reply that ends in a line break was rendered here and parsed again by
    // its row.
    const QString text = displayText ? displayText(m) : m.content;
    if (text.trimmed().isEmpty() || isRenderCached(cache, text)) continue;
    pick.texts << text;
    // The text's hash stands for the record: a replaced record with the
    // same text needs no new render.
    pick.keys << m.msg_id + QLatin1Char(':') + QString::number(qHash(text), 16) + QLatin1Char(':') +
                     QString::number(text.size());
  }
  return pick;
}

void prewarmRenderTexts(const MarkdownRendering& rendering, QObject* context, const QStringList& texts) {
  QStringList wanted;
  int taken = 0;
  for (const QString& text : texts) {
    if (taken++ >= kPrewarmTextLimit) break;
    if (text.size() > kPrewarmMaxChars) continue;
    const QString unwrapped = unwrapJsonMessageText(text);
    if (unwrapped.isEmpty()) continue;
    if (rendering.cache.lookup(unwrapped) || wanted.contains(unwrapped)) continue;
    wanted << unwrapped;
  }
  if (wanted.isEmpty()) return;
  // All on one worker, newest first: short texts too, ten of them in one turn
  // were a stall of their own. The rows these texts are for lie above the
  // first screen, and a row that asks before its render lands renders for
  // itself as without the prewarm. Each render is handed over as soon as it
  // is done, but a wake of the application's thread is posted only while
  // none is pending, and it takes every render done by then; the stored rows
  // (their encoding too) are made on the worker after the last render and
  // written in one transaction. The cache outlives the context (both are the
  // composition's); the table is asked for when the rows are written, the
  // user may have changed. The guard is only read on the application's
  // thread.
  const ChatMarkdownPipeline* pipeline = &rendering.pipeline;
  const bool storing = bool(rendering.table);
  auto handover = std::make_shared<PrewarmHandover>();
  auto takeOver = [guard = QPointer<QObject>(context), handover, &cache = rendering.cache, table = rendering.table] {
    std::vector<PrewarmHandover::Render> done;
    std::vector<MarkdownRenderCacheRow> rows;
    {
      const QMutexLocker lock(&handover->mutex);
      done.swap(handover->done);
      rows.swap(handover->rows);
      handover->wakePending = false;
    }
    if (!guard) return;
    for (PrewarmHandover::Render& render : done) {
      if (cache.contains(render.text)) continue;
      cache.remember(render.text, render.result);
      handover->remembered.insert(render.text);
    }
    std::erase_if(
        rows, [&](const MarkdownRenderCacheRow& row) { return !handover->remembered.contains(row.normalizedText); });
    if (rows.empty()) return;
    if (MarkdownRenderCacheTable* store = table ? table() : nullptr) {
      // Fire and forget: a failed write loses these rows only.
      auto task = store->upsertRows(std::move(rows));
      Q_UNUSED(task);
    }
  };
  renderWorkers().start([pipeline, storing, wanted, handover, takeOver] {
    const auto handOver = [&](auto&& fill) {
      bool wake = false;
      {
        const QMutexLocker lock(&handover->mutex);
        fill();
        wake = !std::exchange(handover->wakePending, true);
      }
      if (wake) QMetaObject::invokeMethod(QCoreApplication::instance(), takeOver, Qt::QueuedConnection);
    };
    std::vector<ChatMarkdownRenderResultPtr> results;
    results.reserve(wanted.size());
    for (const QString& text : wanted) {
      results.push_back(std::make_shared<const ChatMarkdownRenderResult>(pipeline->render(text, false)));
      handOver([&] { handover->done.push_back({text, results.back()}); });
    }
    if (!storing) return;
    std::vector<MarkdownRenderCacheRow> rows;
    rows.reserve(wanted.size());
    for (qsizetype i = 0; i < wanted.size(); ++i)
      rows.push_back(markdownRenderCacheRow(wanted[i], *results[size_t(i)]));
    handOver([&] { handover->rows = std::move(rows); });
  });
}

ChatRenderPrewarm::ChatRenderPrewarm(MarkdownRendering rendering, QObject* parent)
    : QObject(parent), rendering_(std::move(rendering)) {}

void ChatRenderPrewarm::schedule(Clock& clock, const QString& sessionId, const ChatPrewarmPick& pick) {
  if (pick.texts.isEmpty()) {
    clear();
    return;
  }
  const QString signature = sessionId + QChar(u'\0') + pick.keys.join(QChar(u'\x01'));
  if (signature == signature_) return;
  cancelTimer(timer_);
  signature_ = signature;
  owner_ = sessionId;
  timer_ = clock.singleShot(kPrewarmDebounceMs, [this, signature, texts = pick.texts] {
    const QString pending = signature_;
    clear();
    if (pending == signature) prewarmRenderTexts(rendering_, this, texts);
  });
}

void ChatRenderPrewarm::clear() {
  cancelTimer(timer_);
  signature_.clear();
  owner_.clear();
}

void ChatRenderPrewarm::clearIfOwner(const QString& sessionId) {
  if (!owner_.isEmpty() && owner_ == sessionId) clear();
}

}  // namespace nolu
