#pragma once

#include "conversations/workdir/SessionListPanel.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class Container;
class ConversationListController;
class Translations;

// The conversation list's display rules as QML reads them (the tiles, the
// chips, the menus); pure functions of what a row holds. One per engine: the
// list controller is found in the container, and the labels in the
// translations, the composition provided for that engine (an engine given
// none gets neither: no controller, untranslated labels).
class ConversationViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The conversation list's controller while the home route has one (null
  // otherwise): the page binds its rows, query and actions.
  Q_PROPERTY(nolu::ConversationListController* listController READ listController NOTIFY listControllerChanged)

 public:
  // container: where the list controller is found; translations: where the
  // labels come from (null: none ever is, and labels stay untranslated).
  ConversationViews(Container* container, const Translations* translations, QObject* parent = nullptr);
  ~ConversationViews() override;

  // Makes the engine's instance (before the engine first uses
  // ConversationViews); the engine owns it.
  static ConversationViews& provide(QQmlEngine& engine, Container& container, const Translations& translations);
  // The engine's singleton: the provided instance, else one without services.
  static ConversationViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  ConversationListController* listController() const;

  // A tile's look, one part each, in the dark or the light theme's colours
  // (QML passes Theme.dark, so the look follows a switch). Each part is bound
  // straight to the item property it sets: one script object of the whole
  // look, made again whenever the row's counts change (its chat opened), was
  // kept by the tile after that chat and held the script heap's block it was
  // made in.
  Q_INVOKABLE static bool tileTinted(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static QColor tileTitleColour(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static int tileTitleWeight(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static QColor tileTimeColour(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static int tileTimeWeight(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static QColor tilePreviewColour(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static int tilePreviewWeight(int badgeCount, bool hasMention, int unreadCount, bool dark);
  Q_INVOKABLE static QColor tileDividerColour(int badgeCount, bool hasMention, int unreadCount, bool dark);
  // [{kind, text, textKey}] with kind one of "visitorCount", "visitor",
  // "mention", "draft", "mutedUnread"; threadCount null or below 0: none.
  Q_INVOKABLE static QVariantList tileChips(const QString& rowKey, const QVariant& threadCount, int sessionCount,
                                            bool representativeIsVisitor, bool hasMention, bool hasDraft,
                                            bool hasMutedUnread);
  Q_INVOKABLE QString threadCountLabel(int count) const;
  Q_INVOKABLE static bool isVisitorRow(const QString& rowKey);
  // [{action, textKey, icon, colour}]
  Q_INVOKABLE static QVariantList rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite);
  // rowMenuEntries, and the work sessions of an agent's row.
  Q_INVOKABLE static QVariantList rowMenuEntriesFor(const QString& rowKey, bool isPinned, int unreadCount, bool isMuted,
                                                    bool isFavorite, bool dark);
  // The agent of an agent's row; empty for other rows.
  Q_INVOKABLE static QString agentIdOfRow(const QString& rowKey);
  // A started session list panel for the agent (the engine owns it), or
  // null where the composition made none (signed out, a scene without one).
  Q_INVOKABLE nolu::SessionListPanel* sessionListPanelFor(const QString& agentId, const QString& chatSessionId) const;
  // The entries' colours are the dark or the light theme's, as a tile's look.
  Q_INVOKABLE static QVariantList threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite, bool dark);
  // [{action, textKey, icon, available}] of the title bar's add menu; an
  // entry is available once the composition gave the menu its actions.
  Q_INVOKABLE QVariantList addMenuEntries() const;
  // What the add menu's entries do ("scanUserQr", "addFriend", "newGroup"):
  // the contacts' dialogs and the scanner, which live above this module.
  void setAddMenuAction(std::function<bool(const QString& action)> run) { addMenuAction_ = std::move(run); }
  Q_INVOKABLE bool runAddMenuAction(const QString& action);

 Q_SIGNALS:
  void listControllerChanged();

 private:
  void recheckController();
  ConversationListController* findController() const;
  QPointer<Container> container_;
  const Translations* translations_;
  std::function<bool(const QString&)> addMenuAction_;
  // What an instance without translations reads: no tables.
  std::unique_ptr<Translations> noTranslations_;
  mutable QPointer<ConversationListController> controller_;
};

}  // namespace nolu
