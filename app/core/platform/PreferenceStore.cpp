/*
 * Builds the typed reads on the virtual value(), so an implementation supplies only the untyped
 * lookup.
 */
#include "core/platform/PreferenceStore.h"

namespace nolu {

namespace {
template <class T>
std::optional<T> typed(const std::optional<PreferenceValue>& v) {
  // The stored alternative must match exactly: a string "7" is not converted for getInt.
  if (v && std::holds_alternative<T>(*v)) return std::get<T>(*v);
  return std::nullopt;
}
}  // namespace

std::optional<QString> PreferenceStore::getString(const QString& key) const { return typed<QString>(value(key)); }
std::optional<qint64> PreferenceStore::getInt(const QString& key) const { return typed<qint64>(value(key)); }
std::optional<bool> PreferenceStore::getBool(const QString& key) const { return typed<bool>(value(key)); }
std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
  return typed<QStringList>(value(key));
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
  const auto v = value(key);
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(&*v)) return *d;
  // Integers beyond 2^53 may be rounded here.
  if (const auto* i = std::get_if<qint64>(&*v)) return double(*i);
  return std::nullopt;
}

}  // namespace nolu
