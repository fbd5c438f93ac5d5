#pragma once

#include "core/platform/PreferenceStore.h"

#include <QMap>

namespace nolu::test {

// An in-memory preference store. setUnavailable() makes it report the given
// reason, as a store whose file cannot be read would; writes then fail.
class FakePreferenceStore : public PreferenceStore {
 public:
  QString unavailableReason() const override { return unavailable_; }
  std::optional<PreferenceValue> value(const QString& key) const override {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return it.value();
  }
  bool contains(const QString& key) const override { return values_.contains(key); }
  QStringList keys() const override { return values_.keys(); }
  bool setValue(const QString& key, const PreferenceValue& value) override {
    ++writes;
    if (!unavailable_.isEmpty()) return false;
    values_.insert(key, value);
    return true;
  }
  bool remove(const QString& key) override {
    ++writes;
    if (!unavailable_.isEmpty()) return false;
    return values_.remove(key) > 0;
  }

  void setUnavailable(const QString& reason) { unavailable_ = reason; }

  int writes = 0;

 private:
  QMap<QString, PreferenceValue> values_;
  QString unavailable_;
};

}  // namespace nolu::test
