#include "core/TextDocument.h"

#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cmath>
#include <limits>

namespace nolu {
namespace {

bool isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// A number taken as an integer (a real truncated); none for a value that is
// not a number or does not fit.
std::optional<qint64> numberAsInteger(const QVariant& value) {
  if (!isNumber(value)) return std::nullopt;
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double d = value.toDouble();
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
  }
  if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
    const qulonglong u = value.toULongLong();
    if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  return value.toLongLong();
}

QString textOrEmpty(const QVariant& value) {
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

TextDocumentDescriptor::TextDocumentDescriptor(QString handle, QString displayName, bool canWrite,
                                               TextDocumentSource source)
    : handle_(std::move(handle)), displayName_(std::move(displayName)), canWrite_(canWrite), source_(source) {}

std::optional<TextDocumentDescriptor> TextDocumentDescriptor::fromMap(const QVariantMap& map) {
  TextDocumentDescriptor d;
  // Typed optional fields first: one of the wrong type refuses the document.
  if (map.contains(QStringLiteral("byteLength"))) {
    const auto length = numberAsInteger(map.value(QStringLiteral("byteLength")));
    if (!length) return std::nullopt;
    d.byteLength_ = *length;
  }
  if (map.contains(QStringLiteral("modifiedAt"))) {
    const auto ms = numberAsInteger(map.value(QStringLiteral("modifiedAt")));
    if (!ms) return std::nullopt;
    d.modifiedAt_ = QDateTime::fromMSecsSinceEpoch(*ms);  // local time
  }

  d.handle_ = textOrEmpty(map.value(QStringLiteral("handle")));
  const QString name = textOrEmpty(map.value(QStringLiteral("displayName")));
  d.displayName_ = name.trimmed().isEmpty() ? QString::fromLatin1(kDefaultDisplayName) : name;
  // Only a real boolean allows writing; the word "true" as text does not.
  const QVariant canWrite = map.value(QStringLiteral("canWrite"));
  d.canWrite_ = canWrite.typeId() == QMetaType::Bool && canWrite.toBool();
  d.source_ = enumFromName(textOrEmpty(map.value(QStringLiteral("source"))), TextDocumentSource::importedCopy);

  const QVariant mime = map.value(QStringLiteral("mimeType"));
  if (mime.isValid() && !mime.isNull()) d.mimeType_ = jsonTextForm(variantToJson(mime));
  return d;
}

QString TextDocumentDescriptor::remoteHandle(const QString& identity) {
  // The same number in every run and on every machine (a QHash seed is
  // per process); 64 bits keep two files of one chat apart.
  const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256);
  const quint64 number = qFromBigEndian<quint64>(digest.constData());
  return QString::fromLatin1(kRemoteHandlePrefix) + QString::number(number);
}

TextDocumentDescriptor TextDocumentDescriptor::forRemoteFile(const QString& identity, const QString& fileName) {
  return TextDocumentDescriptor(remoteHandle(identity),
                                fileName.trimmed().isEmpty() ? QString::fromLatin1(kDefaultDisplayName) : fileName,
                                /*canWrite=*/false, TextDocumentSource::remoteFileBrowser);
}

}  // namespace nolu
