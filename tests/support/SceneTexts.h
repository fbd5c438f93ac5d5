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

}  // namespace nolu::test
