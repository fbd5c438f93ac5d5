#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// ChatAttachmentType (core/AppEnums.h): its name is sent as `attachment_type`.
QString attachmentTypeName(ChatAttachmentType type);
std::optional<ChatAttachmentType> attachmentTypeFromName(const QString& name);

// Limits. Files are checked by their size on disk before a byte is read.
inline constexpr qint64 kImageMaxBytes = 5'242'880;  // what is sent; larger images are re-encoded
inline constexpr qint64 kVideoMaxBytes = 52'428'800;
// Documents are streamed from disk, so the cap is about what storage takes,
// not memory.
inline constexpr qint64 kDocumentMaxBytes = 200LL * 1024 * 1024;
// An image file larger than this is not even looked at.
inline constexpr qint64 kImageInputMaxBytes = 64LL * 1024 * 1024;
// Pixel count read from the header above which an image is refused before
// decoding (a small file can announce a huge canvas).
inline constexpr qint64 kImageMaxPixels = 64LL * 1000 * 1000;
// QImageReader's allocation limit while we decode, in MB.
inline constexpr int kImageAllocationLimitMb = 256;

const QStringList& allowedDocumentExtensions();
const QStringList& imageExtensions();
const QStringList& videoExtensions();
// Sound files (voice clips among them): sent as files of an audio content
// type, played in their message.
const QStringList& audioExtensions();

// The text after the last full stop, lower-cased; empty without one.
QString attachmentExtensionOf(const QString& fileName);
ChatAttachmentType attachmentKindOf(const QString& fileName, const QString& mimeType);
// The MIME type of the name's extension, else the kind's default. SVG is
// sent as what it is: "image/svg+xml".
QString mimeTypeForExtension(const QString& fileName, ChatAttachmentType kind);
// The last path component of the trimmed name; a generated one when empty.
QString generatedAttachmentName(const QString& fileName, ChatAttachmentType kind, qint64 nowMs);
QString compressedImageName(const QString& fileName);

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// Shrinks (never enlarges) so that the long edge is at most `longEdge`.
PixelSize fitWithinLongEdge(int longEdge, double width, double height);

struct ImageCompressionPreset {
  int longEdge;
  int quality;
};
inline constexpr ImageCompressionPreset kImageCompressionPresets[] = {
    {2560, 88}, {2160, 80}, {1920, 72}, {1600, 64}, {1280, 56}};

// The refusal toast of an unsupported document, with the extension list.
QString unsupportedDocumentText();

}  // namespace nolu
