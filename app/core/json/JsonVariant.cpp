/*
 * Converts values between the JSON model and Qt's variants, in both directions. Lists and maps are
 * rebuilt member by member, with one level of recursion for each level of nesting. Qt's own JSON
 * types and script values are first turned into plain variants and then sent through variantToJson
 * again, so one set of rules covers them. A round trip keeps the content but not every type: whole
 * doubles come back as integers and binary data as text.
 */
#include "core/json/JsonVariant.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <cmath>

namespace nolu {

QVariant jsonToVariant(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      // A valid variant that holds nullptr: its isNull() is true, so variantToJson gives null
      // again.
      return QVariant::fromValue(nullptr);
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return qlonglong(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto v = value.get<std::uint64_t>();
      // Whatever fits is handed out signed, so 5 has the same variant type whether it was stored
      // signed or unsigned; only values from 9223372036854775808 up stay unsigned.
      if (v <= quint64(std::numeric_limits<qlonglong>::max())) return qlonglong(v);
      return qulonglong(v);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::binary:
      return QByteArray(reinterpret_cast<const char*>(value.get_binary().data()),
                        static_cast<qsizetype>(value.get_binary().size()));
    case Json::value_t::array: {
      QVariantList list;
      list.reserve(static_cast<qsizetype>(value.size()));
      for (const auto& element : value) list.append(jsonToVariant(element));
      return list;
    }
    case Json::value_t::object: {
      QVariantMap map;
      // QVariantMap sorts by key, so the members' order in the JSON value is lost here.
      for (const auto& [key, element] : value.items()) map.insert(QString::fromStdString(key), jsonToVariant(element));
      return map;
    }
  }
  return QVariant::fromValue(nullptr);
}

namespace {

Json fromDouble(double d) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(d)) return nullptr;
  constexpr double kMaxSafeInteger = 9007199254740992.0;  // 2^53
  // 3.0 becomes the integer 3, while 2.5 and 1e300 stay doubles. The bound also keeps the cast
  // within the range of int64.
  if (std::trunc(d) == d && std::fabs(d) <= kMaxSafeInteger) return static_cast<std::int64_t>(d);
  return d;
}

}  // namespace

Json variantToJson(const QVariant& value) {
  // Tested before the types, since a null variant of type int would otherwise read as 0.
  if (!value.isValid() || value.isNull()) {
    // A null QString is still text for a caller that set it; everything else
    // that is null is JSON null.
    if (value.typeId() == QMetaType::QString) return std::string();
    return nullptr;
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
      return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
      return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return fromDouble(value.toDouble());
    case QMetaType::QString:
      return value.toString().toStdString();
    case QMetaType::QByteArray:
      // The bytes are taken over unchecked; invalid UTF-8 is only replaced when jsonString writes
      // the value.
      return value.toByteArray().toStdString();
    case QMetaType::QStringList: {
      Json list = Json::array();
      for (const QString& s : value.toStringList()) list.push_back(s.toStdString());
      return list;
    }
    case QMetaType::QVariantList: {
      Json list = Json::array();
      for (const QVariant& element : value.toList()) list.push_back(variantToJson(element));
      return list;
    }
    case QMetaType::QVariantMap: {
      Json map = Json::object();
      const QVariantMap source = value.toMap();
      for (auto it = source.cbegin(); it != source.cend(); ++it)
        map[it.key().toStdString()] = variantToJson(it.value());
      return map;
    }
    case QMetaType::QVariantHash: {
      Json map = Json::object();
      // A hash has no fixed order, so the members' order may differ between runs.
      const QVariantHash source = value.toHash();
      for (auto it = source.cbegin(); it != source.cend(); ++it)
        map[it.key().toStdString()] = variantToJson(it.value());
      return map;
    }
    case QMetaType::QJsonValue:
      return variantToJson(value.toJsonValue().toVariant());
    case QMetaType::QJsonObject:
      return variantToJson(value.toJsonObject().toVariantMap());
    case QMetaType::QJsonArray:
      return variantToJson(value.toJsonArray().toVariantList());
    case QMetaType::QJsonDocument: {
      const QJsonDocument doc = value.toJsonDocument();
      // An empty document is not an array and so gives an empty map, not null.
      return doc.isArray() ? variantToJson(doc.array().toVariantList()) : variantToJson(doc.object().toVariantMap());
    }
    default:
      break;
  }
  // QJSValue has no built-in type constant to use as a case label, so its meta type is compared.
  if (value.metaType() == QMetaType::fromType<QJSValue>()) return variantToJson(value.value<QJSValue>().toVariant());
  // Comes last because numbers and booleans convert to text too, and 5 would end up as "5".
  if (value.canConvert<QString>()) return value.toString().toStdString();
  return nullptr;
}

}  // namespace nolu
