#pragma once

#include "core/prefs/PreferenceAccess.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>

namespace nolu {

class PreferenceStore;

// The chat screen's background: a colour and an optional image URL.
struct ChatBackgroundStyle {
  static constexpr QRgb kDefaultColor = 0xFFF2F2F2;

  QRgb color = kDefaultColor;  // 32-bit ARGB, sRGB
  QString imageUrl;            // empty: no image

  bool operator==(const ChatBackgroundStyle& o) const { return color == o.color && imageUrl == o.imageUrl; }

  // The colour a chat shows for a stored one: the default is the light
  // theme's, so in the dark theme a chat left at the default shows the
  // theme's page colour instead; a chosen colour shows as it is.
  static QColor shownColor(QRgb color);
};

// The chat background, kept per user under
// "chat_background_style_v1:<user id>" ("__anonymous__" when nobody is signed
// in) as the JSON object {"color": <ARGB integer>, "image_url": <string>}.
// Every setter first makes sure the style belongs to the current user, so a
// background chosen by one account is never written under another's key.
class ChatBackgroundService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color NOTIFY styleChanged)
  Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY styleChanged)
  Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
 public:
  static constexpr const char* kKeyPrefix = "chat_background_style_v1";
  static constexpr const char* kAnonymousUserKey = "__anonymous__";

  // Answers the signed-in user's id, or empty text.
  using CurrentUserId = std::function<QString()>;

  ChatBackgroundService(PreferenceStore* store, CurrentUserId currentUserId, QObject* parent = nullptr);

  const ChatBackgroundStyle& style() const { return style_; }
  QColor color() const { return QColor::fromRgba(style_.color); }
  QString imageUrl() const { return style_.imageUrl; }
  bool uploading() const { return uploading_; }
  const QString& userKey() const { return userKey_; }

  static QString storageKey(const QString& userKey);
  QString currentUserKey() const;

  // The stored style of a user key; the default style for anything missing
  // or unreadable, never an error.
  ChatBackgroundStyle load(const QString& userKey) const;
  // style := load(userKey).
  void reload();
  // On a change of user: the default style at once, then the new user's.
  Q_INVOKABLE void refreshForCurrentUser();
  // Writes the style under the current user key.
  void save();

  // A new colour drops the image.
  Q_INVOKABLE void setColor(const QColor& color);
  // Keeps the colour; the URL is trimmed, an empty one ignored.
  Q_INVOKABLE void setImageUrl(const QString& url);
  // The default colour without an image, stored for the current user.
  Q_INVOKABLE void resetToDefault();
  // Driven by the upload of a background image.
  void setUploading(bool uploading);

 Q_SIGNALS:
  void styleChanged();
  void uploadingChanged();

 private:
  void setStyle(ChatBackgroundStyle style);

  PreferenceAccess prefs_;
  CurrentUserId currentUserId_;
  QString userKey_ = QString::fromLatin1(kAnonymousUserKey);
  ChatBackgroundStyle style_;
  bool uploading_ = false;
};

}  // namespace nolu
