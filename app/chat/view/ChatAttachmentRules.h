#pragma once

#include "markdown/tree/ChatMediaAttachment.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <optional>
#include <vector>

namespace nolu {

bool isVideoAttachment(const ChatMediaAttachment& a);
bool isImageAttachment(const ChatMediaAttachment& a);

// Media taken from a message (its text or its attachments) is fetched only
// over http(s) and never from loopback, link-local or private addresses (a
// sender could make the client call local services), unless it is on the
// API's own host, which serves the uploads.
bool isAllowedMessageMediaUrl(const QUrl& url, const QUrl& apiBaseUrl);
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
};
AttachmentGridLayout attachmentGridLayout(const std::vector<ChatMediaAttachment>& attachments, bool collapse,
                                          double width);
// Position of each attachment in the list of media (images and videos); -1
// for other files.
std::vector<int> attachmentMediaIndexes(const std::vector<ChatMediaAttachment>& attachments);

// What QML reads for a grid.
class ChatAttachmentGridRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // The attachments of an extra map as tiles: mediaUrl (empty when refused),
  // kind ("image", "video", "file"), label, mediaIndex.
  Q_INVOKABLE QVariantList tiles(const QVariantMap& extra, const QString& apiBaseUrl) const;
  // {shown, overflow, columns, tileWidth, tileHeight, height}
  Q_INVOKABLE QVariantMap layout(const QVariantMap& extra, bool collapse, double width) const;
};

}  // namespace nolu
