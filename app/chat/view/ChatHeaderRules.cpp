/*
 * Works out the chat header's subtitle, its colour, the visitor banner and the avatar key from the
 * values passed in, and keeps no state between calls.
 */
#include "chat/view/ChatHeaderRules.h"

#include "core/i18n/Translations.h"

#include <QStringList>

namespace nolu {

QString chatMemberCountText(int memberCount) {
  if (memberCount < 1) return i18n("chat_group");
  // The number is put in front here, so the plural form supplies only the word.
  return QString::number(memberCount) + QLatin1Char(' ') + i18nPlural("chat_members", memberCount);
}

QString chatHeaderSubtitle(bool isGroup, int memberCount) {
  return isGroup ? chatMemberCountText(memberCount) : QString();
}

QColor chatHeaderSubtitleColor(bool connected) {
  return connected ? QColor(0x1F, 0x9D, 0x63) : QColor(0xD6, 0x49, 0x49);
}

namespace {
// Numbers and booleans come out as their JSON text (42 gives "42"); a missing key, null, array or
// object gives an empty string, which the banner leaves out.
QString headerRulesField(const Json& info, const char* key) {
  if (!info.is_object()) return QString();
  const auto it = info.find(key);
  if (it == info.end() || it->is_null()) return QString();
  if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed();
  if (it->is_number() || it->is_boolean()) return QString::fromStdString(it->dump()).trimmed();
  return QString();
}
}  // namespace

QString visitorBannerText(const Json& info) {
  QStringList parts;
  const QString site = headerRulesField(info, "site_name");
  const QString name = headerRulesField(info, "visitor_name");
  const QString email = headerRulesField(info, "visitor_email");
  const QString page = headerRulesField(info, "last_page_url");
  if (!site.isEmpty()) parts << i18n("chat_visitor_banner_site").arg(site);
  if (!name.isEmpty())
    parts << i18n("chat_visitor_banner_visitor").arg(name);
  else if (!email.isEmpty())
    parts << i18n("chat_visitor_banner_visitor").arg(email);
  if (!page.isEmpty()) parts << i18n("chat_visitor_banner_page").arg(page);
  return parts.join(QStringLiteral("  ·  "));
}

QString chatHeaderAvatarSeed(bool isGroup, const QString& sessionId, bool privateAgentChat, const QString& peerId,
                             const QString& peerUserId, const QString& headerTitle) {
  const QString sid = sessionId.trimmed();
  if (isGroup) return sid.isEmpty() ? headerTitle : sid;
  // The prefix keeps an agent's key apart from a user's with the same id: peerId " 7 " gives
  // "agent:7". A blank peer id falls through to the session id, and the title, which can change,
  // comes last.
  if (privateAgentChat && !peerId.trimmed().isEmpty()) return QStringLiteral("agent:") + peerId.trimmed();
  if (!privateAgentChat && !peerUserId.trimmed().isEmpty()) return peerUserId.trimmed();
  return sid.isEmpty() ? headerTitle : sid;
}

}  // namespace nolu
