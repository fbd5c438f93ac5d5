#pragma once

#include "markdown/views/ChatMarkdownResult.h"
#include "markdown/views/MarkdownViewServices.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace nolu {

// A document cut into blocks a list shows one by one, each rendered the way
// message bodies are (off the UI thread when long): markdown in runs of its
// sections, or source as fenced code in the document's language, so the
// code highlighter colours it.
class TextDocumentBlocks : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // "markdown" or "code".
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  // The views' services, whose pipeline renders the blocks.
  Q_PROPERTY(nolu::MarkdownViewServices* services READ services WRITE setServices NOTIFY servicesChanged)

 public:
  enum Role { ResultRole = Qt::UserRole + 1, SourceRole };
  // Sections are joined into blocks of about this many units; code is cut
  // every so many lines.
  static constexpr qsizetype kMarkdownBlockUnits = 6000;
  static constexpr int kCodeBlockLines = 200;

  explicit TextDocumentBlocks(QObject* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const QString& kind() const { return kind_; }
  void setKind(const QString& kind);
  const QString& language() const { return language_; }
  void setLanguage(const QString& language);
  MarkdownViewServices* services() const { return services_; }
  void setServices(MarkdownViewServices* services);

  // The markdown of each block (code wrapped in its fence).
  const QStringList& sources() const { return sources_; }
  // A fence longer than any run of backticks in `code`.
  static QString fencedCode(const QString& code, const QString& language);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void textChanged();
  void kindChanged();
  void languageChanged();
  void servicesChanged();

 private:
  void rebuild();
  void renderRow(int row) const;

  QString text_;
  QString kind_ = QStringLiteral("markdown");
  QString language_;
  QPointer<MarkdownViewServices> services_;
  QStringList sources_;
  mutable std::vector<ChatMarkdownResult> results_;
  mutable std::vector<bool> asked_;
  int generation_ = 0;
  mutable bool reading_ = false;
};

}  // namespace nolu
