/*
 * Holds the rules for naming, sorting and sizing chat attachments. Extensions are compared in
 * lower case without the dot, and the same extension helper feeds both the kind and the MIME type
 * lookup. The functions keep no state beyond constant tables built on first use.
 */
#include "chat/attachments/AttachmentRules.h"

#include "core/i18n/Translations.h"

#include <QHash>
#include <cmath>

namespace nolu {

QString attachmentTypeName(ChatAttachmentType type) {
  switch (type) {
    case ChatAttachmentType::image:
      return QStringLiteral("image");
    case ChatAttachmentType::video:
      return QStringLiteral("video");
    case ChatAttachmentType::file:
      break;
  }
  return QStringLiteral("file");
}

// Matches exactly, including case, and reverses attachmentTypeName; another name gives none rather
// than a default.
std::optional<ChatAttachmentType> attachmentTypeFromName(const QString& name) {
  if (name == u"image") return ChatAttachmentType::image;
  if (name == u"video") return ChatAttachmentType::video;
  if (name == u"file") return ChatAttachmentType::file;
  return std::nullopt;
}

const QStringList& allowedDocumentExtensions() {
  static const QStringList list = {"pdf", "doc",  "docx", "xls", "xlsx", "ppt", "pptx", "txt", "md",
                                   "csv", "json", "xml",  "zip", "rar",  "7z",  "tar",  "gz"};
  return list;
}

const QStringList& imageExtensions() {
  static const QStringList list = {"jpg", "jpeg", "png", "webp", "gif", "bmp", "heic", "heif", "svg"};
  return list;
}

const QStringList& videoExtensions() {
  static const QStringList list = {"mp4", "mov", "m4v", "webm", "mkv", "avi"};
  return list;
}

// attachmentKindOf does not consult this list, so "song.mp3" counts as a file.
const QStringList& audioExtensions() {
  static const QStringList list = {"mp3", "m4a", "aac", "ogg", "oga", "opus", "wav", "flac"};
  return list;
}

// "a.tar.GZ" gives "gz"; a name without a dot, or ending in one, gives an empty string.
QString attachmentExtensionOf(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0 || dot == fileName.size() - 1) return QString();
  return fileName.mid(dot + 1).toLower();
}

// An image or video MIME type wins over the name: "clip.mp4" sent as "image/png" is an image.
// Other types, or none, leave the choice to the extension.
ChatAttachmentType attachmentKindOf(const QString& fileName, const QString& mimeType) {
  const QString mime = mimeType.toLower();
  if (mime.startsWith(u"image/")) return ChatAttachmentType::image;
  if (mime.startsWith(u"video/")) return ChatAttachmentType::video;
  const QString ext = attachmentExtensionOf(fileName);
  if (imageExtensions().contains(ext)) return ChatAttachmentType::image;
  if (videoExtensions().contains(ext)) return ChatAttachmentType::video;
  return ChatAttachmentType::file;
}

// The kind matters only when the extension is not in the table: "photo" as an image gives
// "image/png", while "a.pdf" stays a PDF whatever the kind.
QString mimeTypeForExtension(const QString& fileName, ChatAttachmentType kind) {
  static const QHash<QString, QString> table = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"m4v", "video/x-m4v"},
      {"webm", "video/webm"},
      {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"wav", "audio/wav"},
      {"flac", "audio/flac"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"tar", "application/x-tar"},
      {"gz", "application/gzip"},
  };
  const auto it = table.find(attachmentExtensionOf(fileName));
  if (it != table.end()) return *it;
  switch (kind) {
    case ChatAttachmentType::image:
      return QStringLiteral("image/png");
    case ChatAttachmentType::video:
      return QStringLiteral("video/mp4");
    case ChatAttachmentType::file:
      break;
  }
  return QStringLiteral("application/octet-stream");
}

// Keeps the last path segment, splitting at either slash: "C:\tmp\a.png" gives "a.png". When
// nothing follows the last slash, a name is made, such as "chat_video_1000.mp4" for a video at
// time 1000.
QString generatedAttachmentName(const QString& fileName, ChatAttachmentType kind, qint64 nowMs) {
  const QString trimmed = fileName.trimmed();
  // Without a slash both searches give -1, so the cut below starts at 0 and keeps the whole name.
  const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
  const QString last = trimmed.mid(cut + 1);
  if (!last.isEmpty()) return last;
  const char* ext = kind == ChatAttachmentType::image ? "png" : kind == ChatAttachmentType::video ? "mp4" : "bin";
  return QStringLiteral("chat_%1_%2.%3").arg(attachmentTypeName(kind)).arg(nowMs).arg(QLatin1String(ext));
}

QString compressedImageName(const QString& fileName) {
  const QString trimmed = fileName.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("chat_image_compressed.jpg");
  const qsizetype dot = trimmed.lastIndexOf(u'.');
  // A dot at the very start does not count as an extension: "a.png" becomes "a.jpg", but ".png"
  // becomes ".png.jpg".
  return (dot > 0 ? trimmed.left(dot) : trimmed) + QStringLiteral(".jpg");
}

// Shrinks but does not enlarge: with a long edge of 1600, 4000 x 3000 becomes 1600 x 1200 and 800
// x 600 stays. Sides are held to at least 1, so a long edge of 1000 turns 5000 x 1 into 1000 x 1,
// not a height of 0.
PixelSize fitWithinLongEdge(int longEdge, double width, double height) {
  // std::round rounds halves away from zero.
  const int w = std::max(1, int(std::round(width)));
  const int h = std::max(1, int(std::round(height)));
  // Squares take this branch, where both sides come out as the long edge.
  if (w >= h) {
    if (longEdge < w) return {longEdge, std::max(1, int(std::round(double(longEdge) * h / w)))};
  } else if (longEdge < h) {
    return {std::max(1, int(std::round(double(longEdge) * w / h))), longEdge};
  }
  return {w, h};
}

// The list in the message is built from the allowed extensions themselves, so a change there shows
// up here without further edits.
QString unsupportedDocumentText() {
  return i18n("chat_attachment_file_unsupported") + QStringLiteral("（") +
         allowedDocumentExtensions().join(QStringLiteral(", ")) + QStringLiteral("）");
}

}  // namespace nolu
