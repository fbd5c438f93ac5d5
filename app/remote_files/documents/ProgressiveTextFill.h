#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QTimer>

class QTextDocument;

namespace nolu {

// Puts a long plain text into a read-only text editor's document a slice at
// a time, a few milliseconds' worth each event-loop turn, so the UI thread
// lays out a slice and draws between slices instead of laying the whole
// text out in one go (2 MiB took seconds). The start shows at once; the rest
// follows at the end, where nothing already laid out moves.
class ProgressiveTextFill : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // The whole text is in the document.
  Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)

 public:
  static constexpr qsizetype kSliceChars = 8 * 1024;
  static constexpr int kTurnBudgetMs = 8;

  explicit ProgressiveTextFill(QObject* parent = nullptr);

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  bool complete() const { return complete_; }

 Q_SIGNALS:
  void documentChanged();
  void textChanged();
  void completeChanged();

 private:
  QTextDocument* textDocument() const;
  void restart();
  void fillTurn();
  qsizetype sliceEnd(qsizetype from) const;
  void setComplete(bool complete);

  QPointer<QQuickTextDocument> document_;
  QString text_;
  qsizetype filled_ = 0;
  bool complete_ = true;
  QTimer turn_;
};

}  // namespace nolu
