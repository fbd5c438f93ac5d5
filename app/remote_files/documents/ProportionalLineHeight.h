#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace nolu {

// Spaces the lines of a QML text editor's document at a share of their own
// height (150: half again), which the editor itself cannot be told. It holds
// while the text is replaced and while the user types or pastes: a block
// without it gets it, inside the same undo step as the edit that made it, so
// undo and redo go on as they would without it.
class ProportionalLineHeight : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(int percent READ percent WRITE setPercent NOTIFY percentChanged)

 public:
  explicit ProportionalLineHeight(QObject* parent = nullptr);

  QQuickTextDocument* document() const { return quickDocument_; }
  void setDocument(QQuickTextDocument* document);
  int percent() const { return percent_; }
  void setPercent(int percent);

  // Whether every block of the document has the line height.
  static bool holds(const QTextDocument& document, int percent);

 Q_SIGNALS:
  void documentChanged();
  void percentChanged();

 private:
  QTextDocument* textDocument() const;
  void follow();
  void scheduleApply();
  void apply();

  QPointer<QQuickTextDocument> quickDocument_;
  QPointer<QTextDocument> followed_;
  QMetaObject::Connection changes_;
  int percent_ = 150;
  // The span of the text changed since the last pass.
  int from_ = 0;
  int to_ = -1;
  bool scheduled_ = false;
  bool applying_ = false;
};

}  // namespace nolu
