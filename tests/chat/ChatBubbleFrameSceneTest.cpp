// A message bubble's frame as the window shows it, in a real offscreen
// scene: the fill of the sender's side, a 1 px border, rounded corners but
// the sender's top one, square, in both themes; and a row given another
// sender's message moves its square corner.
#include "ChatRowScene.h"
#include "core/theme/AppTheme.h"

#include <cmath>

namespace nolu {
namespace {

const QColor kWindowColour(0x10, 0x80, 0x40);

ChatRowContext messageFrom(bool own, const QString& text) {
  ChatRowContext c(Translations::app());
  c.kind = ChatRowContext::Kind::bubble;
  c.msgId = own ? QStringLiteral("m-own") : QStringLiteral("m-bob");
  c.own = own;
  c.senderType = 1;
  c.senderId = own ? QStringLiteral("me") : QStringLiteral("bob");
  c.senderName = own ? QStringLiteral("Me") : QStringLiteral("Bob");
  c.avatarSeed = c.senderId;
  c.showHeader = true;
  c.displayText = text;
  return c;
}

class ChatBubbleFrameScene : public test::ChatRowScene {
 protected:
  void TearDown() override {
    test::ChatRowScene::TearDown();
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  }
  void load(const ChatRowContext& context, double listWidth) {
    test::ChatRowScene::load(context, listWidth, 200, kWindowColour);
  }
  QQuickItem* bubble() const { return test::findItem(row_.get(), QStringLiteral("chatRowBubble")); }
};

TEST_F(ChatBubbleFrameScene, TheFrameShowsItsSidesFillBorderAndTheSendersSquareCornerInBothThemes) {
  struct Case {
    bool own;
    bool dark;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own << ", dark " << c.dark);
    AppThemeState::instance().setBrightness(c.dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
    const AppPalette& theme = currentAppTheme().colours;
    load(messageFrom(c.own, QStringLiteral("A message of a few words")), 640);
    const QRectF b = bubble()->mapRectToScene(bubble()->boundingRect());
    const QImage shot = window_->grabWindow();
    auto at = [&](int x, int y) { return shot.pixelColor(x, y); };
    // The frame's outermost pixels through its middle, wherever a fraction
    // of a pixel put them.
    const int midX = int(b.center().x()), midY = int(b.center().y());
    auto firstShown = [&](int from, int step, bool across) {
      for (int i = from;; i += step)
        if ((across ? at(i, midY) : at(midX, i)) != kWindowColour) return i;
    };
    const int left = firstShown(int(b.left()) - 2, 1, true), right = firstShown(int(b.right()) + 2, -1, true);
    const int top = firstShown(int(b.top()) - 1, 1, false), bottom = firstShown(int(b.bottom()) + 2, -1, false);
    ASSERT_NEAR(right - left + 1, b.width(), 1);
    ASSERT_NEAR(bottom - top + 1, b.height(), 1);

    EXPECT_EQ(at(left + 6, midY), c.own ? theme.accentSurface : theme.surface) << "inside the padding";
    EXPECT_EQ(at(midX, top), theme.border);
    EXPECT_EQ(at(midX, bottom), theme.border);
    EXPECT_EQ(at(left, midY), theme.border);
    EXPECT_EQ(at(right, midY), theme.border);
    // The sender's top corner is square (its own right, another's left), the
    // other three round: the window shows through their outermost pixel.
    const int squareX = c.own ? right : left;
    const int roundX = c.own ? left : right;
    EXPECT_EQ(at(squareX, top), theme.border);
    EXPECT_EQ(at(squareX, top + 6), theme.border);
    EXPECT_EQ(at(roundX, top), kWindowColour);
    EXPECT_EQ(at(left, bottom), kWindowColour);
    EXPECT_EQ(at(right, bottom), kWindowColour);
    // Inside the square corner: the fill, no inner border lines.
    EXPECT_EQ(at(c.own ? right - 1 : left + 1, top + 1), c.own ? theme.accentSurface : theme.surface);
    EXPECT_EQ(at(c.own ? right - 11 : left + 11, top + 11), c.own ? theme.accentSurface : theme.surface);

    // The row shows the other side's message: the square corner moves.
    show(messageFrom(!c.own, QStringLiteral("A message of a few words")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const QRectF moved = bubble()->mapRectToScene(bubble()->boundingRect());
      const QImage again = window_->grabWindow();
      const int x = c.own ? int(moved.left()) : int(moved.right()) - 1;
      return again.pixelColor(x, int(moved.top())) == theme.border;
    }));
  }
}

TEST_F(ChatBubbleFrameScene, AnOwnBubbleAtAFractionalPlaceKeepsOneStraightRightEdge) {
  // A bubble as wide as the row allows, at a list width that makes it a
  // fraction of a pixel wide: it stands at a fractional x on the right.
  load(messageFrom(true, QStringLiteral("A long line of words that certainly fills the widest bubble this row "
                                        "allows and wraps onto the next line")),
       643);
  const QRectF b = bubble()->mapRectToScene(bubble()->boundingRect());
  ASSERT_NE(b.width(), std::round(b.width()));
  const AppPalette& theme = currentAppTheme().colours;
  const QImage shot = window_->grabWindow();
  // The border's column, from under the bottom corner's arc to the top.
  auto edgeOf = [&](int y) {
    for (int x = int(b.right()) + 2; x > int(b.right()) - 4; --x)
      if (shot.pixelColor(x, y) != kWindowColour) return x;
    return -1;
  };
  const int edge = edgeOf(int(b.center().y()));
  ASSERT_GE(edge, 0);
  for (int y = int(b.top()) + 1; y < int(b.bottom()) - 13; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(edgeOf(y), edge);
    EXPECT_EQ(shot.pixelColor(edge, y), theme.border);
  }
}

}  // namespace
}  // namespace nolu
