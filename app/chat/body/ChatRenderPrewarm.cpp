#include "chat/body/ChatRenderPrewarm.h"

#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

namespace nolu {

ChatPrewarmPick pickPrewarmTexts(const std::vector<MessageModel>& rows, const QSet<QString>& streamingIds,
                                 const std::function<QString(const MessageModel&)>& displayText) {
  ChatPrewarmPick pick;
  for (auto it = rows.rbegin(); it != rows.rend() && pick.texts.size() < kPrewarmTextLimit; ++it) {
    const MessageModel& m = *it;
    if (m.msg_type == 3) continue;
    if (!m.msg_id.isEmpty() && streamingIds.contains(m.msg_id)) continue;
    if (m.content.size() > kPrewarmMaxChars) continue;
    const QString text = (displayText ? displayText(m) : m.content).trimmed();
    if (text.isEmpty() || isRenderCached(text)) continue;
    pick.texts << text;
    // The text's hash stands for the record: a replaced record with the
    // same text needs no new render.
    pick.keys << m.msg_id + QLatin1Char(':') + QString::number(qHash(text), 16) + QLatin1Char(':') +
                     QString::number(text.size());
  }
  return pick;
}

void prewarmRenderTexts(const QStringList& texts) {
  int taken = 0;
  for (const QString& text : texts) {
    if (taken++ >= kPrewarmTextLimit) break;
    if (text.size() > kPrewarmMaxChars) continue;
    const QString unwrapped = unwrapJsonMessageText(text);
    if (unwrapped.isEmpty()) continue;
    if (MarkdownRenderCache::app().lookup(unwrapped)) continue;
    ChatMarkdownPipeline::shared().renderInBackground(
        unwrapped, false, &ChatRenderPrewarm::shared(), [unwrapped](ChatMarkdownRenderResultPtr result) {
          if (!result || MarkdownRenderCache::app().contains(unwrapped)) return;
          MarkdownRenderCache::app().remember(unwrapped, result);
          if (MarkdownRenderCacheTable* table = appMarkdownRenderCacheTable())
            storeRenderResultInDatabase(*table, unwrapped, *result);
        });
  }
}

ChatRenderPrewarm& ChatRenderPrewarm::shared() {
  static ChatRenderPrewarm instance;
  return instance;
}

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
    if (pending == signature) prewarmRenderTexts(texts);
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
