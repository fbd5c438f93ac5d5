/*
 * Backs the me tab: it shows the signed-in user's profile, opens the tab's entries and runs the
 * avatar, profile and sign-out flows. The getters read the current user from AuthService on every
 * call, and the service's change signal is passed on so that views read them again. The flows are
 * coroutines that reach dialogs, pickers and navigation through the callbacks in deps_. Controller
 * and service can go away during a wait, so what is needed afterwards is guarded or copied
 * beforehand. profileSaving_ and avatarUploading_ tell the view what is running and turn away a
 * save or avatar change begun meanwhile.
 */
#include "settings/me/MeTabController.h"

#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"

#include <QFile>
#include <algorithm>

namespace nolu {
namespace {

struct Entry {
  const char* key;
  const char* titleKey;
  const char* icon;
  const char* colour;  // a Theme colour's name
  // Empty for an entry that openEntry handles without navigating.
  const char* route;
};

// The order here is the order entries() hands out. A new row with a route needs no further code,
// since openEntry finds it by its key.
const Entry kEntries[] = {
    {"account", textKey("me_account_settings"), "assets/icons/settings.svg", "info", "/settings"},
    {"qr", textKey("me_my_qr"), "assets/icons/qr_code.svg", "accent", ""},
    {"password", textKey("me_change_password"), "assets/icons/lock.svg", "warning", "/change-password"},
    {"notification", textKey("me_notification"), "assets/icons/notification.svg", "notice", "/settings/notifications"},
    {"privacy", textKey("me_privacy"), "assets/icons/shield.svg", "success", "/settings/privacy"},
    {"storage", textKey("me_storage"), "assets/icons/storage.svg", "voiceDelegate", "/settings/storage"},
    {"help", textKey("me_help"), "assets/icons/help.svg", "activity", "/settings/help"},
    {"about", textKey("me_about"), "assets/icons/info.svg", "textSecondary", "/settings/about"},
};

}  // namespace

QString profileSaveFailureText(const ApiResult<>& result, const QString& fallback) {
  // An expired session can show up as the HTTP status or as the code in the body, and it takes
  // precedence over any message sent along.
  if (result.statusCode == 401 || result.code == 401) return i18n("profile_edit_session_expired");
  return result.message.isEmpty() ? fallback : result.message;
}

QString usernameSaveFailureText(const ApiResult<>& result, bool profileSaved) {
  const QString text = profileSaveFailureText(result, i18n("profile_edit_username_update_failed"));
  // When nickname or introduction were already stored, the reason is set into a partial-success
  // text, so the user learns that part of the edit was kept.
  return profileSaved ? i18n("profile_edit_partial_success").arg(text) : text;
}

MeTabController::MeTabController(AuthService& auth, Clock& clock, MeTabDeps deps, QObject* parent)
    : QObject(parent), auth_(&auth), clock_(clock), deps_(std::move(deps)) {
  // With `this` as context the connection ends together with the controller. The avatar has its
  // own signal, and its url comes from the same user, so both are sent.
  connect(&auth, &AuthService::currentUserChanged, this, [this] {
    Q_EMIT profileChanged();
    Q_EMIT avatarChanged();
  });
}

MeTabController::~MeTabController() = default;

void MeTabController::onReady() { refreshProfileIfIncomplete(); }

QCoro::Task<> MeTabController::refreshProfileIfIncomplete() {
  if (!auth_) co_return;
  const std::optional<UserProfile>& profile = auth_->currentUser();
  // A non-blank email is the sign of a complete profile. The fetch runs when there is no user yet
  // or the email is blank, and its outcome is not reported.
  if (profile && !profile->email.trimmed().isEmpty()) co_return;
  QPointer<AuthService> auth = auth_;
  co_await fetchProfile(*auth);
}

bool MeTabController::signedIn() const { return auth_ && auth_->currentUser().has_value(); }

QString MeTabController::displayName() const {
  // The default name stands for a missing user. A signed-in user with an empty nickname yields an
  // empty name, for which initial() shows "U".
  if (!signedIn()) return i18n("profile_default_nickname");
  return auth_->currentUser()->nickname;
}

QString MeTabController::usernameLine() const {
  return u'@' + (signedIn() ? auth_->currentUser()->username : QString());
}

QString MeTabController::emailLine() const {
  const QString email = signedIn() ? auth_->currentUser()->email.trimmed() : QString();
  return email.isEmpty() ? QStringLiteral("--") : email;
}

QString MeTabController::introduction() const {
  return signedIn() ? auth_->currentUser()->introduction.trimmed() : QString();
}

QString MeTabController::initial() const {
  const QString name = displayName().trimmed();
  // A character outside the basic plane takes two UTF-16 units, and cutting after the first would
  // leave half a pair. So "anna" gives "A", while a name starting with such a character keeps both
  // units.
  return name.isEmpty() ? QStringLiteral("U") : name.left(name.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

QString MeTabController::profileAvatarUrl() const {
  return signedIn() ? auth_->currentUser()->avatarUrlText().trimmed() : QString();
}

QString MeTabController::displayAvatarUrl(const QString& url) const {
  return withVersionQuery(url.trimmed(), avatarVersion_);
}

void MeTabController::bumpAvatarVersion() {
  // The time in milliseconds becomes the version that displayAvatarUrl adds to urls, so a new
  // picture under an unchanged url gets a different address. It is set before the signal, because
  // views then ask for the url again.
  avatarVersion_ = clock_.nowMs();
  Q_EMIT avatarChanged();
}

void MeTabController::setProfileSaving(bool saving) {
  // Setting the same value again sends no signal, so callers may reset the flag without checking
  // it.
  if (saving == profileSaving_) return;
  profileSaving_ = saving;
  Q_EMIT profileSavingChanged();
}

void MeTabController::setAvatarUploading(bool uploading) {
  if (uploading == avatarUploading_) return;
  avatarUploading_ = uploading;
  Q_EMIT avatarUploadingChanged();
}

void MeTabController::toast(const QString& text, bool error) { deps_.toast(text, error); }

QVariantList MeTabController::entries() {
  QVariantList out;
  for (const Entry& e : kEntries) {
    out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(e.key)},
                       {QStringLiteral("titleKey"), QString::fromLatin1(e.titleKey)},
                       {QStringLiteral("icon"), QString::fromLatin1(e.icon)},
                       {QStringLiteral("colour"), QString::fromLatin1(e.colour)},
                       {QStringLiteral("route"), QString::fromLatin1(e.route)}};
  }
  return out;
}

void MeTabController::openEntry(const QString& key) {
  // This entry has an empty route and must branch off before the loop, which would navigate to it.
  // A key found nowhere does nothing.
  if (key == QLatin1String("qr")) return openMyQr();
  for (const Entry& e : kEntries) {
    if (key != QLatin1String(e.key)) continue;
    deps_.navigateToRoute(QString::fromLatin1(e.route), {});
    return;
  }
}

QVariantMap MeTabController::avatarPreviewGeometry(double width, double height) {
  const double inset = std::clamp(0.02 * width, 8.0, 20.0);
  const double vertical = std::clamp(0.08 * height, 40.0, 96.0);
  // At 400 by 800 the inset is 8, the vertical margin 64 and the side 400 - 16 - 40 = 344. At
  // width 1200 the inset stops at 20 and the side at 420; at width 250 the remaining 194 is raised
  // to 220, so the side may exceed the free space.
  const double side = std::clamp(width - 2 * inset - 40, 220.0, 420.0);
  return {{QStringLiteral("inset"), inset}, {QStringLiteral("vertical"), vertical}, {QStringLiteral("side"), side}};
}

void MeTabController::openAvatarPreview() {
  if (avatarUploading_) return;
  deps_.showRootDialog(QUrl(QStringLiteral("qrc:/Nolu/Settings/qml/AvatarPreviewDialog.qml")),
                       {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(this)}}, true);
}

void MeTabController::previewTapped() {
  if (avatarUploading_) return;
  chooseAvatarSource();
}

void MeTabController::openMyQr() {
  if (deps_.openMyQr()) return;
  toast(i18n("common_unknown_error"));
}

QCoro::Task<> MeTabController::chooseAvatarSource() {
  auto alive = alive_.guard();
  // Named before the await: GCC 12 mishandles braced temporaries there.
  const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/AvatarSourceSheet.qml"));
  QVariantMap properties;
  properties.insert(QStringLiteral("hasCamera"), hasCamera());
  const std::optional<QVariant> choice = co_await deps_.showRootDialog(content, properties, true);
  if (!alive || !choice) co_return;
  const QString source = choice->toString();
  // The choice is held in a local, so the second comparison is fine even if the controller went
  // away during the first upload. At most one branch runs.
  if (source == QLatin1String("gallery")) co_await pickAndUploadAvatar(false);
  if (source == QLatin1String("camera")) co_await pickAndUploadAvatar(true);
}

QCoro::Task<> MeTabController::pickAndUploadAvatar(bool fromCamera) {
  if (avatarUploading_ || !auth_) co_return;
  auto alive = alive_.guard();
  const std::optional<QString> picked = co_await deps_.pickImage(fromCamera);
  if (!alive || !picked || picked->isEmpty()) co_return;
  AvatarCropResult crop;
  // The crop callback is optional. Without it centreSquareAvatarOffThread supplies a result of the
  // same type, so the checks below serve both ways.
  if (deps_.cropAvatar) {
    crop = co_await deps_.cropAvatar(*picked);
  } else {
    crop = co_await centreSquareAvatarOffThread(*picked);
  }
  if (!alive) co_return;
  // A failed crop is reported, whereas a cancelled one or an empty image ends the flow without a
  // word.
  if (crop.kind == AvatarCropResult::Kind::failed) {
    toast(i18n("profile_avatar_crop_failed"));
    co_return;
  }
  if (crop.kind == AvatarCropResult::Kind::cancelled || crop.png.isEmpty()) co_return;
  // Raised after picking and cropping, so leaving either of them early has no busy state to clear.
  setAvatarUploading(true);
  QPointer<AuthService> auth = auth_;
  // The bytes are PNG, so the name says so (the picked file's may not).
  // Arguments are named before the await (GCC 12 and coroutine temporaries).
  const QString name = avatarUploadFileName(*picked);
  const EvictUserImages evict = deps_.evictUserImages;
  const QByteArray png = crop.png;
  const ApiResult<QString> result = co_await uploadAvatar(*auth, png, name, evict);
  if (!alive) co_return;
  // Lowered before the result is examined, so that success and failure both end the busy state.
  setAvatarUploading(false);
  if (!result.ok) {
    toast(result.message.isEmpty() ? i18n("profile_avatar_upload_failed") : result.message);
    co_return;
  }
  bumpAvatarVersion();
  // Not awaited, so the success toast does not wait for the profile. The version has already moved
  // for the new picture and moves again if the fetch succeeds, as the fetched profile may carry
  // another url.
  refreshProfileAfterAvatar();
  toast(i18n("profile_avatar_upload_success"), false);
}

QCoro::Task<> MeTabController::refreshProfileAfterAvatar() {
  if (!auth_) co_return;
  auto alive = alive_.guard();
  QPointer<AuthService> auth = auth_;
  const ApiResult<UserProfile> result = co_await fetchProfile(*auth);
  if (alive && result.ok) bumpAvatarVersion();
}

QVariantMap MeTabController::editingProfile() const {
  if (!editing_) return {};
  return {{QStringLiteral("nickname"), editing_->nickname},
          {QStringLiteral("introduction"), editing_->introduction},
          {QStringLiteral("username"), editing_->username},
          {QStringLiteral("usernameModified"), editing_->usernameModified}};
}

QCoro::Task<> MeTabController::runEditProfile() {
  if (!auth_ || !auth_->currentUser()) {
    toast(i18n("common_error"));
    co_return;
  }
  auto alive = alive_.guard();
  // The dialog reads this copy through editingProfile(), so its starting values do not shift when
  // the current user changes while it is open. It has to be filled before the dialog is shown.
  editing_ = *auth_->currentUser();
  setProfileSaving(false);
  const QUrl content(QStringLiteral("qrc:/Nolu/Settings/qml/EditProfileDialog.qml"));
  QVariantMap properties;
  properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(this));
  co_await deps_.showRootDialog(content, properties, false);
  if (!alive) co_return;
  setProfileSaving(false);
}

void MeTabController::saveProfile(int dialogId, const QString& nickname, const QString& introduction,
                                  const QString& username) {
  save(dialogId, nickname, introduction, username);
}

// Answers true when nothing had to change or every change was accepted. Profile and username go
// out in two calls, the profile first: if that one fails the username is not sent, and if the
// username fails the stored profile remains.
QCoro::Task<bool> MeTabController::save(int dialogId, QString nickname, QString introduction, QString username) {
  if (profileSaving_) co_return false;
  const QString n = nickname.trimmed();
  const QString i = normalizedIntroduction(introduction);
  const QString u = username.trimmed();
  if (n.isEmpty()) {
    toast(i18n("profile_edit_nickname_required"));
    co_return false;
  }
  if (!auth_ || !auth_->currentUser()) {
    toast(i18n("common_error"));
    co_return false;
  }
  const UserProfile p = *auth_->currentUser();
  // Both sides are compared trimmed, so added outer spaces count as no change.
  const bool usernameChanged = u != p.username.trimmed();
  if (usernameChanged) {
    // A username can be changed while usernameModified is unset. This test and the pattern apply
    // to a changed name alone, so an old name that breaks the pattern does not block an edit of
    // the nickname.
    if (p.usernameModified) {
      toast(i18n("profile_edit_username_tip_used"));
      co_return false;
    }
    if (!matchesUsernamePattern(u)) {
      toast(i18n("profile_edit_username_rule"));
      co_return false;
    }
  }
  const bool profileChanged = n != p.nickname.trimmed() || i != p.introduction.trimmed();
  auto close = [this, dialogId] { deps_.closeDialog(dialogId); };
  // Nothing to send: the dialog closes without a request and without a success toast.
  if (!profileChanged && !usernameChanged) {
    close();
    co_return true;
  }
  auto alive = alive_.guard();
  QPointer<AuthService> auth = auth_;
  setProfileSaving(true);
  bool profileSaved = false;
  if (profileChanged) {
    // The introduction is passed before the nickname. Both are strings, so the compiler would not
    // notice an exchange.
    const ApiResult<> result = co_await updateProfile(*auth, i, n);
    if (!alive) co_return false;
    if (!result.ok) {
      setProfileSaving(false);
      toast(profileSaveFailureText(result, i18n("profile_edit_update_failed")));
      co_return false;
    }
    profileSaved = true;
  }
  if (usernameChanged) {
    if (!auth) co_return false;
    const ApiResult<> result = co_await updateUsername(*auth, u);
    if (!alive) co_return false;
    if (!result.ok) {
      setProfileSaving(false);
      toast(usernameSaveFailureText(result, profileSaved));
      co_return false;
    }
  }
  setProfileSaving(false);
  // The dialog is closed here and when nothing changed; after a failure it stays open for another
  // try.
  close();
  toast(i18n("common_save_success"), false);
  co_return true;
}

QCoro::Task<> MeTabController::runLogout() {
  auto alive = alive_.guard();
  const bool confirmed =
      co_await deps_.confirm(i18n("me_logout"), i18n("me_logout_confirm"), i18n("me_logout_cancel"), i18n("me_logout"));
  if (!alive || !confirmed) co_return;
  QPointer<MeTabController> self(this);
  // When holdLeave answers true, signing out is left to the callback it was given. That callback
  // may run after the controller is gone, so it holds a weak pointer and then does nothing. On
  // false the sign-out runs right below.
  if (deps_.holdLeave([self] {
        if (self) self->signOutFromSettings();
      }))
    co_return;
  co_await signOutFromSettings();
}

QCoro::Task<> MeTabController::signOutFromSettings() {
  deps_.disconnectIm();
  QPointer<AuthService> auth = auth_;
  // Navigation callbacks outlive the controller: the home route goes first.
  const auto currentRoute = deps_.currentRoute;
  const auto navigateToLogin = deps_.navigateToLogin;
  // The controller may be destroyed during this wait, so the lines after it use the two copied
  // callbacks and no member. Without a service the logout is skipped, but the login page is still
  // opened.
  if (auth) co_await auth->logout(true);
  const QString route = currentRoute();
  // The route is read after the logout, so a login page that is already showing is not opened a
  // second time.
  if (route != QLatin1String("/login")) navigateToLogin();
}

}  // namespace nolu
