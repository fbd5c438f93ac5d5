#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "ChatMarkdownNode.h"

namespace nolu {

// One media attachment of a message, as kept under "attachments" in its
// extra map. The composer writes each as a markdown line at the end of the
// text; the bubble shows the attachments itself and strips those lines.
struct ChatMediaAttachment {
  QString mediaUrl;
  QString attachmentType;
  QString fileName;
  QString contentType;
  qint64 fileSize = -1;  // bytes; -1 when the sender did not say

  // None unless both the address and the type are present.
  static std::optional<ChatMediaAttachment> fromJson(const MarkdownJson& json);
  MarkdownJson toJson() const;
  bool isImage() const;
  QString toMarkdownLine() const;

  friend bool operator==(const ChatMediaAttachment&, const ChatMediaAttachment&) = default;
};

std::vector<ChatMediaAttachment> parseMessageAttachments(const MarkdownJson& extra);
QString joinAttachmentLines(const std::vector<ChatMediaAttachment>& attachments);
// The text without the lines that are its own attachments' markdown lines.
QString stripAttachmentLines(const QString& text, const std::vector<ChatMediaAttachment>& attachments);
// Those lines, trimmed and without blanks, and the text without them: what a
// view that holds the lines and not the attachments strips.
QStringList attachmentLinesOf(const std::vector<ChatMediaAttachment>& attachments);
QString stripListedLines(const QString& text, const QStringList& ownLines);

}  // namespace nolu
