/*
 * Serves a markdown text as a flat list of blocks, rendered lazily. Setting the text or the
 * services rebuilds the list; a row is sent to the pipeline when a view first reads its result
 * through data(). The finished render lands in results_ and, unless it arrived within that read,
 * is announced with dataChanged. sources_, results_ and asked_ run parallel, one entry per row,
 * and generation_ ties a render to the list it was asked for.
 */
#include "remote_files/documents/TextDocumentBlocks.h"

#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/MarkdownViewServices.h"

#include <QPointer>
#include <utility>

namespace nolu {

TextDocumentBlocks::TextDocumentBlocks(QObject* parent) : QAbstractListModel(parent) {}

void TextDocumentBlocks::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  rebuild();
  emit textChanged();
}

void TextDocumentBlocks::setServices(MarkdownViewServices* services) {
  if (services == services_) return;
  services_ = services;
  rebuild();
  emit servicesChanged();
}

void TextDocumentBlocks::rebuild() {
  beginResetModel();
  // Renders still under way carry the old number and are dropped on arrival, as their row may now
  // hold another block.
  ++generation_;
  sources_.clear();
  QString block;
  for (const QString& section : splitMarkdownSections(text_)) {
    if (!block.isEmpty()) block += QStringLiteral("\n\n");
    block += section;
    // The size is tested after joining, so blocks overshoot: three sections of 2500 units grow to
    // 2500, 5002, then 7504, and leave as one block.
    if (block.size() >= kMarkdownBlockUnits) sources_ << std::exchange(block, {});
  }
  if (!block.isEmpty()) sources_ << block;
  results_.assign(size_t(sources_.size()), ChatMarkdownResult());
  asked_.assign(size_t(sources_.size()), false);
  endResetModel();
}

int TextDocumentBlocks::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(sources_.size());
}

void TextDocumentBlocks::renderRow(int row) const {
  if (asked_[size_t(row)] || !services_) return;
  // Set before the call, so later reads of the row do not ask for the same render again.
  asked_[size_t(row)] = true;
  auto* self = const_cast<TextDocumentBlocks*>(this);
  const int generation = generation_;
  services_->deps().pipeline.renderInBackground(
      sources_[row], false, self,
      [self = QPointer<TextDocumentBlocks>(self), row, generation](ChatMarkdownRenderResultPtr r) {
        if (!self || self->generation_ != generation || row >= int(self->results_.size())) return;
        self->results_[size_t(row)] = ChatMarkdownResult(std::move(r));
        // A short block is rendered at once, inside data(): its caller reads
        // the result there.
        if (self->reading_) return;
        const QModelIndex at = self->index(row);
        emit self->dataChanged(at, at, {ResultRole});
      });
}

QVariant TextDocumentBlocks::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(sources_.size())) return {};
  const int row = index.row();
  if (role == SourceRole) return sources_[row];
  if (role != ResultRole) return {};
  reading_ = true;
  renderRow(row);
  reading_ = false;
  // Still the empty result while a render is under way; dataChanged makes the view read it again.
  return QVariant::fromValue(results_[size_t(row)]);
}

QHash<int, QByteArray> TextDocumentBlocks::roleNames() const {
  return {{ResultRole, "result"}, {SourceRole, "source"}};
}

}  // namespace nolu
