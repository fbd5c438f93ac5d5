#pragma once

#include "audit_skills/audit/AuditDisplay.h"
#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <optional>
#include <vector>

namespace nolu {

// One step of the turn as its row shows it, read once from the span map
// (kept whole for the span sheet).
struct AuditSpanRow {
  Json span;
  QString kind;
  QString title;     // the name, else the kind
  QString subtitle;  // "<in> input → <out> output", each part when present
  QString kindIcon;
  AuditStatusLook status;
  QString durationText;
  std::optional<qint64> input;   // usage.input.total
  std::optional<qint64> output;  // usage.output.total
};

AuditSpanRow auditSpanRowOf(const Json& span);

// The spans loaded so far, in reply order.
class AuditSpanListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The audit page's spans")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role {
    TitleRole = Qt::UserRole + 1,  // name, else kind
    SubtitleRole,                  // token usage line; empty when the span has none
    KindRole,                      // the kind chip; empty when the span has none
    KindIconRole,                  // icon asset of the kind
    StatusTextRole,                // the compact status chip's text
    StatusToneRole,                // AuditStatusTone as int
    DurationRole,                  // the duration chip
    FirstRole,                     // the timeline's first row (no line above the dot)
    LastRole,                      // the timeline's last row (no line below)
  };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;

  void append(const std::vector<Json>& spans);
  void clear();
  int count() const { return int(rows_.size()); }
  const std::vector<AuditSpanRow>& rows() const { return rows_; }
  const std::vector<Json>& spans() const { return spans_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<AuditSpanRow> rows_;
  std::vector<Json> spans_;
};

}  // namespace nolu
