#pragma once

#include <QtQml/qqmlregistration.h>
#include "auth/AuthRecords.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/nav/LeaveGuard.h"
#include "core/wiring/Callback.h"
#include "settings/profile/AvatarImage.h"
#include "settings/profile/ProfileRequests.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

namespace nolu {

class AuthService;
class Clock;

// What the me tab drives outside itself.
struct MeTabDeps {
  // One picture from the gallery or the camera; none when cancelled.
  Callback<QCoro::Task<std::optional<QString>>(bool fromCamera)> pickImage;
  // Whether a camera can take the picture.
  Callback<bool()> hasCamera;
  // The avatar cropper; empty: the centred square (centreSquareAvatar).
  CropAvatar cropAvatar;
  EvictUserImages evictUserImages;
  // A dialog over the root navigator with the given content.
  Callback<QCoro::Task<std::optional<QVariant>>(QUrl content, QVariantMap properties, bool dismissible)> showRootDialog;
  Callback<void(int dialogId)> closeDialog;
  Callback<QCoro::Task<bool>(QString title, QString message, QString cancel, QString confirm)> confirm;
  Callback<void(const QString& route, const QVariantMap& arguments)> navigateToRoute;
  Callback<QString()> currentRoute;
  Callback<void()> navigateToLogin;
  // Asked before the sign-out: unsaved work on the page shown holds it, and
  // the sign-out runs once the user let that work go (never when they keep it).
  LeaveGuard holdLeave;
  // Closes the IM link (before the sign-out).
  Callback<void()> disconnectIm;
  // Opens the my-QR page; false when nothing can show it.
  Callback<bool()> openMyQr;
  Callback<void(const QString& text, bool error)> toast;
};

// The settings ("me") tab: the signed-in user's profile card, its entries,
// the avatar preview and change, the profile editor and the sign-out.
class MeTabController : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the home route")
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY profileChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
  Q_PROPERTY(QString usernameLine READ usernameLine NOTIFY profileChanged)
  Q_PROPERTY(QString emailLine READ emailLine NOTIFY profileChanged)
  Q_PROPERTY(QString introduction READ introduction NOTIFY profileChanged)
  Q_PROPERTY(QString initial READ initial NOTIFY profileChanged)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY avatarChanged)
  Q_PROPERTY(bool profileSaving READ profileSaving NOTIFY profileSavingChanged)
  Q_PROPERTY(bool avatarUploading READ avatarUploading NOTIFY avatarUploadingChanged)
  Q_PROPERTY(qint64 avatarVersion READ avatarVersion NOTIFY avatarChanged)
  Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)

 public:
  MeTabController(AuthService& auth, Clock& clock, MeTabDeps deps, QObject* parent = nullptr);
  ~MeTabController() override;

  // First use of the tab: the profile is fetched when it lacks an e-mail.
  void onReady() override;
  QCoro::Task<> refreshProfileIfIncomplete();

  bool signedIn() const;
  QString displayName() const;
  QString usernameLine() const;
  QString emailLine() const;
  QString introduction() const;
  QString initial() const;
  QString avatarUrl() const { return displayAvatarUrl(profileAvatarUrl()); }
  bool profileSaving() const { return profileSaving_; }
  bool avatarUploading() const { return avatarUploading_; }
  qint64 avatarVersion() const { return avatarVersion_; }
  bool hasCamera() const { return deps_.hasCamera(); }

  Q_INVOKABLE QString displayAvatarUrl(const QString& url) const;
  void bumpAvatarVersion();

  // The entries of the tab, in order: {key, titleKey, icon, colour, route}.
  Q_INVOKABLE static QVariantList entries();
  Q_INVOKABLE void openEntry(const QString& key);
  // The avatar preview: {inset, vertical, side} for a window of w × h.
  Q_INVOKABLE static QVariantMap avatarPreviewGeometry(double width, double height);

  Q_INVOKABLE void openAvatarPreview();
  // A tap on the preview's picture (the preview closes itself first).
  Q_INVOKABLE void previewTapped();
  Q_INVOKABLE void openEditProfile() { runEditProfile(); }
  Q_INVOKABLE void openMyQr();
  Q_INVOKABLE void confirmLogout() { runLogout(); }
  // The editor's save: the dialog stays open on a failure.
  Q_INVOKABLE void saveProfile(int dialogId, const QString& nickname, const QString& introduction,
                               const QString& username);
  // The editor's profile as it was when it opened.
  Q_INVOKABLE QVariantMap editingProfile() const;

  QCoro::Task<> chooseAvatarSource();
  QCoro::Task<> pickAndUploadAvatar(bool fromCamera);
  QCoro::Task<> refreshProfileAfterAvatar();
  QCoro::Task<bool> save(int dialogId, QString nickname, QString introduction, QString username);
  QCoro::Task<> runEditProfile();
  QCoro::Task<> runLogout();
  // The sign-out of the settings: the link closes, the server hears of it,
  // and the app goes to "/login" unless it is there already.
  QCoro::Task<> signOutFromSettings();

 Q_SIGNALS:
  void profileChanged();
  void avatarChanged();
  void profileSavingChanged();
  void avatarUploadingChanged();

 private:
  QString profileAvatarUrl() const;
  void setProfileSaving(bool saving);
  void setAvatarUploading(bool uploading);
  void toast(const QString& text, bool error = true);

  QPointer<AuthService> auth_;
  Clock& clock_;
  MeTabDeps deps_;
  bool profileSaving_ = false;
  bool avatarUploading_ = false;
  qint64 avatarVersion_ = 0;
  std::optional<UserProfile> editing_;
  AliveFlag alive_;
};

// profileSaveFailureText and usernameSaveFailureText of the editor.
QString profileSaveFailureText(const ApiResult<>& result, const QString& fallback);
QString usernameSaveFailureText(const ApiResult<>& result, bool profileSaved);

}  // namespace nolu
