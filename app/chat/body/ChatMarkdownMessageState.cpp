#include "chat/body/ChatMarkdownMessageState.h"
#include "chat/body/HeldRenders.h"

#include "chat/ChatCtrl.h"
#include "core/memory/RenderWorkers.h"
#include "im/ImService.h"
#include "im/streams/StreamingTextStore.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"
#include "markdown/tree/ChatMediaAttachment.h"
#include "markdown/views/MarkdownLayoutCache.h"
#include "markdown/views/MarkdownViewServices.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <memory>
#include <unordered_map>

namespace nolu {

namespace {
ChatMarkdownRenderResultPtr bodyStatePlain(const QString& text) {
  return std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownRenderResult::plainText(text));
}

// Renders made while a page of rows is created go to the store in one write
// at the next turn of the event loop: a write per row woke the database's
// thread once per row, inside the page's creation. The table is asked then
// (the user may have changed meanwhile): renders no table takes are
// dropped. The rows of the others (a digest and the JSON of each render)
// are made on a worker, off the turn that draws the page, and written on
// this thread once they are back, to the table asked before if it is still
// the one.
struct PendingRenderWrite {
  std::function<MarkdownRenderCacheTable*()> table;
  QString text;
  ChatMarkdownRenderResultPtr result;
};

std::vector<PendingRenderWrite>& pendingRenderWrites() {
  static std::vector<PendingRenderWrite> pending;
  return pending;
}

// Batches handed to a worker whose write has not been made yet (this thread
// only).
std::size_t& renderWritesOnTheirWay() {
  static std::size_t count = 0;
  return count;
}

struct EncodingRenderWrites {
  std::vector<PendingRenderWrite> writes;
  std::vector<MarkdownRenderCacheTable*> tables;  // as asked before the encoding
  std::vector<MarkdownRenderCacheRow> rows;       // made on the worker
};

void writeEncodedRenders(EncodingRenderWrites& batch) {
  --renderWritesOnTheirWay();
  MarkdownRenderCacheTable* current = nullptr;
  std::vector<MarkdownRenderCacheRow> rows;
  auto flush = [&] {
    if (current && !rows.empty()) {
      // Fire and forget: a failed write loses these rows only.
      auto task = current->upsertRows(std::move(rows));
      Q_UNUSED(task);
    }
    rows.clear();
  };
  for (std::size_t i = 0; i < batch.writes.size(); ++i) {
    const PendingRenderWrite& write = batch.writes[i];
    MarkdownRenderCacheTable* table = write.table ? write.table() : nullptr;
    if (table != batch.tables[i]) table = nullptr;
    if (table != current) {
      flush();
      current = table;
    }
    if (table) rows.push_back(std::move(batch.rows[i]));
  }
  flush();
}

void writePendingRenders() {
  std::vector<PendingRenderWrite> pending;
  pending.swap(pendingRenderWrites());
  auto batch = std::make_shared<EncodingRenderWrites>();
  for (PendingRenderWrite& write : pending) {
    MarkdownRenderCacheTable* table = write.table ? write.table() : nullptr;
    if (!table) continue;
    batch->writes.push_back(std::move(write));
    batch->tables.push_back(table);
  }
  if (batch->writes.empty()) return;
  ++renderWritesOnTheirWay();
  renderWorkers().start([batch] {
    batch->rows.reserve(batch->writes.size());
    for (const PendingRenderWrite& write : batch->writes)
      batch->rows.push_back(markdownRenderCacheRow(write.text, *write.result));
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [batch] { writeEncodedRenders(*batch); }, Qt::QueuedConnection);
  });
}

// Full renders that a memory level let go of while something else still
// holds them (a laid-out body in a chat's layout cache, a row on screen):
// a row shown again finds its text's render here instead of parsing it
// again (the pipeline gives an equal result for the same text). Only weak
// references: the index keeps nothing alive but its keys; expired entries
// go once the index has doubled since the last sweep. UI thread only.
class HeldRenders {
 public:
  static HeldRenders& instance() {
    static HeldRenders held;
    return held;
  }
  ChatMarkdownRenderResultPtr find(const MarkdownRenderCache& cache, const QString& text) const {
    const auto it = byText_.find(Key{&cache, text});
    return it == byText_.end() ? nullptr : it->second.lock();
  }
  void note(const MarkdownRenderCache& cache, const QString& text, const ChatMarkdownRenderResultPtr& result) {
    byText_.insert_or_assign(Key{&cache, text}, std::weak_ptr<const ChatMarkdownRenderResult>(result));
    if (byText_.size() < 2 * sweptSize_ + 64) return;
    sweep();
  }
  // The keys hold their texts: after a chat closes, its messages' texts
  // would otherwise stay until the index next doubles.
  void sweep() {
    std::erase_if(byText_, [](const auto& entry) { return entry.second.expired(); });
    if (byText_.empty()) byText_ = {};
    sweptSize_ = byText_.size();
  }
  std::size_t size() const { return byText_.size(); }

 private:
  struct Key {
    const MarkdownRenderCache* cache;
    QString text;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return qHash(key.text) ^ std::hash<const void*>()(key.cache);
    }
  };
  std::unordered_map<Key, std::weak_ptr<const ChatMarkdownRenderResult>, KeyHash> byText_;
  std::size_t sweptSize_ = 0;
};

void storeRenderSoon(std::function<MarkdownRenderCacheTable*()> table, const QString& text,
                     ChatMarkdownRenderResultPtr result) {
  if (!table || !result) return;
  std::vector<PendingRenderWrite>& pending = pendingRenderWrites();
  if (pending.empty()) QMetaObject::invokeMethod(qApp, &writePendingRenders, Qt::QueuedConnection);
  pending.push_back({std::move(table), text, std::move(result)});
}
}  // namespace

void dropExpiredHeldRenders() { HeldRenders::instance().sweep(); }

bool renderWritesUnderWay() { return !pendingRenderWrites().empty() || renderWritesOnTheirWay() > 0; }

std::size_t heldRenderEntries() { return HeldRenders::instance().size(); }

QString truncateForPlainDisplay(const QString& text) {
  constexpr qsizetype limit = ChatMarkdownMessageState::kPlainDisplayUnits;
  if (text.size() <= limit) return text;
  const qsizetype keep = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
  return text.left(keep) + QStringLiteral("\n…");
}

ChatMarkdownMessageState::ChatMarkdownMessageState(QObject* parent) : QObject(parent), result_(bodyStatePlain({})) {}

ChatMarkdownMessageState::~ChatMarkdownMessageState() { dropStream(); }

void ChatMarkdownMessageState::setChat(ChatCtrl* chat) {
  if (chat_ == chat) return;
  chat_ = chat;
  Q_EMIT inputsChanged();
}

StreamingTextStore* ChatMarkdownMessageState::store() const {
  if (store_) return store_;
  return chat_ ? &chat_->messaging().texts : nullptr;
}

const MarkdownRendering* ChatMarkdownMessageState::rendering() const {
  if (rendering_) return rendering_;
  return chat_ ? &chat_->services().rendering.get() : nullptr;
}

void ChatMarkdownMessageState::setInputs(Inputs inputs) {
  if (pooled_ && started_ && !beforePool_) beforePool_ = in_;
  const Inputs old = in_;
  in_ = std::move(inputs);
  Q_EMIT inputsChanged();
  if (!complete_ || (pooled_ && started_)) return;
  if (!started_)
    start();
  else
    applyChange(old);
}

void ChatMarkdownMessageState::setMessageId(const QString& v) {
  if (v == in_.messageId) return;
  Inputs next = in_;
  next.messageId = v;
  setInputs(std::move(next));
}

void ChatMarkdownMessageState::setText(const QString& v) {
  if (v == in_.text) return;
  Inputs next = in_;
  next.text = v;
  setInputs(std::move(next));
}

void ChatMarkdownMessageState::setStreaming(bool v) {
  if (v == in_.streaming) return;
  Inputs next = in_;
  next.streaming = v;
  setInputs(std::move(next));
}

void ChatMarkdownMessageState::setAttachmentLines(const QStringList& v) {
  if (v == in_.attachmentLines) return;
  Inputs next = in_;
  next.attachmentLines = v;
  setInputs(std::move(next));
}

void ChatMarkdownMessageState::setPooled(bool pooled) {
  if (pooled == pooled_) return;
  pooled_ = pooled;
  Q_EMIT inputsChanged();
  if (pooled || !beforePool_) return;
  const Inputs old = std::move(*beforePool_);
  beforePool_.reset();
  if (complete_ && started_) applyChange(old);
}

void ChatMarkdownMessageState::componentComplete() {
  complete_ = true;
  start();
}

void ChatMarkdownMessageState::start() {
  started_ = true;
  streamSettled_ = !in_.streaming;
  wasStreamed_ = in_.streaming;
  const QString text = withoutAttachmentLines(textOrLastRendered(in_.text, true));
  updateRenderedText(text, streamSettled_);
  subscribeStreamText();
  Q_EMIT stateChanged();
}

void ChatMarkdownMessageState::applyChange(const Inputs& old) {
  const bool idChanged = old.messageId != in_.messageId;
  const bool kindChanged = idChanged || old.streaming != in_.streaming;
  if (idChanged) {
    selectionEnabled_ = false;
    lastPointerDownAt_.reset();
    wasStreamed_ = in_.streaming;
    lastStreamedText_.clear();
  } else if (old.streaming || in_.streaming) {
    wasStreamed_ = true;
  }
  if (kindChanged) {
    dropStream();
    streamSettled_ = !in_.streaming;
    const QString text = withoutAttachmentLines(textOrLastRendered(in_.text, !idChanged));
    updateRenderedText(text, streamSettled_);
    subscribeStreamText();
    Q_EMIT stateChanged();
    return;
  }
  // While the message streams the stream drives the text.
  if (in_.streaming) return;
  if (old.text != in_.text) {
    streamSettled_ = true;
    updateRenderedText(withoutAttachmentLines(textOrLastRendered(in_.text, true)), true);
    Q_EMIT stateChanged();
  } else if (old.attachmentLines != in_.attachmentLines) {
    updateRenderedText(withoutAttachmentLines(textOrLastRendered(in_.text, true)), true);
    Q_EMIT stateChanged();
  }
}

bool ChatMarkdownMessageState::wideContent() const {
  // A diagram's card is laid out to the width it is given, and its short
  // source lines say nothing of what the drawing needs.
  return useMarkdown() && result_->semantics &&
         (result_->semantics->contains(ChatMarkdownFeature::codeBlock) ||
          result_->semantics->contains(ChatMarkdownFeature::mermaid));
}

void ChatMarkdownMessageState::updateRenderedText(const QString& input, bool useCache) {
  QString text = input;
  const bool withinLimit = isWithinMarkdownLengthLimit(text);
  if (withinLimit) text = unwrapJsonMessageText(text);
  fullText_ = text;
  overLimit_ = !withinLimit || text.size() > kMarkdownMaxLength;
  if (overLimit_) text = truncateForPlainDisplay(text);
  result_ = buildRenderResult(text, useCache && !overLimit_);
}

ChatMarkdownRenderResultPtr ChatMarkdownMessageState::buildRenderResult(const QString& input, bool useCache) {
  const QString text = unwrapJsonMessageText(input);
  ++renderGeneration_;
  if (!useCache) {
    if (!in_.streaming || streamSettled_)
      return std::make_shared<const ChatMarkdownRenderResult>(lightMarkdownResult(text));
    return bodyStatePlain(text);
  }
  // Without render services there is nothing to render in full with.
  const MarkdownRendering* services = rendering();
  if (!services) return std::make_shared<const ChatMarkdownRenderResult>(lightMarkdownResult(text));
  if (auto hit = services->cache.lookup(text)) {
    HeldRenders::instance().note(services->cache, text, hit);
    return hit;
  }
  if (wasStreamed_ && streamSettled_)
    return std::make_shared<const ChatMarkdownRenderResult>(services->pipeline.render(text, true));
  // The cache outlives this state (both come from the composition); the
  // table is asked when the result lands, the user may have changed.
  auto remember = [&cache = services->cache, table = services->table, text](const ChatMarkdownRenderResultPtr& result) {
    cache.remember(text, result);
    storeRenderSoon(table, text, result);
    HeldRenders::instance().note(cache, text, result);
  };
  if (text.size() <= kMarkdownBackgroundThreshold) {
    // Kept and stored as a render made now would be.
    if (auto held = HeldRenders::instance().find(services->cache, text)) {
      remember(held);
      return held;
    }
    ++fullRenders_;
    auto result = std::make_shared<const ChatMarkdownRenderResult>(services->pipeline.render(text));
    remember(result);
    return result;
  }
  ++fullRenders_;
  // A long text renders on a worker; the light form shows meanwhile, so a
  // long message never stalls scrolling.
  const int generation = renderGeneration_;
  services->pipeline.renderInBackground(text, false, this,
                                        [this, generation, remember](ChatMarkdownRenderResultPtr result) {
                                          if (!result) return;
                                          remember(result);
                                          if (generation != renderGeneration_) return;
                                          result_ = std::move(result);
                                          Q_EMIT stateChanged();
                                        });
  return std::make_shared<const ChatMarkdownRenderResult>(lightMarkdownResult(text));
}

void ChatMarkdownMessageState::subscribeStreamText() {
  StreamingTextStore* s = store();
  if (!in_.streaming || !s || in_.messageId.isEmpty()) return;
  streamSettled_ = false;
  live_ = s->liveTextStream(in_.messageId);
  if (!in_.text.isEmpty() && live_->text().isEmpty() && !s->hasPendingState(in_.messageId)) live_->push(in_.text);
  liveConnections_ << connect(live_, &LiveTextStream::published, this, &ChatMarkdownMessageState::onStreamText);
  liveConnections_ << connect(live_, &LiveTextStream::closedChanged, this, [this] {
    if (live_ && live_->isClosed()) onStreamDone();
  });
  liveConnections_ << connect(live_, &QObject::destroyed, this, [this] {
    if (!streamSettled_) onStreamDone();
  });
  if (!live_->text().isEmpty()) onStreamText(live_->text());
  if (plainText().isEmpty()) {
    const QString last = unwrapJsonMessageText(lastStreamText());
    if (!last.isEmpty()) result_ = bodyStatePlain(last);
  }
  if (live_ && live_->isClosed()) onStreamDone();
}

void ChatMarkdownMessageState::dropStream() {
  for (const auto& c : liveConnections_) disconnect(c);
  liveConnections_.clear();
  live_ = nullptr;
}

void ChatMarkdownMessageState::onStreamText(const QString& text) {
  if (streamSettled_) return;
  QString unwrapped = unwrapJsonMessageText(text);
  const QString shown = unwrapped.isEmpty() ? currentText() : unwrapped;
  auto candidate = bodyStatePlain(withoutAttachmentLines(shown));
  if (candidate->normalizedText == plainText()) return;
  if (!unwrapped.isEmpty()) lastStreamedText_ = unwrapped;
  result_ = std::move(candidate);
  Q_EMIT stateChanged();
  Q_EMIT streamTextChanged(in_.messageId);
}

void ChatMarkdownMessageState::onStreamDone() {
  if (streamSettled_) return;
  dropStream();
  streamSettled_ = true;
  const QString text = lastStreamedText_.trimmed().isEmpty() ? currentText() : lastStreamedText_;
  updateRenderedText(withoutAttachmentLines(text), true);
  Q_EMIT stateChanged();
}

QString ChatMarkdownMessageState::lastStreamText() const {
  StreamingTextStore* s = store();
  if (in_.messageId.isEmpty() || !s) return QString();
  return s->lastStreamText(in_.messageId);
}

QString ChatMarkdownMessageState::currentText() const {
  if (!lastStreamedText_.trimmed().isEmpty()) return lastStreamedText_;
  if (result_ && !result_->originalText.trimmed().isEmpty()) return result_->originalText;
  if (result_ && !result_->normalizedText.trimmed().isEmpty()) return result_->normalizedText;
  const QString last = unwrapJsonMessageText(lastStreamText());
  return last.trimmed().isEmpty() ? QString() : last;
}

QString ChatMarkdownMessageState::textOrLastRendered(const QString& text, bool flag) const {
  if (flag && text.trimmed().isEmpty()) {
    const QString current = currentText();
    if (!current.isEmpty()) return current;
  }
  return text;
}

QString ChatMarkdownMessageState::withoutAttachmentLines(const QString& text) const {
  return stripListedLines(text, in_.attachmentLines);
}

void ChatMarkdownMessageState::setMeasureFontSize(int pixelSize) {
  if (pixelSize == measureFontSize_) return;
  measureFontSize_ = pixelSize;
  emit inputsChanged();
  // The remembered width is another size's.
  if (started_) emit stateChanged();
}

qreal ChatMarkdownMessageState::measuredWidth() const {
  MarkdownViewServices* views = chat_ ? chat_->markdownViews() : nullptr;
  if (!views || measureFontSize_ <= 0) return -1;
  return views->layouts().measuredWidth(plainText(), measureFontSize_);
}

void ChatMarkdownMessageState::rememberMeasuredWidth(const QString& text, int pixelSize, qreal width) {
  if (MarkdownViewServices* views = chat_ ? chat_->markdownViews() : nullptr)
    views->layouts().rememberMeasuredWidth(text, pixelSize, width);
}

void ChatMarkdownMessageState::endSelectionMode() {
  if (!selectionEnabled_) return;
  selectionEnabled_ = false;
  Q_EMIT stateChanged();
}

void ChatMarkdownMessageState::pointerPressed(qint64 atMs) {
  const auto previous = lastPointerDownAt_;
  lastPointerDownAt_ = atMs;
  if (previous && atMs - *previous < 400 && !selectionEnabled_) {
    selectionEnabled_ = true;
    Q_EMIT stateChanged();
  }
}

}  // namespace nolu
