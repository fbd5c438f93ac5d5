/*
 * Implements the QML singleton behind the sign-in pages: region labels, the language choice,
 * captcha images, agreement texts and scroll positions. The language methods work on one
 * Translations object, either provided for the engine or privately owned, while the static methods
 * need no instance state. provide has to run before QML first asks for the singleton, since create
 * looks for the provided instance among the engine's direct children.
 */
#include "auth/login/SignInViews.h"

#include "auth/login/AgreementSections.h"
#include "auth/login/AuthRequests.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/SignInPageController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

#include <QQmlEngine>
#include <QVariantMap>
#include <algorithm>

namespace nolu {

SignInViews::SignInViews(Translations* translations, const Platform* platform, QObject* parent)
    : QObject(parent), translations_(translations), platform_(platform) {
  // Guarantees that translations_ is never null, so the language methods use it without a check.
  if (!translations_) {
    ownTranslations_ = std::make_unique<Translations>();
    translations_ = ownTranslations_.get();
  }
}

SignInViews::~SignInViews() = default;

SignInViews& SignInViews::provide(QQmlEngine& engine, Translations& translations, const Platform& platform,
                                  Callback<void(const SupportedLocale&)> applyLocale) {
  // A second call (a second load on the same engine) keeps the first.
  if (auto* made = engine.findChild<SignInViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  // Making the engine the parent ties the lifetime to it and lets create find the instance.
  auto* views = new SignInViews(&translations, &platform, &engine);
  views->applyLocale_ = std::move(applyLocale);
  // Keeps the JavaScript garbage collector from deleting an object that already belongs to its
  // QObject parent.
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

SignInViews* SignInViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<SignInViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  return new SignInViews(nullptr, nullptr);
}

QString SignInViews::regionEmoji(int region) { return region == 0 ? QStringLiteral("🇨🇳") : QStringLiteral("🌐"); }

QString SignInViews::regionNameKey(int region) {
  return region == 0 ? QString::fromLatin1(textKey("region_cn")) : QString::fromLatin1(textKey("region_global"));
}

QString SignInViews::languageDisplayName() const {
  const std::optional<SupportedLocale>& locale = translations_->locale();
  return locale ? locale->nativeLabel : QStringLiteral("English");
}

// With no saved choice the interface shows the fallback language, and that
// is the row the list marks.
QString SignInViews::currentLanguageTag() const { return translations_->effectiveLocale().tag(); }

QVariantList SignInViews::languages() {
  QVariantList out;
  for (const SupportedLocale& l : supportedLocales()) {
    out << QVariantMap{{QStringLiteral("tag"), l.tag()}, {QStringLiteral("label"), l.nativeLabel}};
  }
  return out;
}

bool SignInViews::chooseLanguage(const QString& tag) {
  const std::optional<SupportedLocale> locale = parseSupportedLocale(tag);
  if (!locale) return false;
  // A provided switch handles the whole change. Otherwise the locale is set here and saved only if
  // the platform has a preference store; the result is true even when nothing could be saved.
  if (applyLocale_) {
    (*applyLocale_)(*locale);
    return true;
  }
  translations_->setLocale(locale);
  if (PreferenceStore* store = platform_ ? platform_->get<PreferenceStore>() : nullptr) saveLocale(store, *locale);
  return true;
}

QString SignInViews::captchaImageUrl(const QString& text) {
  const std::optional<QByteArray> bytes = decodeDataUrlImage(text);
  if (!bytes) return QString();
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes->toBase64());
}

// The nolu:: qualifier reaches the free function; without it the name would resolve to this method
// and recurse.
QVariantList SignInViews::appAgreementSections() { return agreementSectionsForView(nolu::appAgreementSections()); }

QVariantList SignInViews::userAgreementSections() { return agreementSectionsForView(nolu::userAgreementSections()); }

QString SignInViews::digitsOnly(const QString& text) { return PhoneLoginController::digitsOnly(text); }

QString SignInViews::sendCodeText(int countdown, const QString& label) { return sendCodeButtonText(countdown, label); }

double SignInViews::scrollToShow(double contentY, double viewHeight, double contentHeight, double top, double bottom,
                                 double margin) {
  double y = contentY;
  // With a view of 100 at 0, a span of 120 to 150 and a margin of 10, the lower edge 160 lies
  // outside, so y becomes 60.
  if (bottom + margin > y + viewHeight) y = bottom + margin - viewHeight;
  // Checked second so that the top wins for a tall span: 50 to 250 in the same view first gives
  // 160, then 40.
  if (top - margin < y) y = top - margin;
  // The inner max keeps the upper bound from going below 0 when the content is shorter than the
  // view, as std::clamp needs ordered bounds.
  return std::clamp(y, 0.0, std::max(0.0, contentHeight - viewHeight));
}

}  // namespace nolu
