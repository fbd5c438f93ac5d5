#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace nolu {

class ConversationListController;

// The conversation list's display rules as QML reads them (the tiles, the
// chips, the menus); pure functions of what a row holds.
class ConversationViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The conversation list's controller while the home route has one (null
  // otherwise): the page binds its rows, query and actions.
  Q_PROPERTY(nolu::ConversationListController* listController READ listController NOTIFY listControllerChanged)

 public:
  explicit ConversationViews(QObject* parent = nullptr);

  ConversationListController* listController() const;

  // {titleWeight, titleColour, timeColour, timeWeight, previewWeight,
  // previewColour, tinted, dividerColour}
  Q_INVOKABLE static QVariantMap tileLook(int badgeCount, bool hasMention, int unreadCount);
  // [{kind, text, textKey}] with kind one of "visitorCount", "visitor",
  // "mention", "draft", "mutedUnread"; threadCount null or below 0: none.
  Q_INVOKABLE static QVariantList tileChips(const QString& rowKey, const QVariant& threadCount, int sessionCount,
                                            bool representativeIsVisitor, bool hasMention, bool hasDraft,
                                            bool hasMutedUnread);
  Q_INVOKABLE static QString threadCountLabel(int count);
  Q_INVOKABLE static bool isVisitorRow(const QString& rowKey);
  // [{action, textKey, icon, colour}]
  Q_INVOKABLE static QVariantList rowMenuEntries(bool isPinned, int unreadCount, bool isMuted, bool isFavorite);
  Q_INVOKABLE static QVariantList threadMenuEntries(bool isPinned, bool isMuted, bool isFavorite);
  // [{action, textKey, icon}] of the title bar's add menu.
  Q_INVOKABLE static QVariantList addMenuEntries();

 Q_SIGNALS:
  void listControllerChanged();

 private:
  void recheckController();
  mutable QPointer<ConversationListController> controller_;
};

}  // namespace nolu
