/*
 * Remembers one on/off choice, read at construction and written only when it changes; without a
 * stored value it is off.
 */
#include "core/prefs/ChatThinkingCollapseService.h"

#include "core/platform/PreferenceStore.h"

namespace nolu {

ChatThinkingCollapseService::ChatThinkingCollapseService(PreferenceStore* store, QObject* parent)
    : QObject(parent), prefs_(store, QStringLiteral("skip thinking collapse persistence: ")) {
  if (PreferenceStore* s = prefs_.get()) collapsed_ = s->getBool(QString::fromLatin1(kKey)).value_or(false);
}

void ChatThinkingCollapseService::setCollapsed(bool collapsed) {
  // Setting the same value again neither signals nor writes.
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  Q_EMIT collapsedChanged();
  if (PreferenceStore* s = prefs_.get()) s->setBool(QString::fromLatin1(kKey), collapsed);
}

}  // namespace nolu
