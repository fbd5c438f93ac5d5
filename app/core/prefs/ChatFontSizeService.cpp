/*
 * Holds the chat text size as a level and the scale derived from it, and remembers the level
 * between runs. The constructor and setLevel() both pass through applyLevel(), which keeps the two
 * values in step; only setLevel() writes to the store.
 */
#include "core/prefs/ChatFontSizeService.h"

#include "core/platform/PreferenceStore.h"

namespace nolu {

ChatFontSizeService::ChatFontSizeService(PreferenceStore* store, QObject* parent)
    : QObject(parent), prefs_(store, QStringLiteral("skip chat font size persistence: ")) {
  // Stays medium when there is no store, no entry or an unknown name.
  ChatFontSizeLevel level = ChatFontSizeLevel::medium;
  if (PreferenceStore* s = prefs_.get()) {
    const QString stored = s->getString(QString::fromLatin1(kKey)).value_or(QString());
    if (stored == QStringLiteral("small"))
      level = ChatFontSizeLevel::small;
    else if (stored == QStringLiteral("large"))
      level = ChatFontSizeLevel::large;
  }
  applyLevel(level);
}

double ChatFontSizeService::scaleFor(ChatFontSizeLevel level) {
  // Goes by the enumerator's number: 2 gives 1.12, 1 gives 1.0 and 0 gives 0.9, so reordering the
  // enum changes the sizes.
  const int position = int(level);
  if (position > 1) return 1.12;
  if (position > 0) return 1.0;
  return 0.9;
}

QString ChatFontSizeService::storedName(ChatFontSizeLevel level) {
  switch (level) {
    case ChatFontSizeLevel::small:
      return QStringLiteral("small");
    case ChatFontSizeLevel::large:
      return QStringLiteral("large");
    case ChatFontSizeLevel::medium:
      break;
  }
  return QStringLiteral("medium");
}

void ChatFontSizeService::applyLevel(ChatFontSizeLevel level) {
  if (level != level_) {
    level_ = level;
    Q_EMIT levelChanged();
  }
  const double scale = scaleFor(level);
  // Exact comparison works because both sides are the same few constants.
  if (scale != textScale_) {
    textScale_ = scale;
    Q_EMIT textScaleChanged();
  }
}

void ChatFontSizeService::setLevel(ChatFontSizeLevel level) {
  if (level == level_) return;
  applyLevel(level);
  if (PreferenceStore* s = prefs_.get()) s->setString(QString::fromLatin1(kKey), storedName(level));
}

}  // namespace nolu
