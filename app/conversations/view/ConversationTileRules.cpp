/*
 * Maps a conversation's counts and flags to what its tile and menus show: weights, colours, chips
 * and menu entries. The functions keep no tile state and mostly return text keys rather than
 * translated text; the thread count label is the one that translates. The row menu is the base
 * list from which the agent and thread menus are derived by position, so its order matters beyond
 * display.
 */
#include "conversations/view/ConversationTileRules.h"

#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"

#include <QVariant>

namespace nolu::conversation_tile {

TileColours themeTileColours(const AppTheme& theme) {
  const AppPalette& c = theme.colours;
  // Filled by position, so this order must match the fields of TileColours. The accent serves as
  // both primary and favorite, the error colour as destructive.
  return {c.unread, c.mention, c.accent, c.accent, c.error, c.textPrimary, c.textBody, c.textSecondary, c.divider};
}

// A mention wins over the counts in every colour it affects. The badge count and the unread count
// are judged apart: with badge 0, unread 3 and no mention, the title stays at 600 and the preview
// at 400, but the preview takes the body colour.
TileLook tileLook(int badgeCount, bool hasMention, int unreadCount, const TileColours& colours) {
  const bool counted = badgeCount > 0;
  TileLook look;
  look.titleWeight = counted || hasMention ? 700 : 600;
  look.titleColour = hasMention ? colours.mention : colours.textPrimary;
  look.timeColour = hasMention ? colours.mention : counted ? colours.primary : colours.textSecondary;
  look.timeWeight = counted || hasMention ? 600 : 400;
  look.previewWeight = counted || hasMention ? 500 : 400;
  look.previewColour = hasMention ? colours.mention : unreadCount > 0 ? colours.textBody : colours.textSecondary;
  look.tinted = hasMention;
  look.dividerColour = hasMention ? colours.mention : colours.divider;
  return look;
}

QList<Chip> tileChips(const ChipInputs& in) {
  QList<Chip> chips;
  if (in.rowKey == kVisitorRowKey) {
    // A known thread count decides alone, even against the session count: 1 thread with 5 sessions
    // shows no chip.
    const bool show = in.threadCount ? *in.threadCount > 1 : in.sessionCount >= 2;
    if (show)
      chips << Chip{ChipKind::VisitorCount, QString::number(in.threadCount ? *in.threadCount : in.sessionCount), {}};
  } else if (in.representativeIsVisitor) {
    chips << Chip{ChipKind::Visitor, {}, QString::fromLatin1(textKey("common_visitor"))};
  }
  // These three are independent of each other and of the visitor chips, so a tile can carry them
  // all, in this order.
  if (in.hasMention) chips << Chip{ChipKind::Mention, {}, QString::fromLatin1(textKey("conversations_mention_badge"))};
  if (in.hasDraft) chips << Chip{ChipKind::Draft, {}, QString::fromLatin1(textKey("conversations_draft_badge"))};
  if (in.hasMutedUnread) chips << Chip{ChipKind::MutedUnread, {}, {}};
  return chips;
}

QString threadCountLabel(int count, const Translations& texts) {
  static const QString key = textKey("conversations_thread_count");
  const QString translated = texts.pluralText(key, count);
  // An empty text, the key itself or the inline key's name each count as a missing translation, so
  // a raw key does not reach the screen.
  if (translated.isEmpty() || translated == key || translated == QLatin1String("conversations_thread_count_inline"))
    return QString::number(count) + QStringLiteral("个会话");
  return translated.arg(count);
}

static QString tileRulesIcon(const char* name) { return QStringLiteral("qrc:/assets/icons/%1.svg").arg(name); }

// The positions are relied on elsewhere: rowMenuEntriesFor() inserts before the last entry, and
// threadMenuEntries() removes entries 4 and 1. Adding or moving an entry means adjusting both.
QList<MenuEntry> rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite) {
  return {
      {MenuAction::Pin, isPinned ? textKey("conversations_unpin") : textKey("conversations_pin"), tileRulesIcon("pin"),
       MenuTone::Plain},
      {MenuAction::Read, unreadCount < 1 ? textKey("conversations_mark_unread") : textKey("conversations_mark_read"),
       tileRulesIcon("mark_read"), MenuTone::Plain},
      {MenuAction::Mute,
       isMuted ? textKey("conversations_unmute_notifications") : textKey("conversations_mute_notifications"),
       tileRulesIcon(isMuted ? "notification" : "notification_off"), MenuTone::Plain},
      {MenuAction::Favorite, isFavorite ? textKey("conversations_unfavorite") : textKey("conversations_favorite"),
       tileRulesIcon("heart"), isFavorite ? MenuTone::Favorite : MenuTone::Plain},
      {MenuAction::Delete, textKey("common_delete"), tileRulesIcon("delete"), MenuTone::Destructive},
  };
}

QString agentIdOfRowKey(const QString& rowKey) {
  static const QString prefix = QStringLiteral("private:2:");
  // An id of nothing but spaces trims to empty, so such a row counts as having no agent.
  // "private:2:a7" gives "a7".
  return rowKey.startsWith(prefix) ? rowKey.mid(prefix.size()).trimmed() : QString();
}

QList<MenuEntry> rowMenuEntriesFor(const QString& rowKey, bool isPinned, int unreadCount, bool isMuted,
                                   bool isFavorite) {
  QList<MenuEntry> entries = rowMenuEntries(isPinned, unreadCount, isMuted, isFavorite);
  // Inserting at size() - 1 puts the entry at index 4 of the five, which moves delete to the end.
  if (!agentIdOfRowKey(rowKey).isEmpty())
    entries.insert(entries.size() - 1,
                   {MenuAction::WorkSessions, textKey("session_list_title"), tileRulesIcon("folder"), MenuTone::Plain});
  return entries;
}

QList<MenuEntry> threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite) {
  // The unread count only affects the read entry, which is removed below, so 0 is as good as any
  // value.
  QList<MenuEntry> entries = rowMenuEntries(isPinned, 0, isMuted, isFavorite);
  // The higher index goes first; removing entry 1 before it would shift delete to index 3. Pin,
  // mute and favorite remain.
  entries.removeAt(4);  // no delete
  entries.removeAt(1);  // no read mark
  return entries;
}

QString menuActionName(MenuAction action) {
  switch (action) {
    case MenuAction::Pin:
      return QStringLiteral("pin");
    case MenuAction::Read:
      return QStringLiteral("read");
    case MenuAction::Mute:
      return QStringLiteral("mute");
    case MenuAction::Favorite:
      return QStringLiteral("favorite");
    case MenuAction::Delete:
      return QStringLiteral("delete");
    case MenuAction::WorkSessions:
      return QStringLiteral("workSessions");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

// The entries leave `available` at its default of false, so a caller has to enable those it can
// serve.
QList<AddMenuEntry> addMenuEntries() {
  return {
      {AddAction::ScanUserQr, QStringLiteral("scanUserQr"), textKey("conversations_scan_user_qr"),
       tileRulesIcon("qr_code")},
      {AddAction::AddFriend, QStringLiteral("addFriend"), textKey("contacts_add_friend"), tileRulesIcon("person_add")},
      {AddAction::NewGroup, QStringLiteral("newGroup"), textKey("contacts_new_group"), tileRulesIcon("group_add")},
  };
}

}  // namespace nolu::conversation_tile
