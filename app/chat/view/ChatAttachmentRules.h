#pragma once

#include "core/media/MediaFetchRoute.h"
#include "markdown/tree/ChatMediaAttachment.h"
#include "media/MessageMediaPolicy.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <optional>
#include <vector>

namespace nolu {

bool isVideoAttachment(const ChatMediaAttachment& a);
bool isImageAttachment(const ChatMediaAttachment& a);
// A sound file: an audio content type, or a sound file's name.
bool isAudioAttachment(const ChatMediaAttachment& a);

// Media of a message is fetched by isAllowedMessageMediaUrl (media/MessageMediaPolicy.h).
// The user's token goes only to the API's own origin.
bool mayCarryUserToken(const QUrl& url, const QUrl& apiBaseUrl);

// The grid of a message's attachments: at most 9 tiles under a message
// (the ninth carrying "+N"), 1 to 3 columns, tiles 6 apart.
struct AttachmentGridLayout {
  int shown = 0;
  int overflow = 0;
  int columns = 0;
  double tileWidth = 0;
  double tileHeight = 0;
  double height = 0;
  double width = 0;  // what the grid takes of the width it was given
};
// By count and the kind of the first: a lone file gets a low tile at most
// kLoneFileTileWidth wide, a lone picture or video a wide one.
inline constexpr double kLoneFileTileWidth = 280;
AttachmentGridLayout attachmentGridLayout(int count, bool firstIsMedia, bool collapse, double width);
AttachmentGridLayout attachmentGridLayout(const std::vector<ChatMediaAttachment>& attachments, bool collapse,
                                          double width);
// A lone picture whose size is known takes its own shape instead of the
// width given: its height at most the lone tile's (never above its own
// pixels), its width from its aspect, capped by the width. The bubble hugs
// it, with no bars beside it.
AttachmentGridLayout fitLonePicture(AttachmentGridLayout grid, QSizeF picture);
// Position of each attachment in the list of media (images and videos); -1
// for other files.
std::vector<int> attachmentMediaIndexes(const std::vector<ChatMediaAttachment>& attachments);

// One tile of the grid as the bubble shows it.
struct ChatAttachmentTile {
  QString mediaUrl;  // empty when the address is refused
  QString kind;      // "image", "video" or "file"
  QString label;
  int mediaIndex = -1;
  QString sizeText = {};     // "2.0 kB"; empty when the size is not known
  QString contentType = {};  // the sender's mime type, "" when none was given

  // {mediaUrl, kind, label, mediaIndex, sizeText, contentType}: what a
  // tile's QML reads.
  QVariantMap toVariantMap() const;
  friend bool operator==(const ChatAttachmentTile&, const ChatAttachmentTile&) = default;
};
// A tile's address is empty (shown as a refused link) unless the policy
// allows it, or it is a tailnet host's that the route fetches through its
// proxy.
std::vector<ChatAttachmentTile> attachmentTiles(const std::vector<ChatMediaAttachment>& attachments,
                                                const QUrl& apiBaseUrl, const MediaFetchRoute* tailnetMedia);
QVariantList attachmentTileList(const std::vector<ChatAttachmentTile>& tiles);

// What QML reads for a grid whose tiles the row computed.
class ChatAttachmentGridRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // {shown, overflow, columns, tileWidth, tileHeight, height, width}; a lone
  // picture of a known `picture` size takes its own shape.
  Q_INVOKABLE QVariantMap layout(const QVariantList& tiles, bool collapse, double width,
                                 QSizeF picture = QSizeF()) const;
  // A local picture's size in pixels from its header (empty when it is not
  // a readable local picture): the viewer shows smaller ones at 100 %.
  Q_INVOKABLE QSizeF localImageSize(const QUrl& url) const;
};

}  // namespace nolu
