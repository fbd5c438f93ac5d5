#pragma once

#include "markdown/views/MarkdownBodyLayout.h"

#include <QAbstractListModel>
#include <vector>

namespace nolu {

// The media of one message body as a list model (`mediaModel`): a row per
// picture, video or audio card with where the layout put it. A new layout
// of the same media moves the rows; other media replace them.
class MarkdownMediaModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "image", "video" or "audio"
    SrcRole,                      // the web address
    AltRole,                      // pictures: the alt text
    TitleRole,                    // audio: the title
    PosterRole,                   // videos: the poster's address, or empty
    XRole,                        // the room, in the body
    YRole,
    WidthRole,
    HeightRole,
  };

  using QAbstractListModel::QAbstractListModel;

  void setBlocks(const std::vector<MarkdownMediaBlock>& blocks);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  static QString kindName(MarkdownMediaBlock::Kind kind);

 private:
  std::vector<MarkdownMediaBlock> blocks_;
};

}  // namespace nolu
