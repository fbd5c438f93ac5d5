#include "conversations/view/ConversationViews.h"

#include "conversations/ConversationListController.h"
#include "conversations/view/ConversationTileRules.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"

namespace nolu {

namespace tile = conversation_tile;

ConversationViews::ConversationViews(QObject* parent) : QObject(parent) {
  // Queued: a lookup from a binding may build the controller, and the
  // container's news must not re-enter that binding.
  connect(&Container::app(), &Container::changed, this, &ConversationViews::recheckController, Qt::QueuedConnection);
}

// The home route registers the list under its tag.
static ConversationListController* conversationViewsFindListController() {
  return qobject_cast<ConversationListController*>(Container::app().find<QObject>(QStringLiteral("conversationList")));
}

ConversationListController* ConversationViews::listController() const {
  if (!controller_) controller_ = conversationViewsFindListController();
  return controller_;
}

void ConversationViews::recheckController() {
  ConversationListController* now = conversationViewsFindListController();
  if (now == controller_) return;
  controller_ = now;
  Q_EMIT listControllerChanged();
}

QVariantMap ConversationViews::tileLook(int badgeCount, bool hasMention, int unreadCount) {
  const tile::TileLook look = tile::tileLook(badgeCount, hasMention, unreadCount, tile::themeTileColours());
  return {
      {"titleWeight", look.titleWeight}, {"titleColour", look.titleColour},     {"timeColour", look.timeColour},
      {"timeWeight", look.timeWeight},   {"previewWeight", look.previewWeight}, {"previewColour", look.previewColour},
      {"tinted", look.tinted},           {"dividerColour", look.dividerColour}};
}

static QString conversationViewsChipKind(tile::ChipKind kind) {
  switch (kind) {
    case tile::ChipKind::VisitorCount:
      return QStringLiteral("visitorCount");
    case tile::ChipKind::Visitor:
      return QStringLiteral("visitor");
    case tile::ChipKind::Mention:
      return QStringLiteral("mention");
    case tile::ChipKind::Draft:
      return QStringLiteral("draft");
    case tile::ChipKind::MutedUnread:
      return QStringLiteral("mutedUnread");
  }
  return {};
}

QVariantList ConversationViews::tileChips(const QString& rowKey, const QVariant& threadCount, int sessionCount,
                                          bool representativeIsVisitor, bool hasMention, bool hasDraft,
                                          bool hasMutedUnread) {
  tile::ChipInputs in;
  in.rowKey = rowKey;
  bool ok = false;
  const int count = threadCount.toInt(&ok);
  if (ok && !threadCount.isNull() && count >= 0) in.threadCount = count;
  in.sessionCount = sessionCount;
  in.representativeIsVisitor = representativeIsVisitor;
  in.hasMention = hasMention;
  in.hasDraft = hasDraft;
  in.hasMutedUnread = hasMutedUnread;
  QVariantList chips;
  for (const tile::Chip& chip : tile::tileChips(in))
    chips << QVariantMap{
        {"kind", conversationViewsChipKind(chip.kind)}, {"text", chip.text}, {"textKey", chip.textKey}};
  return chips;
}

QString ConversationViews::threadCountLabel(int count) { return tile::threadCountLabel(count, Translations::app()); }

bool ConversationViews::isVisitorRow(const QString& rowKey) { return rowKey == tile::kVisitorRowKey; }

static QVariantList conversationViewsMenu(const QList<tile::MenuEntry>& entries) {
  const tile::TileColours colours = tile::themeTileColours();
  QVariantList list;
  for (const tile::MenuEntry& entry : entries) {
    const QColor colour = entry.tone == tile::MenuTone::Favorite      ? colours.favorite
                          : entry.tone == tile::MenuTone::Destructive ? colours.destructive
                                                                      : colours.textPrimary;
    list << QVariantMap{
        {"action", tile::menuActionName(entry.action)},
        {"textKey", entry.textKey},
        {"icon", entry.icon},
        {"colour", colour},
        {"textColour", entry.tone == tile::MenuTone::Destructive ? colours.destructive : colours.textPrimary}};
  }
  return list;
}

QVariantList ConversationViews::rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite) {
  return conversationViewsMenu(tile::rowMenuEntries(isPinned, unreadCount, isMuted, isFavorite));
}

QVariantList ConversationViews::threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite) {
  return conversationViewsMenu(tile::threadMenuEntries(isPinned, isMuted, isFavorite));
}

QVariantList ConversationViews::addMenuEntries() {
  QVariantList list;
  for (const tile::AddMenuEntry& entry : tile::addMenuEntries())
    list << QVariantMap{{"action", entry.name}, {"textKey", entry.textKey}, {"icon", entry.icon}};
  return list;
}

}  // namespace nolu
