#pragma once

#include "chat/attachments/PendingAttachment.h"

#include <QAbstractListModel>
#include <vector>

namespace nolu {

// The staged list as the composer's strip shows it.
class StagedAttachmentModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "image", "video" or "file"
    FileNameRole,                 // the name it is sent with
    ContentTypeRole,              // its MIME type
    FileUrlRole,                  // a file: URL of the content, for thumbnails
    SizeRole,                     // bytes on disk
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setItems(const std::vector<PendingAttachment>& items);

 private:
  std::vector<PendingAttachment> items_;
};

}  // namespace nolu
