/*
 * Reads a message's attachments from its extra JSON, writes each back as JSON or as one markdown
 * line, and takes those lines out of the message text again. Parsing drops an entry without an
 * address or a type, so attachments that come from it have both. Stripping compares trimmed lines
 * of the text with the lines toMarkdownLine() makes, so a change of that format would leave lines
 * written in the old one standing in the text.
 */
#include "ChatMediaAttachment.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace nolu {
namespace {

// A missing key and a JSON null both give an empty string. A value that is not a string is kept as
// its JSON text, so the number 12 becomes "12".
QString attachmentField(const MarkdownJson& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed();
  return QString::fromStdString(it->dump()).trimmed();
}

const QRegularExpression& attachmentLineBreak() {
  static const QRegularExpression re(QStringLiteral("\\r?\\n"));
  return re;
}

}  // namespace

std::optional<ChatMediaAttachment> ChatMediaAttachment::fromJson(const MarkdownJson& json) {
  if (!json.is_object()) return std::nullopt;
  ChatMediaAttachment a{attachmentField(json, "media_url"), attachmentField(json, "attachment_type"),
                        attachmentField(json, "file_name"), attachmentField(json, "content_type")};
  if (a.mediaUrl.isEmpty() || a.attachmentType.isEmpty()) return std::nullopt;
  // A size that is absent, fractional or negative leaves the default of -1, which toJson() leaves
  // out again.
  if (const auto size = json.find("file_size");
      size != json.end() && size->is_number_integer() && size->get<long long>() >= 0)
    a.fileSize = size->get<qint64>();
  return a;
}

MarkdownJson ChatMediaAttachment::toJson() const {
  MarkdownJson j = MarkdownJson::object();
  j["media_url"] = mediaUrl.toStdString();
  j["attachment_type"] = attachmentType.toStdString();
  j["file_name"] = fileName.toStdString();
  j["content_type"] = contentType.toStdString();
  if (fileSize >= 0) j["file_size"] = fileSize;
  return j;
}

bool ChatMediaAttachment::isImage() const {
  return attachmentType == u"image" || contentType.toLower().startsWith(QStringLiteral("image/"));
}

QString ChatMediaAttachment::toMarkdownLine() const {
  // Angle brackets let the address hold spaces or parentheses without ending the markdown link
  // early.
  const QString address = u'<' + mediaUrl.trimmed() + u'>';
  if (isImage()) return QStringLiteral("![image](") + address + u')';
  QString label = fileName.trimmed();
  // Backslashes come first: doubled after the brackets, they would double the escapes just added.
  // The name a[1] becomes a\[1\] in the label.
  label.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
  label.replace(QStringLiteral("["), QStringLiteral("\\["));
  label.replace(QStringLiteral("]"), QStringLiteral("\\]"));
  if (label.isEmpty()) label = attachmentType;
  return u'[' + label + QStringLiteral("](") + address + u')';
}

std::vector<ChatMediaAttachment> parseMessageAttachments(const MarkdownJson& extra) {
  std::vector<ChatMediaAttachment> out;
  if (!extra.is_object()) return out;
  const auto it = extra.find("attachments");
  if (it == extra.end() || !it->is_array()) return out;
  for (const MarkdownJson& item : *it)
    if (auto a = ChatMediaAttachment::fromJson(item)) out.push_back(std::move(*a));
  return out;
}

QString joinAttachmentLines(const std::vector<ChatMediaAttachment>& attachments) {
  QStringList lines;
  for (const ChatMediaAttachment& a : attachments)
    if (QString l = a.toMarkdownLine(); !l.isEmpty()) lines << l;
  return lines.join(u'\n');
}

QStringList attachmentLinesOf(const std::vector<ChatMediaAttachment>& attachments) {
  QStringList out;
  // A file name may hold a line break, so one attachment can give several lines; splitting the
  // joined text makes each an entry that stripListedLines() can match.
  for (const QString& l : joinAttachmentLines(attachments).split(attachmentLineBreak()))
    if (const QString t = l.trimmed(); !t.isEmpty() && !out.contains(t)) out << t;
  return out;
}

QString stripListedLines(const QString& text, const QStringList& ownLines) {
  if (text.trimmed().isEmpty() || ownLines.isEmpty()) return text;
  const QSet<QString> own(ownLines.begin(), ownLines.end());
  QStringList kept;
  bool dropped = false;
  for (const QString& l : text.split(attachmentLineBreak())) {
    if (own.contains(l.trimmed()))
      dropped = true;
    else
      kept << l;
  }
  // Without a match the text goes back as it came; joining would turn its "\r\n" breaks into "\n".
  return dropped ? kept.join(u'\n') : text;
}

QString stripAttachmentLines(const QString& text, const std::vector<ChatMediaAttachment>& attachments) {
  if (text.trimmed().isEmpty() || attachments.empty()) return text;
  return stripListedLines(text, attachmentLinesOf(attachments));
}

}  // namespace nolu
