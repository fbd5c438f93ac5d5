/*
 * Lists a turn's content references as rows whose label is fixed by setRefs() and whose read state
 * is fetched from the reader whenever a view asks. No read starts here; the reader's stateChanged
 * signal makes the matching rows refresh. The reader is held by reference and must outlive the
 * model.
 */
#include "audit_skills/audit/AuditContentRefsModel.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

AuditContentRefsModel::AuditContentRefsModel(AuditContentReader& reader, QObject* parent)
    : QAbstractListModel(parent), reader_(reader) {
  connect(&reader_, &AuditContentReader::stateChanged, this, &AuditContentRefsModel::onStateChanged);
}

// Replaces the rows but leaves the reader's states alone, so an id that was already read shows its
// text at once.
void AuditContentRefsModel::setRefs(const std::vector<Json>& refs) {
  beginResetModel();
  refs_.clear();
  for (const Json& ref : refs) {
    const QString id = jsonTextOrEmpty(jsonField(ref, "content_id"));
    if (id.isEmpty()) continue;
    const QString kind = looseText(jsonField(ref, "kind")).value_or(i18n("chat_audit_detail_content_fallback"));
    // A missing or unreadable size is shown as 0.
    const qint64 bytes = tryParseIntLoose(jsonField(ref, "bytes")).value_or(0);
    refs_.push_back({id, kind + QStringLiteral(" · ") + QString::number(bytes) + QLatin1Char(' ') +
                             i18n("chat_audit_detail_bytes")});
  }
  endResetModel();
  Q_EMIT countChanged();
}

// Goes through the whole list without stopping at a match, so an id listed twice refreshes both
// rows.
void AuditContentRefsModel::onStateChanged(const QString& contentId) {
  for (int i = 0; i < int(refs_.size()); ++i)
    if (refs_[std::size_t(i)].contentId == contentId) Q_EMIT dataChanged(index(i), index(i));
}

int AuditContentRefsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(refs_.size());
}

QVariant AuditContentRefsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(refs_.size())) return {};
  const Ref& ref = refs_[std::size_t(index.row())];
  const AuditContentReadState state = reader_.stateOf(ref.contentId);
  switch (role) {
    case ContentIdRole:
      return ref.contentId;
    case LineRole:
      return ref.line;
    case ValueRole:
      return state.value;
    case LoadingRole:
      return state.loading;
    case EofRole:
      return state.eof;
    case StartedRole:
      // An empty content read to its end is complete yet not started.
      return state.bytesRead > 0 || !state.value.isEmpty();
  }
  return {};
}

QHash<int, QByteArray> AuditContentRefsModel::roleNames() const {
  return {{ContentIdRole, "contentId"}, {LineRole, "line"}, {ValueRole, "value"},
          {LoadingRole, "loading"},     {EofRole, "eof"},   {StartedRole, "started"}};
}

}  // namespace nolu
