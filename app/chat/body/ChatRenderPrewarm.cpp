#include "chat/body/ChatRenderPrewarm.h"

#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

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
  int taken = 0;
  for (const QString& text : texts) {
    if (taken++ >= kPrewarmTextLimit) break;
    if (text.size() > kPrewarmMaxChars) continue;
    const QString unwrapped = unwrapJsonMessageText(text);
    if (unwrapped.isEmpty()) continue;
    if (rendering.cache.lookup(unwrapped)) continue;
    // The cache outlives the context (both are the composition's); the
    // table is asked again when the result lands, the user may have changed.
    rendering.pipeline.renderInBackground(
        unwrapped, false, context,
        [&cache = rendering.cache, table = rendering.table, unwrapped](ChatMarkdownRenderResultPtr result) {
          if (!result || cache.contains(unwrapped)) return;
          cache.remember(unwrapped, result);
          if (MarkdownRenderCacheTable* store = table ? table() : nullptr)
            storeRenderResultInDatabase(*store, unwrapped, *result);
        });
  }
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
