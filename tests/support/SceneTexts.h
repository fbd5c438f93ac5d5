#pragma once
// What every QML scene test sets up before loading a page: the Material style
// (once per process, before the first engine) and the app's texts in a locale.
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"

#include <QQuickStyle>
#include <QString>

namespace nolu::test {

inline void useSceneStyleAndTexts(Translations& texts, const QString& locale = QStringLiteral("en_US")) {
  static const bool styled = [] {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return true;
  }();
  Q_UNUSED(styled);
  Translations::setApp(&texts);
  texts.setTables(loadTranslations());
  texts.setLocale(parseSupportedLocale(locale));
}

// The app's texts in a locale for one scope, without the QML style: the
// default lookup (no tables) comes back at the end.
class ScopedAppTexts {
 public:
  explicit ScopedAppTexts(const QString& locale = QStringLiteral("en_US")) {
    Translations::setApp(&texts_);
    texts_.setTables(loadTranslations());
    texts_.setLocale(parseSupportedLocale(locale));
  }
  ~ScopedAppTexts() { Translations::setApp(nullptr); }
  ScopedAppTexts(const ScopedAppTexts&) = delete;
  ScopedAppTexts& operator=(const ScopedAppTexts&) = delete;

 private:
  Translations texts_;
};

}  // namespace nolu::test
