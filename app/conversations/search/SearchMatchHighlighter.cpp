/*
 * Finds keyword runs in a text document and gives them a bolder, optionally coloured character
 * format. The nested syntax highlighter does the formatting block by block and reads keywords and
 * colour from its owner at that time, so a change to either only needs a new pass. The two objects
 * can die in either order, which the guarded pointer and forget() allow for.
 */
#include "conversations/search/SearchMatchHighlighter.h"

#include <QQuickTextDocument>
#include <QTextDocument>
#include <algorithm>

namespace nolu {

class SearchMatchHighlighter::Rules : public QSyntaxHighlighter {
 public:
  Rules(QTextDocument* document, SearchMatchHighlighter& owner) : QSyntaxHighlighter(document), owner_(&owner) {}
  void forget() { owner_ = nullptr; }

 protected:
  void highlightBlock(const QString& text) override {
    if (!owner_) return;
    QTextCharFormat format;
    format.setFontWeight(QFont::DemiBold);
    // Without a valid colour the runs keep the text's own colour and only gain weight.
    if (owner_->color_.isValid()) format.setForeground(owner_->color_);
    for (const auto& [start, length] : matchRuns(text, owner_->keywords_)) setFormat(start, length, format);
  }

 private:
  SearchMatchHighlighter* owner_;
};

SearchMatchHighlighter::SearchMatchHighlighter(QObject* parent) : QObject(parent) {}

SearchMatchHighlighter::~SearchMatchHighlighter() {
  if (rules_) static_cast<Rules*>(rules_.data())->forget();
}

QList<std::pair<int, int>> SearchMatchHighlighter::matchRuns(const QString& text, const QStringList& keywords) {
  QList<std::pair<int, int>> runs;
  for (const QString& raw : keywords) {
    const QString keyword = raw.trimmed();
    if (keyword.isEmpty()) continue;
    // The search resumes after the whole match, so a keyword does not overlap itself: "aa" in
    // "aaa" gives only (0, 2).
    for (qsizetype at = text.indexOf(keyword, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(keyword, at + keyword.size(), Qt::CaseInsensitive))
      runs.append({int(at), int(keyword.size())});
  }
  std::sort(runs.begin(), runs.end());
  QList<std::pair<int, int>> joined;
  for (const auto& run : runs) {
    // Touching runs are joined too: (0, 3) and (3, 2) become (0, 5). The max keeps a run that
    // contains the next one from shrinking.
    if (!joined.isEmpty() && run.first <= joined.last().first + joined.last().second) {
      const int end = std::max(joined.last().first + joined.last().second, run.first + run.second);
      joined.last().second = end - joined.last().first;
    } else {
      joined.append(run);
    }
  }
  return joined;
}

void SearchMatchHighlighter::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  if (rules_) {
    // Deletion is deferred, so the old rules lose their owner first; clearing the pointer then
    // keeps rehighlight() from reaching them.
    static_cast<Rules*>(rules_.data())->forget();
    rules_->setDocument(nullptr);
    rules_->deleteLater();
    rules_.clear();
  }
  document_ = document;
  if (document_ && document_->textDocument()) rules_ = new Rules(document_->textDocument(), *this);
  Q_EMIT documentChanged();
}

void SearchMatchHighlighter::setKeywords(const QStringList& keywords) {
  if (keywords_ == keywords) return;
  keywords_ = keywords;
  rehighlight();
  Q_EMIT keywordsChanged();
}

void SearchMatchHighlighter::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  rehighlight();
  Q_EMIT colorChanged();
}

void SearchMatchHighlighter::rehighlight() {
  if (rules_) rules_->rehighlight();
}

}  // namespace nolu
