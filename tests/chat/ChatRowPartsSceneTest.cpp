// The parts a message row shows only for some messages, in a real offscreen
// scene: the badges on a bubble's edge (the lock of a message only some
// members see, the audit mark) and the status line under an own message
// (delivery mark, status text, retry link). Each shows where its message
// has it, in its place, and goes when the row shows a message without it.
#include "ChatRowScene.h"

namespace nolu {
namespace {

ChatRowContext ownOrOthersBubble(bool own) {
  ChatRowContext c(Translations::app());
  c.kind = ChatRowContext::Kind::bubble;
  c.msgId = QStringLiteral("m1");
  c.own = own;
  c.senderType = 1;
  c.senderId = own ? QStringLiteral("me") : QStringLiteral("bob");
  c.senderName = own ? QStringLiteral("Me") : QStringLiteral("Bob");
  c.avatarSeed = c.senderId;
  c.showHeader = true;
  c.displayText = QStringLiteral("A short message");
  return c;
}

class ChatRowPartsScene : public test::ChatRowScene {
 protected:
  void load(const ChatRowContext& context) { test::ChatRowScene::load(context, 700, 300); }
  // The item of that name under the row, when it is shown.
  QQuickItem* shown(const char* name) const {
    QQuickItem* item = test::findItem(row_.get(), QString::fromLatin1(name));
    return item && item->isVisible() ? item : nullptr;
  }
  QRectF inRow(QQuickItem* item) const { return item->mapRectToItem(row_.get(), item->boundingRect()); }
};

TEST_F(ChatRowPartsScene, BadgesSitOnTheBubblesEdgeOfMessagesThatCarryThem) {
  struct Case {
    bool own;
    bool restricted;
    bool audit;
  };
  for (const Case c : {Case{false, true, false}, Case{true, false, true}, Case{true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own << ", restricted " << c.restricted << ", audit " << c.audit);
    ChatRowContext context = ownOrOthersBubble(c.own);
    context.visibleToRestricted = c.restricted;
    context.visibleToText = c.restricted ? QStringLiteral("Visible only to: Ann") : QString();
    context.auditBadge = c.audit;
    load(context);
    QQuickItem* frame = shown("chatRowBubble");
    ASSERT_NE(frame, nullptr);
    const QRectF b = inRow(frame);
    QQuickItem* lock = shown("chatVisibleToBadge");
    QQuickItem* audit = shown("chatAuditBadge");
    EXPECT_EQ(lock != nullptr, c.restricted);
    EXPECT_EQ(audit != nullptr, c.audit);
    if (lock) {
      EXPECT_EQ(lock->property("text").toString(), context.visibleToText) << "its tooltip and spoken name";
      EXPECT_EQ(inRow(lock).topRight(), b.topRight() + QPointF(-6, 4));
    }
    if (audit) {
      EXPECT_EQ(inRow(audit).right(), b.right() - 10);
      EXPECT_EQ(inRow(audit).bottom(), b.bottom() + 6) << "over the bubble's lower edge";
    }
    // The row shows a message without them.
    show(ownOrOthersBubble(c.own));
    EXPECT_EQ(shown("chatVisibleToBadge"), nullptr);
    EXPECT_EQ(shown("chatAuditBadge"), nullptr);
  }
}

TEST_F(ChatRowPartsScene, AnOwnMessagesStatusLineShowsUnderItsBubbleAndGoesWithTheStatus) {
  ChatRowContext failed = ownOrOthersBubble(true);
  failed.status = {ChatStatusKind::error, QStringLiteral("Not sent"), true};
  load(failed);
  QQuickItem* text = shown("chatStatusText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("Not sent"));
  QQuickItem* retry = shown("chatRetryLink");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(shown("chatDeliveryMark"), nullptr);
  const QRectF b = inRow(shown("chatRowBubble"));
  EXPECT_GE(inRow(text).top(), b.bottom());
  EXPECT_NEAR(inRow(retry).right(), b.right(), 0.5) << "the line ends under the bubble's right edge";
  const double withLine = row_->height();

  // Sent and answered: the mark alone.
  ChatRowContext answered = ownOrOthersBubble(true);
  answered.deliveryMark = QStringLiteral("responded");
  show(answered);
  QQuickItem* mark = shown("chatDeliveryMark");
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(mark->property("text").toString().isEmpty());
  EXPECT_EQ(shown("chatStatusText"), nullptr);
  EXPECT_EQ(shown("chatRetryLink"), nullptr);

  // Neither, and another sender's message with a status shows no line.
  show(ownOrOthersBubble(true));
  EXPECT_EQ(shown("chatDeliveryMark"), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return row_->height() < withLine; })) << "the column gives its line's room back";
  ChatRowContext other = ownOrOthersBubble(false);
  other.status = failed.status;
  show(other);
  EXPECT_EQ(shown("chatStatusText"), nullptr);
  EXPECT_EQ(shown("chatRetryLink"), nullptr);
}

}  // namespace
}  // namespace nolu
