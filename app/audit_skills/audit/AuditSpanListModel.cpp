/*
 * Turns span maps into display rows and serves them to QML through a list model. Each span is read
 * once, when it is appended, and later role lookups only return the stored fields. The model keeps
 * the rows and the raw spans in two parallel vectors, which have to grow and empty together. First
 * and last are not stored but worked out from the row's position.
 */
#include "audit_skills/audit/AuditSpanListModel.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

AuditSpanRow auditSpanRowOf(const Json& span) {
  AuditSpanRow row;
  row.span = span;
  row.kind = jsonTextOrEmpty(jsonField(span, "kind"));
  row.title = looseText(jsonField(span, "name")).value_or(row.kind);
  const Json& usage = jsonField(span, "usage");
  // The totals stay optional so that a missing count differs from zero: a total of 0 still gets
  // its part in the subtitle, a missing one gets none.
  row.input = tryParseIntLoose(jsonField(jsonField(usage, "input"), "total"));
  row.output = tryParseIntLoose(jsonField(jsonField(usage, "output"), "total"));
  QStringList parts;
  if (row.input) parts << QString::number(*row.input) + QLatin1Char(' ') + i18n("chat_audit_detail_timeline_input");
  if (row.output) parts << QString::number(*row.output) + QLatin1Char(' ') + i18n("chat_audit_detail_timeline_output");
  row.subtitle = parts.join(QStringLiteral(" \u2192 "));
  // The labels are fixed at this point; rows already built keep their texts if the language
  // changes later.
  row.kindIcon = auditSpanKindIcon(row.kind);
  row.status = auditStatusLook(jsonField(span, "status"));
  row.durationText = spanDurationText(span);
  return row;
}

void AuditSpanListModel::append(const std::vector<Json>& spans) {
  // An empty batch must stop here, since the row range below would end before it starts.
  if (spans.empty()) return;
  const int first = int(rows_.size());
  // Qt wants the last index inclusive: two spans added to three rows announce rows 3 to 4.
  beginInsertRows({}, first, first + int(spans.size()) - 1);
  for (const Json& span : spans) {
    rows_.push_back(auditSpanRowOf(span));
    // Index i has to mean the same span in both vectors, so push to them together.
    spans_.push_back(span);
  }
  endInsertRows();
  // The row that was last has a row after it now.
  if (first > 0) Q_EMIT dataChanged(index(first - 1), index(first - 1), {LastRole});
  Q_EMIT countChanged();
}

void AuditSpanListModel::clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  spans_.clear();
  endResetModel();
  Q_EMIT countChanged();
}

// A flat list: rows have no children, so a valid parent has a count of 0.
int AuditSpanListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant AuditSpanListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const AuditSpanRow& row = rows_[std::size_t(index.row())];
  switch (role) {
    case TitleRole:
      return row.title;
    case SubtitleRole:
      return row.subtitle;
    case KindRole:
      return row.kind;
    case KindIconRole:
      return row.kindIcon;
    case StatusTextRole:
      return row.status.text;
    case StatusToneRole:
      return int(row.status.tone);
    case DurationRole:
      return row.durationText;
    case FirstRole:
      return index.row() == 0;
    case LastRole:
      return index.row() == int(rows_.size()) - 1;
  }
  return {};
}

QHash<int, QByteArray> AuditSpanListModel::roleNames() const {
  return {{TitleRole, "title"},       {SubtitleRole, "subtitle"},     {KindRole, "kind"},
          {KindIconRole, "kindIcon"}, {StatusTextRole, "statusText"}, {StatusToneRole, "statusTone"},
          {DurationRole, "duration"}, {FirstRole, "first"},           {LastRole, "last"}};
}

}  // namespace nolu
