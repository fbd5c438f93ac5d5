/*
 * Offers a body's media blocks as a flat list model, one row per block. Each new layout's blocks
 * come in through setBlocks(), which resets the model only when the media themselves differ and
 * otherwise reports just the rows that moved, so attached views can keep their delegates.
 */
#include "markdown/views/MarkdownMediaModel.h"

namespace nolu {

QString MarkdownMediaModel::kindName(MarkdownMediaBlock::Kind kind) {
  switch (kind) {
    case MarkdownMediaBlock::Kind::image:
      return QStringLiteral("image");
    case MarkdownMediaBlock::Kind::video:
      return QStringLiteral("video");
    case MarkdownMediaBlock::Kind::audio:
      break;
  }
  return QStringLiteral("audio");
}

void MarkdownMediaModel::setBlocks(const std::vector<MarkdownMediaBlock>& blocks) {
  // Rectangles are left out of this comparison, since a new width moves blocks without changing
  // what they show. The size check comes first because std::equal reads as many elements of
  // blocks_ as `blocks` has.
  const bool same =
      blocks.size() == blocks_.size() &&
      std::equal(blocks.begin(), blocks.end(), blocks_.begin(), [](const auto& a, const auto& b) {
        return a.kind == b.kind && a.src == b.src && a.alt == b.alt && a.title == b.title && a.poster == b.poster;
      });
  if (!same) {
    beginResetModel();
    blocks_ = blocks;
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // With three blocks where only the last moved, one dataChanged goes out, for row 2.
    if (blocks[i].rect == blocks_[i].rect) continue;
    blocks_[i] = blocks[i];
    const QModelIndex at = index(int(i));
    // Kind, addresses and texts were found equal above, so only the geometry roles are named.
    Q_EMIT dataChanged(at, at, {XRole, YRole, WidthRole, HeightRole});
  }
}

int MarkdownMediaModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(blocks_.size()); }

QVariant MarkdownMediaModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(blocks_.size())) return {};
  const MarkdownMediaBlock& b = blocks_[std::size_t(index.row())];
  switch (role) {
    case KindRole:
      return kindName(b.kind);
    case SrcRole:
      return b.src;
    case AltRole:
      return b.alt;
    case TitleRole:
      return b.title;
    case PosterRole:
      return b.poster;
    case XRole:
      return b.rect.x();
    case YRole:
      return b.rect.y();
    case WidthRole:
      return b.rect.width();
    case HeightRole:
      return b.rect.height();
    default:
      return {};
  }
}

QHash<int, QByteArray> MarkdownMediaModel::roleNames() const {
  // The geometry names carry a prefix, which keeps them apart from a QML item's own x, y, width
  // and height.
  return {{KindRole, "kind"},   {SrcRole, "src"},          {AltRole, "alt"},
          {TitleRole, "title"}, {PosterRole, "poster"},    {XRole, "blockX"},
          {YRole, "blockY"},    {WidthRole, "blockWidth"}, {HeightRole, "blockHeight"}};
}

}  // namespace nolu
