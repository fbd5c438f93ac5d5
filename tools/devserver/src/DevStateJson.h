#pragma once
// Small conversions between the back end's Qt containers and the JSON rows of
// its state file. Readers are lenient: a missing or mistyped field gives the
// default.
#include "DevJsonText.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <string>
#include <type_traits>

namespace nolu::dev {

inline std::string jsStr(const QString& text) { return text.toStdString(); }

inline qint64 jsInt(const nlohmann::ordered_json& object, const char* key, qint64 fallback = 0) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

inline bool jsFlag(const nlohmann::ordered_json& object, const char* key, bool fallback = false) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline QString jsText(const nlohmann::ordered_json& object, const char* key) { return textOf(object, key); }

// A member that is kept as it stands (an object or a list); `fallback` when absent.
inline nlohmann::ordered_json jsMember(const nlohmann::ordered_json& object, const char* key,
                                       const nlohmann::ordered_json& fallback = nullptr) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

inline nlohmann::ordered_json jsList(const QStringList& values) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const QString& v : values) out.push_back(v.toStdString());
  return out;
}
inline nlohmann::ordered_json jsList(const QSet<QString>& values) {
  QStringList sorted(values.begin(), values.end());
  sorted.sort();  // one text for one set: unchanged rows are not rewritten
  return jsList(sorted);
}
inline QStringList jsStrings(const nlohmann::ordered_json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const nlohmann::ordered_json& v : value)
    if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
  return out;
}
inline QSet<QString> jsStringSet(const nlohmann::ordered_json& value) {
  const QStringList all = jsStrings(value);
  return QSet<QString>(all.begin(), all.end());
}

// QHash<QString, T> as an object with sorted keys (T: QString, int, qint64, bool).
template <typename T>
nlohmann::ordered_json jsMap(const QHash<QString, T>& values) {
  QStringList keys = values.keys();
  keys.sort();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const QString& k : keys) {
    if constexpr (std::is_same_v<T, QString>)
      out[k.toStdString()] = values.value(k).toStdString();
    else
      out[k.toStdString()] = values.value(k);
  }
  return out;
}
template <typename T>
QHash<QString, T> jsMapOf(const nlohmann::ordered_json& value) {
  QHash<QString, T> out;
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    if constexpr (std::is_same_v<T, QString>) {
      if (it->is_string()) out.insert(key, QString::fromStdString(it->get<std::string>()));
    } else if constexpr (std::is_same_v<T, bool>) {
      if (it->is_boolean()) out.insert(key, it->get<bool>());
    } else {
      if (it->is_number_integer()) out.insert(key, T(it->get<qint64>()));
    }
  }
  return out;
}

inline QString jsBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
inline QByteArray jsBytesOf(const nlohmann::ordered_json& object, const char* key) {
  return QByteArray::fromBase64(jsText(object, key).toLatin1());
}

}  // namespace nolu::dev
