/*
 * Classifies a message's attachments, turns them into tiles and computes the grid that holds them.
 * The kind checks feed the media indexes, the tile kinds and the choice of a lone tile's shape.
 * QML hands the tile maps back to the layout call, which reads the first tile's kind, computes the
 * grid from the count and then reshapes a lone image whose pixel size is known. All of it works on
 * its arguments alone, with no state kept here.
 */
#include "chat/view/ChatAttachmentRules.h"

#include "chat/attachments/AttachmentRules.h"

#include "core/media/ImageDecoding.h"

#include <QLocale>
#include <algorithm>

namespace nolu {

namespace {

// Scheme, host and port must all match. A missing port counts as 443 for https and 80 otherwise,
// so an explicit :443 equals none on https. An empty host in b matches nothing, which keeps an
// unset API address from matching relative URLs.
bool attachmentRulesSameOrigin(const QUrl& a, const QUrl& b) {
  return !b.host().isEmpty() && a.scheme().toLower() == b.scheme().toLower() &&
         a.host().toLower() == b.host().toLower() &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

}  // namespace

bool isVideoAttachment(const ChatMediaAttachment& a) {
  return a.attachmentType == QLatin1String("video") || a.contentType.toLower().startsWith(QLatin1String("video/"));
}

bool isImageAttachment(const ChatMediaAttachment& a) { return a.isImage(); }

// Image and video win over audio, so an attachment has one kind. The file name decides when the
// content type is not audio: "song.MP3" is looked up as "mp3", while ".mp3" has its dot at
// position 0 and does not count.
bool isAudioAttachment(const ChatMediaAttachment& a) {
  if (isImageAttachment(a) || isVideoAttachment(a)) return false;
  if (a.contentType.toLower().startsWith(QLatin1String("audio/"))) return true;
  const QString name = a.fileName.trimmed();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 && audioExtensions().contains(name.mid(dot + 1).toLower());
}

bool mayCarryUserToken(const QUrl& url, const QUrl& apiBaseUrl) { return attachmentRulesSameOrigin(url, apiBaseUrl); }

// The result runs parallel to the input, one number per attachment: image, file, video gives 0,
// -1, 1.
std::vector<int> attachmentMediaIndexes(const std::vector<ChatMediaAttachment>& attachments) {
  std::vector<int> out;
  int next = 0;
  for (const auto& a : attachments) out.push_back(isImageAttachment(a) || isVideoAttachment(a) ? next++ : -1);
  return out;
}

AttachmentGridLayout attachmentGridLayout(int count, bool firstIsMedia, bool collapse, double width) {
  AttachmentGridLayout g;
  // Leaves everything at zero and keeps the column count below from being a zero divisor.
  if (count <= 0) return g;
  g.shown = collapse ? std::min(count, 9) : count;
  g.overflow = collapse && count > 9 ? count - 9 : 0;
  g.columns = std::min(g.shown, 3);
  // Twelve attachments collapsed at width 312 show 9 with an overflow of 3, in 3 columns: (312 - 2
  // * 6) / 3 = 100 per tile.
  g.tileWidth = (width - (g.columns - 1) * 6.0) / g.columns;
  if (g.shown == 1 && !firstIsMedia) {
    // A lone file is a row (its icon beside its name and size), no wider
    // than a name needs: the bubble hugs it.
    g.tileWidth = std::min(g.tileWidth, kLoneFileTileWidth);
    g.tileHeight = 80;
    g.height = g.tileHeight;
    g.width = g.tileWidth;
    return g;
  } else if (g.shown == 1)
    g.tileHeight = std::min(g.tileWidth / 1.35, 220.0);
  else
    g.tileHeight = std::min(g.tileWidth, 120.0);
  // Rounds up, so 4 tiles in 3 columns take 2 rows. The total height has one gap fewer than it has
  // rows.
  const int rows = (g.shown + g.columns - 1) / g.columns;
  g.height = rows * g.tileHeight + (rows - 1) * 6.0;
  g.width = width;
  return g;
}

// Returns the grid unchanged unless it has one tile and the picture has a positive size; a default
// QSizeF is negative and falls out here. It does not check the kind, so the caller must pass
// images only.
AttachmentGridLayout fitLonePicture(AttachmentGridLayout g, QSizeF picture) {
  if (g.shown != 1 || picture.width() <= 0 || picture.height() <= 0 || g.width <= 0) return g;
  const double aspect = picture.width() / picture.height();
  double height = std::min(std::min(g.width / 1.35, 220.0), picture.height());
  double width = height * aspect;
  // With 400 available, a 1000 x 500 picture starts at height 220 and width 440; the cap makes it
  // 400 x 200, which keeps the aspect of 2.
  if (width > g.width) {
    width = g.width;
    height = width / aspect;
  }
  // A sliver of a picture still gets a tile one can tap (fitted inside it).
  width = std::max(width, std::min(g.width, 48.0));
  // The minimums give up the aspect: a 2000 x 10 picture at width 400 would be 2 high and gets 24
  // instead.
  height = std::max(height, 24.0);
  // With a single tile the grid has the tile's size, so both pairs must change together.
  g.tileWidth = g.width = width;
  g.tileHeight = g.height = height;
  return g;
}

AttachmentGridLayout attachmentGridLayout(const std::vector<ChatMediaAttachment>& attachments, bool collapse,
                                          double width) {
  const bool firstIsMedia =
      !attachments.empty() && (isImageAttachment(attachments.front()) || isVideoAttachment(attachments.front()));
  return attachmentGridLayout(int(attachments.size()), firstIsMedia, collapse, width);
}

QVariantMap ChatAttachmentTile::toVariantMap() const {
  return {{QStringLiteral("mediaUrl"), mediaUrl}, {QStringLiteral("kind"), kind},
          {QStringLiteral("label"), label},       {QStringLiteral("mediaIndex"), mediaIndex},
          {QStringLiteral("sizeText"), sizeText}, {QStringLiteral("contentType"), contentType}};
}

std::vector<ChatAttachmentTile> attachmentTiles(const std::vector<ChatMediaAttachment>& list, const QUrl& api,
                                                const MediaFetchRoute* tailnetMedia) {
  // Computed over the whole list, so a tile whose address is refused still keeps its place in the
  // media numbering.
  const auto indexes = attachmentMediaIndexes(list);
  std::vector<ChatAttachmentTile> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ChatMediaAttachment& a = list[i];
    const QUrl url(a.mediaUrl.trimmed());
    const QString name = a.fileName.trimmed();
    // The values follow the field order of ChatAttachmentTile. A blank name falls back to the
    // attachment type, and a negative size means unknown, whereas 0 still gets a text.
    out.push_back(
        {isAllowedMessageMediaUrl(url, api) || (tailnetMedia && tailnetMedia->carries(url)) ? url.toString()
                                                                                            : QString(),
         isImageAttachment(a)   ? QStringLiteral("image")
         : isVideoAttachment(a) ? QStringLiteral("video")
         : isAudioAttachment(a) ? QStringLiteral("audio")
                                : QStringLiteral("file"),
         name.isEmpty() ? a.attachmentType : name, indexes[i],
         a.fileSize >= 0 ? QLocale().formattedDataSize(a.fileSize, 1, QLocale::DataSizeTraditionalFormat) : QString(),
         a.contentType.trimmed()});
  }
  return out;
}

QVariantList attachmentTileList(const std::vector<ChatAttachmentTile>& tiles) {
  QVariantList out;
  out.reserve(qsizetype(tiles.size()));
  for (const ChatAttachmentTile& t : tiles) out.append(t.toVariantMap());
  return out;
}

// Depends on the "kind" key that toVariantMap writes. The picture size is used for a first tile of
// kind "image"; with several tiles shown, fitLonePicture leaves the grid as it is.
QVariantMap ChatAttachmentGridRules::layout(const QVariantList& tiles, bool collapse, double width,
                                            QSizeF picture) const {
  const QString first = tiles.isEmpty() ? QString() : tiles.front().toMap().value(QStringLiteral("kind")).toString();
  const bool firstIsMedia = first == QLatin1String("image") || first == QLatin1String("video");
  AttachmentGridLayout g = attachmentGridLayout(int(tiles.size()), firstIsMedia, collapse, width);
  if (first == QLatin1String("image")) g = fitLonePicture(g, picture);
  return {{QStringLiteral("shown"), g.shown},
          {QStringLiteral("overflow"), g.overflow},
          {QStringLiteral("columns"), g.columns},
          {QStringLiteral("tileWidth"), g.tileWidth},
          {QStringLiteral("tileHeight"), g.tileHeight},
          {QStringLiteral("height"), g.height},
          {QStringLiteral("width"), g.width}};
}

// The empty size returned on failure is one that fitLonePicture ignores, so the result can go
// straight into layout.
QSizeF ChatAttachmentGridRules::localImageSize(const QUrl& url) const {
  if (!url.isLocalFile()) return {};
  // The header alone; a picture it refuses keeps the plain tile, which says why.
  const ImageHeader header = readImageHeader(PictureSource{url.toLocalFile(), {}});
  return header.ok() ? QSizeF(header.size) : QSizeF();
}

}  // namespace nolu
