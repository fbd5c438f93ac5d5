#include "chat/body/ChatRenderPrewarm.h"

#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace nolu {

ChatPrewarmPick pickPrewarmTexts(const MarkdownRenderCache& cache, const std::vector<MessageModel>& rows,
                                 const QSet<QString>& streamingIds,
                                 const std::function<QString(const MessageModel&)>& displayText) {
  ChatPrewarmPick pick;
  for (auto it = rows.rbegin(); it != rows.rend() && pick.texts.size() < kPrewarmTextLimit; ++it) {
    const MessageModel& m = *it;
    if (m.msg_type == 3) continue;
    if (!m.msg_id.isEmpty() && streamingIds.contains(m.msg_id)) continue;
    if (m.content.size() > kPrewarmMaxChars) continue;
    const QString text = (displayText ? displayText(m) : m.content).trimmed();
    if (text.isEmpty() || isRenderCached(cache, text)) continue;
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
  // All on one worker, newest first, each result handed over as it is done:
  // short texts too, ten of them in one turn were a stall of their own. The
  // rows these texts are for lie above the first screen, and a row that asks
  // before its render lands renders for itself as without the prewarm. The
  // cache outlives the context (both are the composition's); the table is
  // asked again when a result lands, the user may have changed. The guard is
  // only read on the application's thread.
  const ChatMarkdownPipeline* pipeline = &rendering.pipeline;
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start([pipeline, guard, wanted, &cache = rendering.cache, table = rendering.table] {
    for (const QString& text : wanted) {
      auto result = std::make_shared<const ChatMarkdownRenderResult>(pipeline->render(text, false));
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, result, text, &cache, table] {
            if (!guard || cache.contains(text)) return;
            cache.remember(text, result);
            if (MarkdownRenderCacheTable* store = table ? table() : nullptr)
              storeRenderResultInDatabase(*store, text, *result);
          },
          Qt::QueuedConnection);
    }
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
