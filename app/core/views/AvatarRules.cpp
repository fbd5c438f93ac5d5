/*
 * Works out what an avatar shows from plain values: its colour and initial, a key for its inputs,
 * the cells of a group mosaic and the pixel size to decode an image at. The functions share no
 * mutable state, and only the colour goes through the hash.
 */
#include "core/views/AvatarRules.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace nolu {

quint32 stableKeyHash(const QString& key) {
  quint32 h = 2166136261u;
  for (const char c : key.toUtf8()) {
    // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended and
    // flip the upper bits of the hash too.
    h ^= quint8(c);
    h *= 16777619u;
  }
  // FNV's low bits follow the last byte closely; mix them so that keys that
  // differ only at the end still spread over the palette.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

QColor paletteColorFor(const QString& key) {
  return QColor::fromRgba(kAvatarPalette[stableKeyHash(key) % kAvatarPalette.size()]);
}

QString avatarInitial(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("?");
  // A supplementary-plane character takes two UTF-16 units; cutting between them would leave half
  // a character.
  const int len = (trimmed.size() > 1 && trimmed[0].isHighSurrogate() && trimmed[1].isLowSurrogate()) ? 2 : 1;
  return trimmed.left(len).toUpper();
}

QString avatarCacheKey(bool isGroup, const QString& name, const QColor& colour, const QString& imageUrl, double size,
                       const QVariantList& members) {
  QStringList parts{isGroup ? QStringLiteral("1") : QStringLiteral("0"), name.trimmed(), QString::number(colour.rgba()),
                    imageUrl.trimmed(), QString::number(size)};
  const qsizetype n = std::min<qsizetype>(members.size(), kAvatarMaxMembers);
  for (qsizetype i = 0; i < n; ++i) {
    const QVariantMap m = members[i].toMap();
    parts << m.value(QStringLiteral("member_id")).toString() << m.value(QStringLiteral("member_type")).toString()
          << m.value(QStringLiteral("display_name")).toString();
    const QString avatar = m.value(QStringLiteral("avatar_url")).toString();
    if (!avatar.isEmpty()) parts << avatar;
  }
  return parts.join(QLatin1Char('|'));
}

std::vector<QRectF> avatarMosaicCells(int memberCount, double size) {
  const int n = std::clamp(memberCount, 0, kAvatarMaxMembers);
  if (n == 0 || !std::isfinite(size) || size <= 0) return {};
  const int columns = n == 1 ? 1 : n <= 4 ? 2 : 3;
  constexpr double gap = 1;
  const double padding = size * (columns == 3 ? 0.08 : 0.10);
  // Side 100 with five members: three columns, padding 8, cell (100 - 16 - 2) / 3 = 27.33, so the
  // second row starts at 8 + 28.33 = 36.33.
  const double cell = (size - 2 * padding - (columns - 1) * gap) / columns;
  // The gap does not scale with the side, so a tiny avatar can have no room left: side 1 in two
  // columns gives (1 - 0.2 - 1) / 2, below zero.
  if (!(cell > 0)) return {};
  std::vector<QRectF> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    out.emplace_back(padding + (i % columns) * (cell + gap), padding + (i / columns) * (cell + gap), cell, cell);
  return out;
}

std::optional<int> imageCacheDimension(std::optional<double> logicalSize, double devicePixelRatio) {
  if (!logicalSize || !std::isfinite(*logicalSize) || *logicalSize <= 0) return std::nullopt;
  // A size of 40 at ratio 1.5 gives 60; 0.2 at ratio 1 rounds to 0 and is raised to 1.
  return std::max(1, int(std::lround(*logicalSize * devicePixelRatio)));
}

}  // namespace nolu
