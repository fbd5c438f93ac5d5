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

// A markdown document cut into blocks a list shows one by one, runs of its
// sections each rendered the way message bodies are (off the UI thread when
// long).
class TextDocumentBlocks : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // The views' services, whose pipeline renders the blocks.
  Q_PROPERTY(nolu::MarkdownViewServices* services READ services WRITE setServices NOTIFY servicesChanged)

 public:
  enum Role { ResultRole = Qt::UserRole + 1, SourceRole };
  // Sections are joined into blocks of about this many units.
  static constexpr qsizetype kMarkdownBlockUnits = 6000;

  explicit TextDocumentBlocks(QObject* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  MarkdownViewServices* services() const { return services_; }
  void setServices(MarkdownViewServices* services);

  // The markdown of each block.
  const QStringList& sources() const { return sources_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void textChanged();
  void servicesChanged();

 private:
  void rebuild();
  void renderRow(int row) const;

  QString text_;
  QPointer<MarkdownViewServices> services_;
  QStringList sources_;
  mutable std::vector<ChatMarkdownResult> results_;
  mutable std::vector<bool> asked_;
  int generation_ = 0;
  mutable bool reading_ = false;
};

}  // namespace nolu
