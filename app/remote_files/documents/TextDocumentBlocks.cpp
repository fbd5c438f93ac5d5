#include "remote_files/documents/TextDocumentBlocks.h"

#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/MarkdownViewServices.h"

#include <QPointer>

namespace nolu {

TextDocumentBlocks::TextDocumentBlocks(QObject* parent) : QAbstractListModel(parent) {}

void TextDocumentBlocks::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  rebuild();
  emit textChanged();
}

void TextDocumentBlocks::setKind(const QString& kind) {
  if (kind == kind_) return;
  kind_ = kind;
  rebuild();
  emit kindChanged();
}

void TextDocumentBlocks::setLanguage(const QString& language) {
  if (language == language_) return;
  language_ = language;
  rebuild();
  emit languageChanged();
}

void TextDocumentBlocks::setServices(MarkdownViewServices* services) {
  if (services == services_) return;
  services_ = services;
  rebuild();
  emit servicesChanged();
}

QString TextDocumentBlocks::fencedCode(const QString& code, const QString& language) {
  int longest = 0;
  int run = 0;
  for (const QChar c : code) {
    run = c == u'`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const QString fence(std::max(3, longest + 1), u'`');
  QString body = code;
  if (body.endsWith(u'\n')) body.chop(1);
  return fence + language + u'\n' + body + u'\n' + fence;
}

void TextDocumentBlocks::rebuild() {
  beginResetModel();
  ++generation_;
  sources_.clear();
  if (kind_ == u"code") {
    qsizetype start = 0;
    while (start < text_.size()) {
      qsizetype end = start;
      for (int lines = 0; lines < kCodeBlockLines && end < text_.size(); ++lines) {
        const qsizetype nl = text_.indexOf(u'\n', end);
        end = nl < 0 ? text_.size() : nl + 1;
      }
      sources_ << fencedCode(text_.mid(start, end - start), language_);
      start = end;
    }
  } else {
    QString block;
    for (const QString& section : splitMarkdownSections(text_)) {
      if (!block.isEmpty()) block += QStringLiteral("\n\n");
      block += section;
      if (block.size() >= kMarkdownBlockUnits) sources_ << std::exchange(block, {});
    }
    if (!block.isEmpty()) sources_ << block;
  }
  results_.assign(size_t(sources_.size()), ChatMarkdownResult());
  asked_.assign(size_t(sources_.size()), false);
  endResetModel();
}

int TextDocumentBlocks::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(sources_.size());
}

void TextDocumentBlocks::renderRow(int row) const {
  if (asked_[size_t(row)] || !services_) return;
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
  return QVariant::fromValue(results_[size_t(row)]);
}

QHash<int, QByteArray> TextDocumentBlocks::roleNames() const {
  return {{ResultRole, "result"}, {SourceRole, "source"}};
}

}  // namespace nolu
