#include "remote_files/documents/ProportionalLineHeight.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <utility>

namespace nolu {
namespace {

bool spaced(const QTextBlock& block, int percent) {
  const QTextBlockFormat format = block.blockFormat();
  return format.lineHeightType() == QTextBlockFormat::ProportionalHeight && qRound(format.lineHeight()) == percent;
}

}  // namespace

ProportionalLineHeight::ProportionalLineHeight(QObject* parent) : QObject(parent) {}

void ProportionalLineHeight::setDocument(QQuickTextDocument* document) {
  if (document == quickDocument_) return;
  quickDocument_ = document;
  follow();
  emit documentChanged();
}

void ProportionalLineHeight::setPercent(int percent) {
  percent = std::max(percent, 1);
  if (percent == percent_) return;
  percent_ = percent;
  from_ = 0;
  to_ = std::numeric_limits<int>::max();
  apply();
  emit percentChanged();
}

bool ProportionalLineHeight::holds(const QTextDocument& document, int percent) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (!spaced(block, percent)) return false;
  return true;
}

QTextDocument* ProportionalLineHeight::textDocument() const {
  return quickDocument_ ? quickDocument_->textDocument() : nullptr;
}

void ProportionalLineHeight::follow() {
  QObject::disconnect(changes_);
  followed_ = textDocument();
  if (!followed_) return;
  changes_ = connect(followed_.data(), &QTextDocument::contentsChange, this, [this](int at, int, int added) {
    if (applying_) return;
    from_ = std::min(from_, at);
    to_ = std::max(to_, at + added);
    scheduleApply();
  });
  from_ = 0;
  to_ = std::numeric_limits<int>::max();
  apply();
}

void ProportionalLineHeight::scheduleApply() {
  // After the edit that changed the text has ended: the document is not
  // changed from inside its own change notice.
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        apply();
      },
      Qt::QueuedConnection);
}

void ProportionalLineHeight::apply() {
  QTextDocument* doc = followed_.data();
  const int from = std::exchange(from_, std::numeric_limits<int>::max());
  const int to = std::exchange(to_, -1);
  if (!doc || from > to) return;
  QTextBlockFormat format;
  format.setLineHeight(percent_, QTextBlockFormat::ProportionalHeight);
  // A text just set has no undo history: its spacing is none of the user's
  // steps. Otherwise the spacing joins the edit that made the blocks.
  const bool fresh = doc->availableUndoSteps() == 0 && doc->availableRedoSteps() == 0;
  applying_ = true;
  if (fresh) doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  // One edit for all the blocks: each edit of its own would lay the whole
  // text out again (a large text set at once took minutes).
  bool editing = false;
  const int end = doc->characterCount() - 1;
  const QTextBlock last = doc->findBlock(std::clamp(to, 0, end));
  for (QTextBlock block = doc->findBlock(std::clamp(from, 0, end)); block.isValid(); block = block.next()) {
    if (!spaced(block, percent_)) {
      if (!editing) {
        if (fresh)
          cursor.beginEditBlock();
        else
          cursor.joinPreviousEditBlock();
      }
      editing = true;
      cursor.setPosition(block.position());
      cursor.mergeBlockFormat(format);
    }
    if (last.isValid() && block == last) break;
  }
  if (editing) cursor.endEditBlock();
  if (fresh) doc->setUndoRedoEnabled(true);
  applying_ = false;
}

}  // namespace nolu
