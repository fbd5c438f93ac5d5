#pragma once

#include "core/Clock.h"
#include "im/records/MessageModel.h"
#include "markdown/cache/MarkdownRenderCache.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// The newest texts of an open chat worth rendering before their rows ask
// (newest first) and the keys that say when that set changed.
struct ChatPrewarmPick {
  QStringList texts;
  QStringList keys;
};

inline constexpr int kPrewarmTextLimit = 10;
inline constexpr qsizetype kPrewarmMaxChars = 100000;
inline constexpr qint64 kPrewarmDebounceMs = 96;

// Walks the rows from the newest: system notices, streaming replies, texts
// over the length cap, empty texts and texts already in `cache` are
// skipped; at most ten are taken.
ChatPrewarmPick pickPrewarmTexts(const MarkdownRenderCache& cache, const std::vector<MessageModel>& rows,
                                 const QSet<QString>& streamingIds,
                                 const std::function<QString(const MessageModel&)>& displayText);

// Renders texts in full on a worker into the memory and database render
// caches (a text already in memory is only made the newest entry), however
// short: the call itself renders nothing. The results are dropped once
// `context` is gone.
void prewarmRenderTexts(const MarkdownRendering& rendering, QObject* context, const QStringList& texts);

// One pending prewarm for all chats (the composition makes one and hands it
// to each chat): a newer set from any chat replaces it, and it runs after
// 96 ms without a change.
class ChatRenderPrewarm : public QObject {
  Q_OBJECT

 public:
  explicit ChatRenderPrewarm(MarkdownRendering rendering, QObject* parent = nullptr);

  const MarkdownRendering& rendering() const { return rendering_; }

  void schedule(Clock& clock, const QString& sessionId, const ChatPrewarmPick& pick);
  void clear();
  void clearIfOwner(const QString& sessionId);
  QString pendingSignature() const { return signature_; }
  QString owner() const { return owner_; }

 private:
  MarkdownRendering rendering_;
  std::unique_ptr<Timer> timer_;
  QString signature_;
  QString owner_;
};

}  // namespace nolu
