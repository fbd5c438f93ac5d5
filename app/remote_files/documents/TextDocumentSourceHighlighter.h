#pragma once

#include "markdown/views/CodeHighlighter.h"

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QSyntaxHighlighter>
#include <memory>
#include <vector>

namespace nolu {

// Colours a read-only text editor's document (the source view of a text
// document) with the code highlighter. The text is highlighted in runs of
// lines on the highlighter's worker, each run once it comes into view
// (`reveal`), so a long text costs the worker what is looked at and the UI
// thread one run of lines at a time. Only the layout's formats change: the
// text stays as it is for selecting and copying.
class TextDocumentSourceHighlighter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  // The highlighter's language ("" leaves the text plain; set it once the
  // text is in whole).
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

 public:
  static constexpr int kRunLines = 200;

  explicit TextDocumentSourceHighlighter(QObject* parent = nullptr);
  ~TextDocumentSourceHighlighter() override;

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  const QString& language() const { return language_; }
  void setLanguage(const QString& language);

  // The document's positions from `from` to `to` are shown: their runs are
  // highlighted (with the run either side), once each.
  Q_INVOKABLE void reveal(int from, int to);
  // The view was given a new text (the editor is read-only: it changes in
  // no other way); the runs are made again for it.
  Q_INVOKABLE void textReplaced();

 Q_SIGNALS:
  void documentChanged();
  void languageChanged();

 private:
  class Rules;
  struct Run {
    bool asked = false;
    std::shared_ptr<const std::vector<HighlightedLine>> lines;
  };
  QTextDocument* textDocument() const;
  void reset();
  void ask(int run);
  void deliver(const QString& key);
  void recolour(int run);
  const HighlightedLine* lineOf(int blockNumber) const;

  QPointer<QQuickTextDocument> document_;
  QString language_;
  QPointer<QSyntaxHighlighter> rules_;  // owned by the document it formats, which may go first
  std::vector<Run> runs_;
  QHash<QString, int> waiting_;  // key → run
  bool resetQueued_ = false;
  int revealedFrom_ = 0;
  int revealedTo_ = 0;
};

}  // namespace nolu
