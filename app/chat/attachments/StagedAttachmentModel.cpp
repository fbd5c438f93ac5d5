/*
 * Exposes a copy of the staged attachments to QML as a flat, read-only list, replaced as a whole
 * whenever setItems is called.
 */
#include "chat/attachments/StagedAttachmentModel.h"

#include <QUrl>

namespace nolu {

int StagedAttachmentModel::rowCount(const QModelIndex& parent) const {
  // List rows have no children, so a valid parent yields zero.
  return parent.isValid() ? 0 : int(items_.size());
}

QVariant StagedAttachmentModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(items_.size())) return {};
  const PendingAttachment& a = items_[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
      return a.fileName;
    case KindRole:
      return attachmentTypeName(a.type);
    case ContentTypeRole:
      return a.contentType;
    case FileUrlRole:
      return QUrl::fromLocalFile(a.filePath);
    case SizeRole:
      return a.size;
    default:
      return {};
  }
}

QHash<int, QByteArray> StagedAttachmentModel::roleNames() const {
  return {{KindRole, "kind"},
          {FileNameRole, "fileName"},
          {ContentTypeRole, "contentType"},
          {FileUrlRole, "fileUrl"},
          {SizeRole, "size"}};
}

void StagedAttachmentModel::setItems(const std::vector<PendingAttachment>& items) {
  // The swap must sit between the two reset calls, since views discard their rows and indexes and
  // read everything again.
  beginResetModel();
  items_ = items;
  endResetModel();
}

}  // namespace nolu
