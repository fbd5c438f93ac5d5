#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <array>
#include <optional>
#include <vector>

namespace nolu {

// The avatar colours, in index order.
inline constexpr std::array<QRgb, 8> kAvatarPalette = {0xFFE63946, 0xFFD62828, 0xFFF77F00, 0xFFFCBF49,
                                                       0xFF8B0000, 0xFFFF4D00, 0xFFE01E37, 0xFFC71F37};

// A 32-bit FNV-1a hash of the key's UTF-8 bytes with a final bit mix: the
// same on every run and every machine (qHash is seeded per process).
quint32 stableKeyHash(const QString& key);

// The colour a key (usually an id) maps to; the same key always gives the
// same colour.
QColor paletteColorFor(const QString& key);

// The first code point of the trimmed name in upper case (an emoji or other
// supplementary-plane character stays whole); "?" for a blank name.
QString avatarInitial(const QString& name);

// Identity of an avatar's inputs; equal keys draw the same content. Members
// are maps with member_id, member_type, display_name, avatar_url; only the
// first 9 count.
QString avatarCacheKey(bool isGroup, const QString& name, const QColor& colour, const QString& imageUrl, double size,
                       const QVariantList& members);
inline constexpr int kAvatarMaxMembers = 9;

// Where a group avatar of the given side draws its first members (at most
// 9): one column for one, two for up to four, three for more, inside a
// padding of 8 % of the side with three columns (else 10 %), 1 between
// cells, left to right and top to bottom (a short grid leaves places empty).
std::vector<QRectF> avatarMosaicCells(int memberCount, double size);

// Pixel size to decode an image at for a logical size and device pixel
// ratio; none for a missing, infinite, NaN or non-positive size.
std::optional<int> imageCacheDimension(std::optional<double> logicalSize, double devicePixelRatio);

}  // namespace nolu
