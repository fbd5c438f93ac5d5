/*
 * Keeps the current user's chat background in memory and mirrors it to the preference store as
 * JSON. Changes go through setStyle(), which signals only a real difference, and the public
 * setters then save. Before changing anything they call refreshForCurrentUser(), so userKey_ and
 * style_ move to a new user together. Without a store the style still works but lasts only as long
 * as the object.
 */
#include "core/prefs/ChatBackgroundService.h"

#include "core/platform/PreferenceStore.h"
#include "core/theme/AppTheme.h"

#include <nlohmann/json.hpp>

namespace nolu {

QColor ChatBackgroundStyle::shownColor(QRgb color) {
  if (color == kDefaultColor && currentAppTheme().isDark()) return currentAppTheme().colours.pageBackground;
  return QColor::fromRgba(color);
}

ChatBackgroundService::ChatBackgroundService(PreferenceStore* store, CurrentUserId currentUserId, QObject* parent)
    : QObject(parent),
      prefs_(store, QStringLiteral("skip chat background persistence: ")),
      currentUserId_(std::move(currentUserId)) {
  // Set directly rather than through setStyle(), as nothing can be connected to the signal yet.
  userKey_ = currentUserKey();
  style_ = load(userKey_);
}

QString ChatBackgroundService::storageKey(const QString& userKey) {
  return QString::fromLatin1(kKeyPrefix) + u':' + userKey;
}

QString ChatBackgroundService::currentUserKey() const {
  const QString id = currentUserId_ ? currentUserId_() : QString();
  return id.isEmpty() ? QString::fromLatin1(kAnonymousUserKey) : id;
}

ChatBackgroundStyle ChatBackgroundService::load(const QString& userKey) const {
  PreferenceStore* s = prefs_.get();
  if (!s) return {};
  const QString stored = s->getString(storageKey(userKey)).value_or(QString());
  if (stored.isEmpty()) return {};
  const QByteArray bytes = stored.toUtf8();
  // Exceptions are switched off, so malformed text gives a discarded value, which the next line
  // turns into the default style.
  const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  const auto color = json.find("color");
  // The colour is required: an object holding only an image URL loads as the default style.
  if (color == json.end() || !color->is_number_integer()) return {};
  // Negative integers are accepted as well: -855310 masks to 0xFFF2F2F2, the default colour.
  ChatBackgroundStyle style;
  // The low 32 bits are the ARGB value, whatever the integer's sign.
  style.color = color->is_number_unsigned() ? QRgb(color->get<std::uint64_t>() & 0xFFFFFFFFu)
                                            : QRgb(std::uint64_t(color->get<std::int64_t>()) & 0xFFFFFFFFu);
  const auto url = json.find("image_url");
  if (url != json.end() && url->is_string()) style.imageUrl = QString::fromStdString(url->get<std::string>());
  return style;
}

void ChatBackgroundService::setStyle(ChatBackgroundStyle style) {
  if (style == style_) return;
  style_ = std::move(style);
  Q_EMIT styleChanged();
}

void ChatBackgroundService::reload() { setStyle(load(userKey_)); }

void ChatBackgroundService::refreshForCurrentUser() {
  const QString key = currentUserKey();
  if (key == userKey_) return;
  // The key changes first because reload() reads by it; the reset then keeps the previous user's
  // background from showing during the load.
  userKey_ = key;
  setStyle({});
  reload();
}

void ChatBackgroundService::save() {
  PreferenceStore* s = prefs_.get();
  if (!s) return;
  nlohmann::ordered_json json;
  json["color"] = std::uint32_t(style_.color);
  json["image_url"] = style_.imageUrl.toStdString();
  s->setString(storageKey(userKey_), QString::fromStdString(json.dump()));
}

void ChatBackgroundService::setColor(const QColor& color) {
  refreshForCurrentUser();
  setStyle({color.rgba(), QString()});
  save();
}

void ChatBackgroundService::setImageUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return;
  refreshForCurrentUser();
  // The colour is read after the refresh, so it is the current user's and not that of whoever was
  // signed in before.
  setStyle({style_.color, trimmed});
  save();
}

void ChatBackgroundService::resetToDefault() {
  refreshForCurrentUser();
  setStyle({});
  // Stores the default explicitly rather than removing the key.
  save();
}

void ChatBackgroundService::setUploading(bool uploading) {
  if (uploading == uploading_) return;
  uploading_ = uploading;
  Q_EMIT uploadingChanged();
}

}  // namespace nolu
