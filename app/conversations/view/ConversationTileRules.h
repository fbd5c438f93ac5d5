#pragma once

#include "core/theme/AppTheme.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class Translations;

// Display rules of a conversation tile and of the session tiles of the thread
// sheet that the list model does not decide: how unread and mention change
// the tile's weights and colours, the chips after the title, the thread count
// and the entries of the tile menus.
namespace conversation_tile {

// The meaningful colours of the tiles and menus (the theme holds them), by
// default the shown theme's.
struct TileColours {
  QColor unread, mention, primary, favorite, destructive, textPrimary, textBody, textSecondary, divider;
};
TileColours themeTileColours(const AppTheme& theme = currentAppTheme());

// How a tile looks for its counts.
struct TileLook {
  int titleWeight = 600;
  QColor titleColour;
  QColor timeColour;
  int timeWeight = 400;
  int previewWeight = 400;
  QColor previewColour;
  bool tinted = false;  // the mention tint behind the whole row
  QColor dividerColour;
};
TileLook tileLook(int badgeCount, bool hasMention, int unreadCount, const TileColours& colours);

// The chips after the title, in their order.
enum class ChipKind { VisitorCount, Visitor, Mention, Draft, MutedUnread };
struct Chip {
  ChipKind kind;
  QString text;  // the count, or empty: the chip's text key says it
  QString textKey;
  bool operator==(const Chip&) const = default;
};
inline const QString kVisitorRowKey = QStringLiteral("visitor:group");
struct ChipInputs {
  QString rowKey;
  std::optional<int> threadCount;
  int sessionCount = 0;
  bool representativeIsVisitor = false;
  bool hasMention = false;
  bool hasDraft = false;
  bool hasMutedUnread = false;
};
QList<Chip> tileChips(const ChipInputs& in);

// The sessions a row stands for, as the sheet's header counts them: the
// translated count, or the count and "个会话" without a translation.
QString threadCountLabel(int count, const Translations& texts);

// Entries of the long-press menus, in their order.
enum class MenuAction { Pin, Read, Mute, Favorite, Delete, WorkSessions };
enum class MenuTone { Plain, Favorite, Destructive };
struct MenuEntry {
  MenuAction action;
  QString textKey;
  QString icon;  // qrc path
  MenuTone tone = MenuTone::Plain;
  bool operator==(const MenuEntry&) const = default;
};
// The row menu reads the row as it was when the menu opened.
QList<MenuEntry> rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite);
// The row menu of a row with that key: an agent's row also opens the
// agent's work sessions (before delete).
QList<MenuEntry> rowMenuEntriesFor(const QString& rowKey, bool isPinned, int unreadCount, bool isMuted,
                                   bool isFavorite);
// The agent of a row of a private chat with an agent ("private:2:<id>");
// empty for any other row.
QString agentIdOfRowKey(const QString& rowKey);
// The menu of one session in the thread sheet.
QList<MenuEntry> threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite);
QString menuActionName(MenuAction action);

// The add menu of the title bar, in its order.
enum class AddAction { ScanUserQr, AddFriend, NewGroup };
struct AddMenuEntry {
  AddAction action;
  QString name;  // the action's name for the view
  QString textKey;
  QString icon;
  // The QR scanner and the contact dialogs live above the conversation
  // list; without them (a scene of the list alone) an entry shows,
  // disabled, and says so.
  bool available = false;
};
QList<AddMenuEntry> addMenuEntries();

}  // namespace conversation_tile
}  // namespace nolu
