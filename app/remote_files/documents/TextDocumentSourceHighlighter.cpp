/*
 * Divides the document into runs of kRunLines blocks and colours a run once its highlighted lines
 * are there. reveal() picks the runs and ask() looks each one's code up, or notes its key in
 * waiting_ until the service's signal brings deliver(); both ways end in recolour(). runs_ and
 * waiting_ hold for one text and one language, so reset() empties both when either changes. The
 * Rules object, which Qt calls for blocks laid out again, reads the same runs_ through lineOf(),
 * so both ways of colouring agree.
 */
#include "remote_files/documents/TextDocumentSourceHighlighter.h"

#include <QMetaObject>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace nolu {

namespace {

// The colours of one line's runs over a block of `length` characters.
QList<QTextLayout::FormatRange> rangesOf(const HighlightedLine* line, qsizetype length) {
  // Spans are cut to the block: with length 5, runs of 3 and 4 characters give spans of 3 and 2. A
  // null line gives no ranges, which leaves the block plain.
  QList<QTextLayout::FormatRange> ranges;
  if (!line) return ranges;
  int at = 0;
  for (const HighlightedRun& run : *line) {
    const int span = int(std::min<qsizetype>(run.text.size(), length - at));
    if (span <= 0) break;
    // A run without a colour adds no range but still moves `at`, or the later colours would shift
    // left.
    if (run.color) {
      QTextLayout::FormatRange range;
      range.start = at;
      range.length = span;
      range.format.setForeground(*run.color);
      ranges.append(range);
    }
    at += span;
  }
  return ranges;
}

}  // namespace

// Gives a block that is laid out again (its format changed) its colours.
class TextDocumentSourceHighlighter::Rules : public QSyntaxHighlighter {
 public:
  Rules(QTextDocument* document, TextDocumentSourceHighlighter& owner) : QSyntaxHighlighter(document), owner_(&owner) {}
  // The document owns this object and can outlive the highlighter, so the pointer back must be
  // cleared before the highlighter goes.
  void forget() { owner_ = nullptr; }

 protected:
  void highlightBlock(const QString& text) override {
    if (!owner_) return;
    for (const QTextLayout::FormatRange& range : rangesOf(owner_->lineOf(currentBlock().blockNumber()), text.size()))
      setFormat(range.start, range.length, range.format);
  }

 private:
  TextDocumentSourceHighlighter* owner_;
};

TextDocumentSourceHighlighter::TextDocumentSourceHighlighter(QObject* parent) : QObject(parent) {
  // The service is shared, so this signal also brings keys other instances asked for; deliver()
  // sorts them out.
  connect(&CodeHighlightService::shared(), &CodeHighlightService::highlighted, this,
          &TextDocumentSourceHighlighter::deliver);
}

TextDocumentSourceHighlighter::~TextDocumentSourceHighlighter() {
  if (rules_) static_cast<Rules*>(rules_.data())->forget();
}

QTextDocument* TextDocumentSourceHighlighter::textDocument() const {
  return document_ ? document_->textDocument() : nullptr;
}

void TextDocumentSourceHighlighter::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  if (rules_) {
    static_cast<Rules*>(rules_.data())->forget();
    rules_->setDocument(nullptr);
    rules_->deleteLater();
    // The old object lives on until the event loop deletes it. Without clearing the pointer,
    // reset() would still rehighlight through it when the new document is null.
    rules_.clear();
  }
  document_ = document;
  if (QTextDocument* doc = textDocument()) rules_ = new Rules(doc, *this);
  reset();
  emit documentChanged();
}

void TextDocumentSourceHighlighter::setLanguage(const QString& language) {
  if (language_ == language) return;
  language_ = language;
  reset();
  emit languageChanged();
}

void TextDocumentSourceHighlighter::textReplaced() {
  // Later, not inside the view's change of text: colouring edits the
  // document, which would tell the view of a change again.
  if (resetQueued_) return;
  resetQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before reset(), so a text replaced from here on queues a new pass. Until then,
        // repeated calls share this one.
        resetQueued_ = false;
        reset();
      },
      Qt::QueuedConnection);
}

void TextDocumentSourceHighlighter::reset() {
  waiting_.clear();
  runs_.clear();
  QTextDocument* doc = textDocument();
  // Rounded up so the last, shorter run counts: 401 blocks make 3 runs, 400 make 2. With no
  // language runs_ stays empty, and reveal() then asks for nothing.
  if (doc && !language_.isEmpty()) runs_.resize(size_t((doc->blockCount() + kRunLines - 1) / kRunLines));
  // runs_ holds no lines at this point, so this pass takes the old colours off. The range last
  // revealed is then asked for again, since the view may not scroll and report it.
  if (rules_) rules_->rehighlight();
  reveal(revealedFrom_, revealedTo_);
}

void TextDocumentSourceHighlighter::reveal(int from, int to) {
  revealedFrom_ = from;
  revealedTo_ = to;
  const QTextDocument* doc = textDocument();
  if (!doc || runs_.empty()) return;
  // The count includes the final block's separator, so the last position is one less. Clamping to
  // it keeps positions remembered from a longer text inside the new one.
  const int last = doc->characterCount() - 1;
  const auto runAt = [&](int position) {
    return doc->findBlock(std::clamp(position, 0, last)).blockNumber() / kRunLines;
  };
  // Positions in blocks 450 and 610 fall in runs 2 and 3, so runs 1 to 4 are asked for, within the
  // runs there are.
  const int first = std::max(0, runAt(std::min(from, to)) - 1);
  const int end = std::min(int(runs_.size()) - 1, runAt(std::max(from, to)) + 1);
  for (int run = first; run <= end; ++run) ask(run);
}

void TextDocumentSourceHighlighter::ask(int run) {
  Run& entry = runs_[size_t(run)];
  if (entry.asked) return;
  entry.asked = true;
  const QTextDocument* doc = textDocument();
  QString code;
  // Blocks are joined by a line feed with none at the end, so line n of the answer belongs to
  // block run * kRunLines + n.
  QTextBlock block = doc->findBlockByNumber(run * kRunLines);
  for (int n = 0; n < kRunLines && block.isValid(); ++n, block = block.next()) {
    if (n > 0) code += u'\n';
    code += block.text();
  }
  if (auto lines = CodeHighlightService::shared().lookupOrRequest(language_, code)) {
    entry.lines = std::move(lines);
    recolour(run);
    return;
  }
  waiting_.insert(CodeHighlightService::keyOf(language_, code), run);
}

void TextDocumentSourceHighlighter::deliver(const QString& key) {
  const auto found = waiting_.constFind(key);
  if (found == waiting_.constEnd()) return;
  // Copied out first, because erasing the entry makes the iterator invalid.
  const int run = found.value();
  waiting_.erase(found);
  runs_[size_t(run)].lines = CodeHighlightService::shared().lookup(key);
  recolour(run);
}

void TextDocumentSourceHighlighter::recolour(int run) {
  QTextDocument* doc = textDocument();
  if (!doc) return;
  // The run's blocks take their colours first and are laid out again in one
  // pass: a block at a time (as the syntax highlighter does) lays out the
  // whole text after it each time.
  QTextBlock block = doc->findBlockByNumber(run * kRunLines);
  if (!block.isValid()) return;
  const int from = block.position();
  int to = from;
  for (int n = 0; n < kRunLines && block.isValid(); ++n, block = block.next()) {
    // A block's length counts its separator, hence one less for the text.
    block.layout()->setFormats(rangesOf(lineOf(block.blockNumber()), block.length() - 1));
    to = block.position() + block.length();
  }
  doc->markContentsDirty(from, std::min(to, doc->characterCount()) - from);
}

const HighlightedLine* TextDocumentSourceHighlighter::lineOf(int blockNumber) const {
  const size_t run = size_t(blockNumber / kRunLines);
  if (blockNumber < 0 || run >= runs_.size() || !runs_[run].lines) return nullptr;
  const size_t at = size_t(blockNumber % kRunLines);
  return at < runs_[run].lines->size() ? &(*runs_[run].lines)[at] : nullptr;
}

}  // namespace nolu
