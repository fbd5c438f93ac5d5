#include "conversations/ConversationListModel.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu {
namespace {

ConversationRow rowOf(const QString& key, qint64 unread = 0) {
  ConversationRow row;
  row.key = key;
  row.session.session_id = key;
  row.sessions = {row.session};
  row.unreadCount = unread;
  row.badgeCount = unread;
  return row;
}

QStringList keysOf(const ConversationListModel& model) {
  QStringList keys;
  for (int i = 0; i < model.count(); ++i) keys << model.data(model.index(i), ConversationListModel::KeyRole).toString();
  return keys;
}

TEST(ConversationListModel, MovesARowInsteadOfRebuildingTheList) {
  ConversationListModel model;
  model.setRows({rowOf("a"), rowOf("b"), rowOf("c"), rowOf("d")});
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  model.setRows({rowOf("d", 1), rowOf("a"), rowOf("b"), rowOf("c")});

  EXPECT_EQ(keysOf(model), (QStringList{"d", "a", "b", "c"}));
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.data(model.index(0), ConversationListModel::UnreadCountRole).toLongLong(), 1);
}

TEST(ConversationListModel, AppliesRemovalsInsertionsAndMovesTogether) {
  ConversationListModel model;
  model.setRows({rowOf("a"), rowOf("b"), rowOf("c"), rowOf("d"), rowOf("e")});
  QSignalSpy count(&model, &ConversationListModel::countChanged);

  model.setRows({rowOf("e"), rowOf("x"), rowOf("c"), rowOf("a")});

  EXPECT_EQ(keysOf(model), (QStringList{"e", "x", "c", "a"}));
  EXPECT_EQ(count.count(), 1);
  model.setRows({});
  EXPECT_EQ(model.count(), 0);
}

TEST(ConversationListModel, BadgeTextCapsAtNinetyNine) {
  EXPECT_EQ(conversationBadgeText(0), "");
  EXPECT_EQ(conversationBadgeText(99), "99");
  EXPECT_EQ(conversationBadgeText(100), "99+");
}

}  // namespace
}  // namespace nolu
