#pragma once

#include "core/AppEnums.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace nolu {

// Which document a text viewer page shows, what to call it and whether the
// client may write changes back. Comes from the host with the document's
// bytes (fromMap) or is made for a downloaded remote file (forRemoteFile).
class TextDocumentDescriptor {
  Q_GADGET
  Q_PROPERTY(QString handle READ handle CONSTANT)
  Q_PROPERTY(QString displayName READ displayName CONSTANT)
  Q_PROPERTY(bool canWrite READ canWrite CONSTANT)

 public:
  static constexpr const char* kDefaultDisplayName = "document.txt";
  static constexpr const char* kRemoteHandlePrefix = "remote:";

  TextDocumentDescriptor() = default;
  TextDocumentDescriptor(QString handle, QString displayName, bool canWrite,
                         TextDocumentSource source = TextDocumentSource::importedCopy);

  // Reads the host's map: `handle` (text; none gives ""), `displayName` (text;
  // none or blank gives "document.txt"), `canWrite` (only the boolean true
  // allows writing), `source` (a member name of TextDocumentSource, exactly;
  // anything else importedCopy), `mimeType` (any value, as text),
  // `byteLength` and `modifiedAt` (numbers; epoch milliseconds for the time).
  // None when `byteLength` or `modifiedAt` is present but not a number.
  static std::optional<TextDocumentDescriptor> fromMap(const QVariantMap& map);

  // A downloaded remote file: handle remoteHandle(identity) (the identity is
  // the attachment URL, or the file server's address, ":" and the path), the
  // file name or "document.txt", never writable.
  static TextDocumentDescriptor forRemoteFile(const QString& identity, const QString& fileName);
  // "remote:" and a decimal number, the same for one identity in every run;
  // the identity itself (a URL with its query) never leaves the client.
  static QString remoteHandle(const QString& identity);

  const QString& handle() const { return handle_; }
  const QString& displayName() const { return displayName_; }
  bool canWrite() const { return canWrite_; }
  TextDocumentSource source() const { return source_; }
  const std::optional<QString>& mimeType() const { return mimeType_; }
  const std::optional<qint64>& byteLength() const { return byteLength_; }
  const std::optional<QDateTime>& modifiedAt() const { return modifiedAt_; }

  // A document without a handle cannot be written back or closed on the
  // host, so it is never opened.
  bool isOpenable() const { return !handle_.isEmpty(); }

  friend bool operator==(const TextDocumentDescriptor&, const TextDocumentDescriptor&) = default;

 private:
  QString handle_;
  QString displayName_ = QString::fromLatin1(kDefaultDisplayName);
  bool canWrite_ = false;
  TextDocumentSource source_ = TextDocumentSource::importedCopy;
  std::optional<QString> mimeType_;
  std::optional<qint64> byteLength_;
  std::optional<QDateTime> modifiedAt_;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::TextDocumentDescriptor)
