#pragma once

#include "core/AppEnums.h"
#include "core/prefs/PreferenceAccess.h"

#include <QObject>

namespace nolu {

class PreferenceStore;

// Text size of chat messages, stored under "chat_font_size_level" as
// "small", "medium" or "large". textScale always follows level.
class ChatFontSizeService : public QObject {
  Q_OBJECT
  Q_PROPERTY(nolu::ChatFontSizeLevel level READ level NOTIFY levelChanged)
  Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
 public:
  static constexpr const char* kKey = "chat_font_size_level";

  explicit ChatFontSizeService(PreferenceStore* store, QObject* parent = nullptr);

  ChatFontSizeLevel level() const { return level_; }
  double textScale() const { return textScale_; }

  static double scaleFor(ChatFontSizeLevel level);
  static QString storedName(ChatFontSizeLevel level);

  // Sets level and textScale; stores nothing.
  void applyLevel(ChatFontSizeLevel level);
  // When the level differs: applies and stores it.
  Q_INVOKABLE void setLevel(nolu::ChatFontSizeLevel level);

 Q_SIGNALS:
  void levelChanged();
  void textScaleChanged();

 private:
  PreferenceAccess prefs_;
  ChatFontSizeLevel level_ = ChatFontSizeLevel::medium;
  double textScale_ = 1.0;
};

}  // namespace nolu
