#pragma once

#include "audit_skills/audit/AuditContentReader.h"
#include "audit_skills/audit/AuditSpanJson.h"
#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

namespace nolu {

class Clipboard;

// The span sheet: the span as indented JSON lines (a list model, so a span
// with megabytes of captured content shows only the rows on screen), with
// every content it only refers to read through the page's reader and put in
// place, long contents collapsed to eight lines, retry and copy.
class AuditContentViewer : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Opened by the audit page")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(bool loadingContents READ loadingContents NOTIFY contentsChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentsChanged)
  Q_PROPERTY(bool canCopy READ canCopy NOTIFY contentsChanged)

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "line", "content", "piece" or "toggle"
    TextRole,                     // what the row shows (a content row: its whole line)
    PathRole,                     // the JSON path of a content row ("$.input.content")
    DepthRole,                    // nesting depth of the line
    LongRole,                     // content: more than eight lines at the sheet's width
    WideRole,                     // content: a run that no wrapping fits
    ExpandedRole,                 // content and toggle: shown whole
  };
  Q_ENUM(Role)

  static constexpr int kCollapsedLines = 8;

  AuditContentViewer(Json span, AuditContentReader& reader, Clipboard& clipboard, QObject* parent = nullptr);
  ~AuditContentViewer() override;

  QString title() const;
  QString subtitle() const;
  bool loadingContents() const { return loadingContents_; }
  QString errorText() const;
  bool canCopy() const { return !loadingContents_ && contentErrors_.isEmpty(); }
  const Json& resolvedSpan() const { return resolvedSpan_; }
  const QStringList& pendingIds() const { return pendingIds_; }

  // The sheet is on screen: its reads start (once).
  Q_INVOKABLE void start();
  // The sheet went: running reads end at their next piece.
  Q_INVOKABLE void close();
  Q_INVOKABLE void retryFailedContents();
  // Copies the whole JSON (two-space indent); false while contents are
  // missing.
  Q_INVOKABLE bool copyFullJson();
  // The width and font the rows are laid out in (decides long and wide).
  Q_INVOKABLE void setLayout(qreal width, const QFont& font);
  Q_INVOKABLE void toggle(const QString& path);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void contentsChanged();
  void copied();

 private:
  struct Row {
    int line = 0;
    enum Kind { line_, content, piece, toggleRow } kind = line_;
    int piece_ = 0;
  };
  struct Measure {
    bool isLong = false;
    bool wide = false;
  };
  QCoro::Task<> loadChunks(QStringList ids);
  void apply(const QHash<QString, AuditFullOutcome>& outcomes, const QStringList& ids);
  void rebuild();
  std::vector<Row> rowsOf(int line) const;
  Measure measureOf(int line) const;
  QStringList piecesOf(int line) const;
  int firstRowOf(int line) const;

  Json span_;
  AuditContentReader& reader_;
  Clipboard& clipboard_;
  QHash<QString, QString> loadedContents_;
  QHash<QString, QString> contentErrors_;
  QStringList errorOrder_;
  QStringList pendingIds_;
  Json resolvedSpan_;
  bool loadingContents_ = false;
  bool started_ = false;
  std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
  std::vector<AuditJsonLine> lines_;
  std::vector<Row> rows_;
  QSet<QString> expanded_;
  mutable QHash<int, Measure> measures_;
  mutable QHash<int, QStringList> pieces_;
  qreal width_ = 0;
  QFont font_;
  AliveFlag alive_;
};

}  // namespace nolu
