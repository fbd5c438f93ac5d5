/*
 * Runs the toast service on a hand-advanced clock and frame scheduler, so that expiry and retry
 * happen at exact points and not in real time. The model cases read the service's rows back after
 * each step, while a model tester watches the signals it emits. A message shows at once when a
 * host is attached; without one it waits for a pumped frame. The last case puts the service behind
 * a QML host and checks position, colour, clipped text and clicks on the items drawn.
 */
#include "CommonViewsTestScene.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/toast/ToastService.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QQuickItem>

using namespace nolu;

namespace {

QStringList messages(const ToastService& s) {
  QStringList out;
  for (int i = 0; i < s.count(); ++i) out << s.messageAt(i);
  return out;
}

class ToastTest : public ::testing::Test {
 protected:
  // The service is built from the clock and the scheduler, and the tester from the service.
  // Members are built top down and destroyed bottom up, so this order has to stay.
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  ToastService toasts{clock, frames};
  QAbstractItemModelTester tester{&toasts, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ToastTest, ToastsStackInCallOrderAndEachLeavesThreeSecondsAfterItsOwnCall) {
  toasts.attachHost();
  toasts.show("first");
  clock.advance(400);
  toasts.show("second", false);
  clock.advance(300);
  toasts.show("first");  // the same text again is a toast of its own
  EXPECT_EQ(messages(toasts), (QStringList{"first", "second", "first"}));
  EXPECT_TRUE(toasts.isErrorAt(0));   // the text alone: red error toast
  EXPECT_FALSE(toasts.isErrorAt(1));  // isError false: green success toast

  // 700 ms have already passed, so this stops at 2999, one short of the first toast's end. The
  // next steps land on 3000, 3400 and 3700, the ends of the toasts shown at 0, 400 and 700.
  clock.advance(3000 - 700 - 1);
  EXPECT_EQ(toasts.count(), 3);
  clock.advance(1);
  EXPECT_EQ(messages(toasts), (QStringList{"second", "first"}));
  clock.advance(400);
  EXPECT_EQ(messages(toasts), (QStringList{"first"}));
  clock.advance(300);
  EXPECT_EQ(toasts.count(), 0);
}

TEST_F(ToastTest, MessageIsTrimmedAndBlankMessagesShowNothing) {
  toasts.attachHost();
  struct Case {
    QString in;
    QString shown;  // empty: nothing shows
  } cases[] = {{"   ", ""}, {"", ""}, {"\n\t ", ""}, {"  saved \n", "saved"}, {"a b", "a b"}};
  for (const Case& c : cases) {
    toasts.show(c.in);
    EXPECT_EQ(messages(toasts), c.shown.isEmpty() ? QStringList{} : QStringList{c.shown}) << c.in.toStdString();
    // Lets a shown toast expire, so that the next case starts from an empty list.
    clock.advance(ToastService::kLifetimeMs);
  }
}

TEST_F(ToastTest, ToastBeforeAnyHostShowsAfterTheNextFrameOrNotAtAll) {
  toasts.show("early");
  EXPECT_EQ(toasts.count(), 0);
  toasts.attachHost();
  frames.pumpFrame();
  EXPECT_EQ(messages(toasts), QStringList{"early"});
  // Its lifetime counts from the retry.
  clock.advance(ToastService::kLifetimeMs);
  EXPECT_EQ(toasts.count(), 0);

  toasts.detachHost();
  toasts.show("lost");
  frames.pumpFrame();  // still no host: dropped
  toasts.attachHost();
  frames.pumpFrame();
  EXPECT_EQ(toasts.count(), 0);
}

TEST(ToastHostScene, BoxesStackTopDownInStyleColoursAndLetTapsThrough) {
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  ToastService toasts(clock, frames);
  ToastService::setApp(&toasts);
  test::ViewScene scene(R"(
    Item {
      property int taps: 0
      MouseArea { objectName: "page"; anchors.fill: parent; onClicked: parent.taps++ }
      ToastHost {}
    })",
                        QSize(800, 600));
  toasts.show("Network error");
  toasts.show("Saved", false);
  toasts.show("line one of a long message\nline two of it\nline three that must not show");
  QTest::qWait(0);

  QList<QQuickItem*> boxes = scene.findAll("toastBox");
  ASSERT_EQ(boxes.size(), 3);
  // Sorting by scene position makes index 0 the top box, whatever order the search returns.
  std::sort(boxes.begin(), boxes.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
  });
  EXPECT_NEAR(boxes[0]->mapToScene({0, 0}).y(), 10, 0.5);
  EXPECT_EQ(boxes[0]->property("color").value<QColor>(), QColor(0xD6, 0x49, 0x49));
  EXPECT_EQ(boxes[1]->property("color").value<QColor>(), QColor(0x1F, 0x9D, 0x63));

  QList<QQuickItem*> texts = scene.findAll("toastText");
  const auto third = std::find_if(texts.begin(), texts.end(),
                                  [](QQuickItem* t) { return t->property("text").toString().startsWith("line one"); });
  ASSERT_NE(third, texts.end());
  // Three lines were sent: two lines plus the truncated flag show that the third was cut.
  EXPECT_EQ((*third)->property("lineCount").toInt(), 2);
  EXPECT_TRUE((*third)->property("truncated").toBool());

  // The click lands in the middle of the top toast, but the count comes from the MouseArea beneath
  // it.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(boxes[0]));
  EXPECT_EQ(scene.root()->property("taps").toInt(), 1);

  clock.advance(ToastService::kLifetimeMs);
  EXPECT_EQ(toasts.count(), 0);
}

}  // namespace
