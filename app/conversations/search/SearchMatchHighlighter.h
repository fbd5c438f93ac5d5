#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QStringList>
#include <QSyntaxHighlighter>

namespace nolu {

// Marks the search's keywords where they occur in a plain text field (a
// read-only TextEdit's document): the text stays plain, only the character
// formats of the matched runs change. Matching ignores case, as the store's
// search does.
class SearchMatchHighlighter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(QStringList keywords READ keywords WRITE setKeywords NOTIFY keywordsChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit SearchMatchHighlighter(QObject* parent = nullptr);
  ~SearchMatchHighlighter() override;

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  QStringList keywords() const { return keywords_; }
  void setKeywords(const QStringList& keywords);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // The [start, length) runs of `text` that the keywords match, in order,
  // overlapping runs joined.
  static QList<std::pair<int, int>> matchRuns(const QString& text, const QStringList& keywords);

 Q_SIGNALS:
  void documentChanged();
  void keywordsChanged();
  void colorChanged();

 private:
  class Rules;
  void rehighlight();

  QPointer<QQuickTextDocument> document_;
  QStringList keywords_;
  QColor color_;
  QPointer<QSyntaxHighlighter> rules_;  // owned by the document it formats, which may go first
};

}  // namespace nolu
