/*
 * Turns the rules of conversation_tile into values QML can bind: a colour, weight or flag for each
 * part of a tile, and lists of maps for chips and menus. Those functions are static and need no
 * instance; the list controller, the session panels, the count label and the add menu go through
 * the container, translations or action an instance holds. provide() has to run before QML first
 * asks for the singleton, because create() only finds an instance that is already the engine's
 * child. The controller is looked up on demand, and again when the container reports a change.
 */
#include "conversations/view/ConversationViews.h"

#include "conversations/ConversationListController.h"
#include "conversations/view/ConversationTileRules.h"
#include "conversations/workdir/SessionListPanel.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"

#include <QQmlEngine>

namespace nolu {

namespace tile = conversation_tile;

ConversationViews::ConversationViews(Container* container, const Translations* translations, QObject* parent)
    : QObject(parent), container_(container), translations_(translations) {
  // translations_ is never null past this point: threadCountLabel dereferences it unchecked, so a
  // missing one is replaced by an empty Translations that this object owns.
  if (!translations_) {
    noTranslations_ = std::make_unique<Translations>();
    translations_ = noTranslations_.get();
  }
  // Queued: a lookup from a binding may build the controller, and the
  // container's news must not re-enter that binding.
  if (container_)
    connect(container_, &Container::changed, this, &ConversationViews::recheckController, Qt::QueuedConnection);
}

// Defined here because unique_ptr needs the complete Translations type to delete it, and the
// header only declares that class.
ConversationViews::~ConversationViews() = default;

ConversationViews& ConversationViews::provide(QQmlEngine& engine, Container& container,
                                              const Translations& translations) {
  // A second call (a second load on the same engine) keeps the first.
  if (auto* made = engine.findChild<ConversationViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  // The engine becomes the parent, which both deletes the instance with the engine and lets
  // create() find it among the direct children. The translations are kept as a plain pointer and
  // must outlive the instance; the container sits in a QPointer, which turns null by itself.
  auto* views = new ConversationViews(&container, &translations, &engine);
  // Keeps the QML engine from taking the object over and collecting it; its lifetime stays with
  // the parent set above.
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

ConversationViews* ConversationViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made =
          qmlEngine ? qmlEngine->findChild<ConversationViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  // No parent is set: the QML engine takes ownership of what a singleton's create returns, unless
  // it is marked as C++ owned.
  return new ConversationViews(nullptr, nullptr);
}

// The home route registers the list under its tag.
ConversationListController* ConversationViews::findController() const {
  // The lookup asks for a plain QObject and casts it afterwards, so an object of another type
  // under the tag gives null, as a missing one does.
  return container_
             ? qobject_cast<ConversationListController*>(container_->find<QObject>(QStringLiteral("conversationList")))
             : nullptr;
}

ConversationListController* ConversationViews::listController() const {
  // Only a found controller is remembered. While there is none, each read searches again, and once
  // a remembered controller is destroyed the QPointer is null and the next read searches too.
  if (!controller_) controller_ = findController();
  return controller_;
}

void ConversationViews::recheckController() {
  // Compares a new lookup with the remembered controller, so container changes that concern other
  // objects do not make QML bind its rows again.
  ConversationListController* now = findController();
  if (now == controller_) return;
  // Stored before the signal, so a binding that reads listController in response gets the new
  // controller.
  controller_ = now;
  Q_EMIT listControllerChanged();
}

static const AppTheme& conversationViewsTheme(bool dark) { return dark ? darkAppTheme() : lightAppTheme(); }

// The tile getters below each compute the whole look and return one field of it. The parts
// therefore agree with each other as long as QML passes them the same counts and theme flag.
static tile::TileLook conversationViewsLook(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return tile::tileLook(badgeCount, hasMention, unreadCount, tile::themeTileColours(conversationViewsTheme(dark)));
}

bool ConversationViews::tileTinted(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).tinted;
}
QColor ConversationViews::tileTitleColour(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).titleColour;
}
int ConversationViews::tileTitleWeight(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).titleWeight;
}
QColor ConversationViews::tileTimeColour(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).timeColour;
}
int ConversationViews::tileTimeWeight(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).timeWeight;
}
QColor ConversationViews::tilePreviewColour(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).previewColour;
}
int ConversationViews::tilePreviewWeight(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).previewWeight;
}
QColor ConversationViews::tileDividerColour(int badgeCount, bool hasMention, int unreadCount, bool dark) {
  return conversationViewsLook(badgeCount, hasMention, unreadCount, dark).dividerColour;
}

// These strings are what QML compares against, so renaming one means changing the QML that reads
// "kind" as well.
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
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new kind is added without a string.
  return {};
}

QVariantList ConversationViews::tileChips(const QString& rowKey, const QVariant& threadCount, int sessionCount,
                                          bool representativeIsVisitor, bool hasMention, bool hasDraft,
                                          bool hasMutedUnread) {
  tile::ChipInputs in;
  in.rowKey = rowKey;
  bool ok = false;
  const int count = threadCount.toInt(&ok);
  // A thread count of 0 is passed on as a real count. Null, -1 or a value that does not convert to
  // an int leaves in.threadCount as ChipInputs made it. The null check stands beside ok because a
  // conversion's success alone does not tell a null from a number.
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

QString ConversationViews::threadCountLabel(int count) const { return tile::threadCountLabel(count, *translations_); }

bool ConversationViews::isVisitorRow(const QString& rowKey) { return rowKey == tile::kVisitorRowKey; }

// The default theme is evaluated at every call, and rowMenuEntries relies on it; the callers with
// a dark flag pass their own theme. Tile colours and errorText are both taken from this one theme,
// so a menu does not mix dark and light shades.
static QVariantList conversationViewsMenu(const QList<tile::MenuEntry>& entries,
                                          const AppTheme& theme = currentAppTheme()) {
  const tile::TileColours colours = tile::themeTileColours(theme);
  QVariantList list;
  for (const tile::MenuEntry& entry : entries) {
    // The tone picks the icon's colour: a Favorite entry gets the favourite colour while its words
    // stay textPrimary, a Destructive one differs from the rest in both, and other tones use
    // textPrimary twice.
    const QColor colour = entry.tone == tile::MenuTone::Favorite      ? colours.favorite
                          : entry.tone == tile::MenuTone::Destructive ? colours.destructive
                                                                      : colours.textPrimary;
    list << QVariantMap{
        {"action", tile::menuActionName(entry.action)},
        {"textKey", entry.textKey},
        {"icon", entry.icon},
        {"colour", colour},
        // The error colour marks the entry's icon; its words take the error
        // text shade, which reads on the menu (the error colour: 4.3 : 1).
        {"textColour", entry.tone == tile::MenuTone::Destructive ? theme.colours.errorText : colours.textPrimary}};
  }
  return list;
}

QVariantList ConversationViews::rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite) {
  return conversationViewsMenu(tile::rowMenuEntries(isPinned, unreadCount, isMuted, isFavorite));
}

QVariantList ConversationViews::rowMenuEntriesFor(const QString& rowKey, bool isPinned, int unreadCount, bool isMuted,
                                                  bool isFavorite, bool dark) {
  return conversationViewsMenu(tile::rowMenuEntriesFor(rowKey, isPinned, unreadCount, isMuted, isFavorite),
                               conversationViewsTheme(dark));
}

QString ConversationViews::agentIdOfRow(const QString& rowKey) { return tile::agentIdOfRowKey(rowKey); }

SessionListPanel* ConversationViews::sessionListPanelFor(const QString& agentId, const QString& chatSessionId) const {
  // Looked up at each call and not kept, so a container that is gone or holds no panels gives null
  // instead of a stale panel.
  SessionListPanels* panels = container_ ? container_->find<SessionListPanels>() : nullptr;
  return panels ? panels->open(agentId, QString(), chatSessionId) : nullptr;
}

QVariantList ConversationViews::threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite, bool dark) {
  return conversationViewsMenu(tile::threadMenuEntries(isPinned, isMuted, isFavorite), conversationViewsTheme(dark));
}

QVariantList ConversationViews::addMenuEntries() const {
  QVariantList list;
  // Every entry is listed even when it cannot run. Setting an action makes all of them available,
  // whatever the rules say. The list is a snapshot taken at the call, and no signal tells QML that
  // the action was set later.
  for (const tile::AddMenuEntry& entry : tile::addMenuEntries())
    list << QVariantMap{{"action", entry.name},
                        {"textKey", entry.textKey},
                        {"icon", entry.icon},
                        {"available", entry.available || bool(addMenuAction_)}};
  return list;
}

// Without an action this returns false and calls nothing; otherwise the result is whatever the
// action reports for that entry name.
bool ConversationViews::runAddMenuAction(const QString& action) { return addMenuAction_ && addMenuAction_(action); }

}  // namespace nolu
