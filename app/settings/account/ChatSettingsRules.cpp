/*
 * Pure rules behind the chat settings: which agents a picker offers, which one counts as selected,
 * and how stored values, colours and picked file names are turned into what the page or the upload
 * uses. Results depend only on the arguments and fixed tables.
 */
#include "settings/account/ChatSettingsRules.h"

#include "core/i18n/Translations.h"

#include <cmath>

namespace nolu {

std::vector<AgentModel> offeredAgents(const std::vector<AgentModel>& all, AgentPicker picker) {
  std::vector<AgentModel> out;
  for (const AgentModel& a : all) {
    if (a.status != 1) continue;
    if (picker != AgentPicker::defaultAgent && a.provider_type != 4) continue;
    out.push_back(a);
  }
  return out;
}

// Only the stored id is trimmed, so " a7 " selects an offered agent "a7". An id whose agent is no
// longer offered gives no selection.
QString pickerSelection(const QString& storedId, const std::vector<AgentModel>& offered) {
  const QString id = storedId.trimmed();
  if (id.isEmpty()) return {};
  for (const AgentModel& a : offered)
    if (a.id == id) return id;
  return {};
}

const char* friendAddSettingTextKey(int value) {
  switch (value) {
    case 2:
      return textKey("settings_chat_friend_add_auto_approve");
    case 3:
      return textKey("settings_chat_friend_add_forbidden");
    // Value 1 also arrives here.
    default:
      return textKey("settings_chat_friend_add_need_approval");
  }
}

// Every entry is fully opaque; the alpha byte matters because swatches are compared with the
// current colour as whole ARGB values.
const QList<QRgb>& chatBackgroundPalette() {
  static const QList<QRgb> palette = {0xFFF2F2F2, 0xFFFFFFFF, 0xFFFFF3E0, 0xFFE8F5E9, 0xFFE3F2FD, 0xFFEDE7F6,
                                      0xFFFFEBEE, 0xFFFFFDE7, 0xFFCFD8DC, 0xFFE0F2F1, 0xFFF3E5F5, 0xFFFFF8E1};
  return palette;
}

QString colorHexLabel(QRgb color) {
  // The mask drops alpha and the zero padding keeps six digits: 0xFF00000A becomes "#00000A".
  return u'#' + QStringLiteral("%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// For white, luminance 1 gives 21 against 1, so the mark is black; for black, luminance 0 gives 1
// against 21, so it is white. The switch lies near luminance 0.18.
QRgb pickBrightnessColor(QRgb swatch) {
  // Relative luminance of sRGB, as the WCAG contrast rule measures it.
  auto channel = [](int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * channel(qRed(swatch)) + 0.7152 * channel(qGreen(swatch)) + 0.0722 * channel(qBlue(swatch));
  // Whichever of black and white contrasts more with the swatch.
  return (l + 0.05) / 0.05 > 1.05 / (l + 0.05) ? 0xFF000000 : 0xFFFFFFFF;
}

QString backgroundUploadFileName(const QString& pickedPath, qint64 nowMs) {
  // Accepts both separators. With neither, the index is -1 and mid(0) keeps the whole string; a
  // path ending in a separator leaves an empty name and takes the fallback.
  const qsizetype slash = std::max(pickedPath.lastIndexOf(u'/'), pickedPath.lastIndexOf(u'\\'));
  const QString name = pickedPath.mid(slash + 1).trimmed();
  if (!name.isEmpty()) return name;
  return QStringLiteral("chat_background_%1.png").arg(nowMs / 1000);
}

// Only the text after the last dot counts, in any case: "a.b.JPG" is image/jpeg. A name with no
// dot or another extension is sent as PNG.
QString imageContentTypeForName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
  if (ext == QLatin1String("webp")) return QStringLiteral("image/webp");
  if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
  if (ext == QLatin1String("heic")) return QStringLiteral("image/heic");
  if (ext == QLatin1String("heif")) return QStringLiteral("image/heif");
  if (ext == QLatin1String("bmp")) return QStringLiteral("image/bmp");
  return QStringLiteral("image/png");
}

}  // namespace nolu
