/*
 * Feeds a text into a document in slices. Setting a new document or text goes through restart(),
 * which replaces the content with the first slice and starts a zero-interval single-shot timer;
 * fillTurn() appends further slices and starts the timer again until the text is used up. filled_
 * counts the units of text_ already handed over, so text_ may only change together with a restart.
 */
#include "remote_files/documents/ProgressiveTextFill.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace nolu {

ProgressiveTextFill::ProgressiveTextFill(QObject* parent) : QObject(parent) {
  turn_.setSingleShot(true);
  turn_.setInterval(0);
  connect(&turn_, &QTimer::timeout, this, &ProgressiveTextFill::fillTurn);
}

QTextDocument* ProgressiveTextFill::textDocument() const {
  return document_ ? document_->textDocument() : nullptr;
}

void ProgressiveTextFill::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  document_ = document;
  restart();
  emit documentChanged();
}

void ProgressiveTextFill::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  restart();
  emit textChanged();
}

void ProgressiveTextFill::setComplete(bool complete) {
  if (complete_ == complete) return;
  complete_ = complete;
  emit completeChanged();
}

// With 20000 units the slices end at 8192, 16384 and 20000. For an empty text the size test fails
// first, so end - 1 is never read.
qsizetype ProgressiveTextFill::sliceEnd(qsizetype from) const {
  qsizetype end = std::min(from + kSliceChars, text_.size());
  // A character of two code units stays whole.
  if (end < text_.size() && text_[end - 1].isHighSurrogate()) ++end;
  return end;
}

void ProgressiveTextFill::restart() {
  // A turn still pending belongs to the previous text or document.
  turn_.stop();
  QTextDocument* doc = textDocument();
  if (!doc) {
    filled_ = 0;
    setComplete(text_.isEmpty());
    return;
  }
  // Read-only: the filling is no step anyone undoes.
  doc->setUndoRedoEnabled(false);
  filled_ = sliceEnd(0);
  doc->setPlainText(text_.left(filled_));
  setComplete(filled_ >= text_.size());
  if (!complete_) turn_.start();
}

void ProgressiveTextFill::fillTurn() {
  QTextDocument* doc = textDocument();
  if (!doc) return;
  QElapsedTimer spent;
  spent.start();
  QTextCursor cursor(doc);
  // The time is checked before a slice, not during it, so a turn can overrun the budget by one
  // slice.
  while (filled_ < text_.size() && spent.elapsed() < kTurnBudgetMs) {
    const qsizetype end = sliceEnd(filled_);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text_.mid(filled_, end - filled_));
    filled_ = end;
  }
  if (filled_ < text_.size())
    turn_.start();
  else
    setComplete(true);
}

}  // namespace nolu
