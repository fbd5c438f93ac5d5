#pragma once

#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class Platform;
class Translations;
struct SupportedLocale;

// The rules the sign-in pages bind to, reachable from QML as the singleton
// SignInViews. One per engine: the language rules read and change the
// translations the composition provided for that engine and save the choice
// in its platform's preferences (an engine given none offers the languages
// but keeps a choice to itself).
class SignInViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // translations: the interface language read and set (null: a private,
  // empty one); platform: where the choice is saved (null: nowhere).
  SignInViews(Translations* translations, const Platform* platform, QObject* parent = nullptr);
  ~SignInViews() override;

  // Makes the engine's instance (before the engine first uses SignInViews);
  // the engine owns it. applyLocale: how a chosen language is applied, the
  // app's one language switch (the one the settings use).
  static SignInViews& provide(QQmlEngine& engine, Translations& translations, const Platform& platform,
                              Callback<void(const SupportedLocale&)> applyLocale);
  // The engine's singleton: the provided instance, else one without services.
  static SignInViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  // Region chip: "🇨🇳" and "region_cn" for cn (0), "🌐" and "region_global"
  // for every other value.
  Q_INVOKABLE static QString regionEmoji(int region);
  Q_INVOKABLE static QString regionNameKey(int region);
  Q_INVOKABLE static int regionCn() { return 0; }
  Q_INVOKABLE static int regionGlobal() { return 1; }

  // The current interface language's own name ("English" when none is set),
  // and the list the language sheet offers: {tag, label}.
  Q_INVOKABLE QString languageDisplayName() const;
  Q_INVOKABLE static QVariantList languages();
  Q_INVOKABLE QString currentLanguageTag() const;
  // Applies and stores the language; false for an unknown tag.
  Q_INVOKABLE bool chooseLanguage(const QString& tag);

  // A data URL the Image element can show for a captcha given as bare
  // base64 or as a data URL; "" when it does not decode.
  Q_INVOKABLE static QString captchaImageUrl(const QString& text);

  // The send-code button's label: the label, or the seconds left and "s".
  Q_INVOKABLE static QString sendCodeText(int countdown, const QString& label);

  // The sections of the two agreements: [{titleKey, paragraphKeys, bulletKeys}].
  Q_INVOKABLE static QVariantList appAgreementSections();
  Q_INVOKABLE static QVariantList userAgreementSections();

  // Only the digits of a typed phone number or code.
  Q_INVOKABLE static QString digitsOnly(const QString& text);

  // The links row of the sign-in pages: side by side from this width.
  Q_INVOKABLE static bool linksSideBySide(double width, double threshold) { return width >= threshold; }
  // Where a scrolled view must stand so that the span [top, bottom] of its
  // content shows with `margin` around it: unchanged when it already shows,
  // else the nearest position that shows it (its top first when it is taller
  // than the view), kept within the content.
  Q_INVOKABLE static double scrollToShow(double contentY, double viewHeight, double contentHeight, double top,
                                         double bottom, double margin);

 private:
  Translations* translations_;
  const Platform* platform_;
  std::unique_ptr<Translations> ownTranslations_;
  // The provided instance's language switch; one without services sets and
  // stores the choice itself.
  std::optional<Callback<void(const SupportedLocale&)>> applyLocale_;
};

}  // namespace nolu
