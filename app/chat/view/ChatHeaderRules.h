#pragma once

#include "core/json/Json.h"

#include <QColor>
#include <QString>

namespace nolu {

// A group's member count in the language's form for it ("1 member",
// "12 members"), or "Group" before the count is known.
QString chatMemberCountText(int memberCount);
// The member-count line of a group header; empty for a private chat.
QString chatHeaderSubtitle(bool isGroup, int memberCount);
// Green while the IM link is connected, red while it is not.
QColor chatHeaderSubtitleColor(bool connected);

// The visitor banner's one line: site, visitor (name, else e-mail) and page
// joined by "  ·  "; empty when the visitor info holds none of them.
QString visitorBannerText(const Json& visitorInfo);

// The header avatar's palette key.
QString chatHeaderAvatarSeed(bool isGroup, const QString& sessionId, bool privateAgentChat, const QString& peerId,
                             const QString& peerUserId, const QString& headerTitle);

}  // namespace nolu
