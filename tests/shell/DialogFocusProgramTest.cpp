// Where the keyboard goes when a sheet opened from the chat menu closes, in
// the program's own assembly against the development back end, from the
// login page on: the menu opened by mouse or by keyboard, the members sheet
// closed by Escape or by a tap beside it. Tab keeps to the sheet; the
// keyboard goes back to the menu button, ringed only when a key was used,
// and Tab carries on from there.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "chat/ChatCtrl.h"
#include "core/nav/RoutePage.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kMenuFocusWaitMs = 20'000;

bool inDialog(const QQuickItem* item) {
  for (; item; item = item->parentItem())
    if (item->objectName() == QLatin1String("appDialog")) return true;
  return false;
}

// The items outside the dialogs that took the keyboard while it watched,
// even for a moment.
class PageFocusWatch : public QObject {
 public:
  PageFocusWatch() { QCoreApplication::instance()->installEventFilter(this); }
  QStringList outside;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* item = qobject_cast<QQuickItem*>(watched);
    if (event->type() == QEvent::FocusIn && item && !inDialog(item)) outside << item->objectName();
    return false;
  }
};

class ChatMenuFocusProgram : public test::ProgramAgainstDevServer {
 protected:
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kMenuFocusWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  QQuickItem* waitShown(const char* name) {
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findVisible(window, QString::fromLatin1(name))) != nullptr; },
                         kMenuFocusWaitMs))
      ADD_FAILURE() << name << " never showed";
    return item;
  }
  static bool ringed(QQuickItem* button) {
    auto* ring = qvariant_cast<QQuickItem*>(button->property("focusRing"));
    return ring && ring->isVisible();
  }

  QQuickWindow* window = nullptr;
};

TEST_F(ChatMenuFocusProgram, TheMembersSheetGivesTheKeyboardBackToTheMenuButtonRingedOnlyAfterKeys) {
  server->messaging()->seedSessions(server->startUserId(), 4, 8);
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Group 4"), kMenuFocusWaitMs));
  QQuickItem* menuButton = waitShown("chatMenuButton");
  ASSERT_NE(menuButton, nullptr);

  struct Case {
    const char* name;
    bool openByKeys;
    bool closeByEscape;
    bool ringAfter;
  } cases[] = {
      {"mouse, Escape", false, true, true},
      {"mouse, tap beside", false, false, false},
      {"keyboard, Escape", true, true, true},
      {"keyboard, tap beside", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.openByKeys) {
      // Tab from the page reaches the button; Space opens the menu on its
      // first entry, Return picks it.
      click(waitShown("chatMessageList"));
      for (int i = 0; i < 40 && (i == 0 || !menuButton->hasActiveFocus()); ++i) QTest::keyClick(window, Qt::Key_Tab);
      ASSERT_TRUE(menuButton->hasActiveFocus()) << "Tab reaches the chat menu button";
      EXPECT_TRUE(ringed(menuButton));
      QTest::keyClick(window, Qt::Key_Space);
      QQuickItem* entry = waitShown("chatMenuMembers");
      ASSERT_TRUE(test::waitUntilAtRest(entry, kMenuFocusWaitMs));
      for (int i = 0; i < 3 && !entry->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Down);
      ASSERT_TRUE(entry->hasActiveFocus());
      QTest::keyClick(window, Qt::Key_Return);
    } else {
      click(menuButton);
      ASSERT_FALSE(ringed(menuButton)) << "a click shows no ring";
      click(waitShown("chatMenuMembers"));
    }
    ASSERT_NE(waitShown("groupMembersSheet"), nullptr);
    // As a person would: the menu has faded out, the sheet is in.
    QObject* menu = menuButton->findChild<QObject*>(QStringLiteral("chatSessionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kMenuFocusWaitMs));
    ASSERT_TRUE(test::waitForFrames(window, 3));
    EXPECT_FALSE(menuButton->hasActiveFocus()) << "the sheet holds the keyboard";
    if (c.openByKeys) {
      // Tab and Backtab go round the sheet's controls, never through the
      // page under it.
      PageFocusWatch watch;
      for (int i = 0; i < 5; ++i) QTest::keyClick(window, Qt::Key_Tab);
      for (int i = 0; i < 5; ++i) QTest::keyClick(window, Qt::Key_Backtab);
      const QStringList outside = watch.outside;
      EXPECT_EQ(outside, QStringList());
      EXPECT_TRUE(inDialog(window->activeFocusItem()));
    }
    if (c.closeByEscape)
      QTest::keyClick(window, Qt::Key_Escape);
    else
      QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(30, window->height() - 120));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("groupMembersSheet")) == nullptr; },
                                kMenuFocusWaitMs));
    ASSERT_TRUE(test::waitForFrames(window, 3));
    EXPECT_TRUE(menuButton->hasActiveFocus())
        << "the keyboard is on "
        << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : std::string("nothing"));
    EXPECT_EQ(ringed(menuButton), c.ringAfter);
    // Tab carries on from the button, and Backtab comes back to it.
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* next = window->activeFocusItem();
    EXPECT_TRUE(next && next != menuButton && next != window->contentItem() && next->isVisible());
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(menuButton->hasActiveFocus());
  }
}

// The weak references an object has: one for each QPointer on it and each
// handle the QML engine keeps of it (the object's own one left out).
int weakReferences(QObject* object) {
  QtSharedPointer::ExternalRefCountData* d = QtSharedPointer::ExternalRefCountData::getAndRef(object);
  const int count = d->weakref.loadRelaxed() - 2;
  d->weakref.deref();  // never the last: the object still holds its own
  return count;
}

// Each opening of the members sheet takes references to the chat (its
// controller, the invite sheet it hands over to) and gives all of them back
// once the sheet is gone. One given back twice had the chat's reference
// block freed while the engine still read it, and the heap corrupted.
TEST_F(ChatMenuFocusProgram, TheMembersSheetGivesBackEveryReferenceToTheChatItTook) {
  server->messaging()->seedSessions(server->startUserId(), 4, 8);
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Group 4"), kMenuFocusWaitMs));
  ChatCtrl* chat = container.find<ChatCtrl>(shell->navigator().pages().back()->controllerTag());
  ASSERT_NE(chat, nullptr);
  QQuickItem* menuButton = waitShown("chatMenuButton");
  ASSERT_NE(menuButton, nullptr);
  auto openAndClose = [&] {
    click(menuButton);
    click(waitShown("chatMenuMembers"));
    QQuickItem* sheet = waitShown("groupMembersSheet");
    ASSERT_NE(sheet, nullptr);
    QPointer<QObject> controller = sheet->property("controller").value<QObject*>();
    ASSERT_FALSE(controller.isNull());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isNull(); }, kMenuFocusWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("groupMembersSheet")) == nullptr; },
                                kMenuFocusWaitMs));
    ASSERT_TRUE(test::waitForFrames(window, 3));
    engine->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  openAndClose();  // what the first opening leaves for good (the engine's handles)
  ASSERT_FALSE(HasFatalFailure());
  const int before = weakReferences(chat);
  for (int i = 0; i < 3; ++i) {
    openAndClose();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(weakReferences(chat), before) << "after opening " << i + 2;
  }
}

}  // namespace
}  // namespace nolu
