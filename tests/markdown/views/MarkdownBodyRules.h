#pragma once

// The rules of message bodies shown outside a chat: media from public hosts
// only, and a card link's kind as the link names it (markdown's cardKindOf).
#include "markdown/views/MarkdownRenderRules.h"
#include "media/MessageMediaPolicy.h"

#include <QUrl>

namespace nolu::test {

inline bool publicMediaOnly(const QUrl& url) { return isAllowedMessageMediaUrl(url, QUrl()); }

}  // namespace nolu::test
