// The Qt implementations of the platform interfaces, against real Qt objects
// (an offscreen window, the application clipboard, QDesktopServices).
#include "core/Clock.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/WindowControl.h"
#include "core/platform/qt/DesktopPermissions.h"
#include "core/platform/qt/NoTrayHost.h"
#include "core/platform/qt/PackageManagedUpdater.h"
#include "core/platform/qt/QtClipboard.h"
#include "core/platform/qt/QtFileDialogs.h"
#include "core/platform/qt/QtPlatform.h"
#include "core/platform/qt/QtUrlLauncher.h"
#include "core/platform/qt/QtWindowControl.h"
#include "core/platform/qt/XdgStartupLauncher.h"
#include "core/profile/AppProfile.h"
#include "support/QtPrinters.h"
#include "support/platform/FakeDesktopServices.h"
#include "support/platform/FakeTray.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// Awaits the task and puts its value into out, so plain code can see completion as has_value().
// The task is taken by value and lives in the coroutine's own frame, but out is a raw pointer: the
// optional behind it must outlive the run. When T is itself an optional, the outer one says
// whether the task finished and the inner one holds its answer.
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

// Lets a synchronous test body get the value of a coroutine. It starts the task, then spins the
// event loop until the value is there, so tasks that depend on timers or signals can proceed; one
// that finished without suspending returns at once.
template <class T>
T runTask(QCoro::Task<T> task) {
  std::optional<T> result;
  auto running = storeResult(std::move(task), &result);
  // The limit keeps a task that never completes from hanging the whole run: after 5 s the
  // exception ends the test, and GoogleTest reports it as a failure.
  if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000)) throw std::runtime_error("task did not finish");
  return std::move(*result);
}

// Attaches the control to a real window of known size, with time and screens under the test's
// hand. Member order matters: control comes last, so the clock, screens and window it works with
// are built before it and destroyed after it.
struct WindowFixture : ::testing::Test {
  WindowFixture() : control(clock, &screens) {
    window.resize(800, 600);
    control.attachWindow(&window);
  }
  ManualClock clock;
  FakeScreenInfo screens;
  QQuickWindow window;
  QtWindowControl control;
};

// Receives the links that QDesktopServices routes to it. The handler is registered by slot name,
// as a string, so open must stay a slot of a class with Q_OBJECT; being declared in a .cpp, the
// class also needs the .moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void open(const QUrl& url) { urls.append(url); }

 public:
  QList<QUrl> urls;
};

}  // namespace

using PlatformQtWindowTest = WindowFixture;

// Runs three closes against one spy: the window's with the guard on, the control's with the guard
// still on, and the window's with it off. Only the first may raise closeRequested, so the count
// stays at 1 to the end.
TEST_F(PlatformQtWindowTest, CloseGuardTurnsACloseRequestIntoASignal) {
  // The window has to be on screen first; otherwise isVisible() could not tell a refused close
  // from one that went through.
  control.show();
  QSignalSpy requested(&control, &WindowControl::closeRequested);
  control.setPreventClose(true);
  window.close();  // what the title bar's close button does
  EXPECT_EQ(requested.count(), 1);
  EXPECT_TRUE(window.isVisible());

  control.close();  // our own close passes the guard
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(requested.count(), 1);

  control.show();
  control.setPreventClose(false);
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(requested.count(), 1);
}

// Time comes from the manual clock, so the settling delay is stepped through exactly and the test
// never sleeps.
TEST_F(PlatformQtWindowTest, MovesAndResizesAreReportedOnceTheyComeToRest) {
  control.show();
  QSignalSpy moved(&control, &WindowControl::moved);
  QSignalSpy resized(&control, &WindowControl::resized);
  // Five changes, 100 ms apart, form one drag of 500 ms. The step must stay shorter than
  // kSettleMs, or the window would count as at rest between two steps and a signal would come too
  // early.
  for (int i = 1; i <= 5; ++i) {
    window.setPosition(10 * i, 20 * i);
    window.resize(800 + i, 600 + i);
    // Events are handled before the clock moves, so the control learns of each change at the time
    // it was made.
    QCoreApplication::processEvents();  // the platform reports geometry changes as events
    clock.advance(100);
  }
  EXPECT_EQ(moved.count(), 0);
  // A full settling interval without any change ends the drag: five moves and five resizes come
  // out as one signal of each kind.
  clock.advance(QtWindowControl::kSettleMs);
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(resized.count(), 1);
}

TEST_F(PlatformQtWindowTest, StateCallsReachTheWindow) {
  EXPECT_TRUE(control.initialize());
  EXPECT_TRUE(runTask(control.waitUntilReadyToShow()).ok());
  control.setTitle("Nolu · work");
  control.setSize({1280, 800});
  // The minimum is below the 1280x800 just set in both directions, so it does not push the size up
  // and the size check that follows still holds.
  control.setMinimumSize({400, 600});
  EXPECT_EQ(window.title(), "Nolu · work");
  EXPECT_EQ(window.frameGeometry().size(), QSize(1280, 800));
  EXPECT_EQ(window.minimumSize(), QSize(400, 600));

  // The state is set on the window behind the control's back, so isMinimized() has to reflect the
  // window itself and not just the control's own calls.
  window.setWindowStates(Qt::WindowMinimized);
  EXPECT_TRUE(control.isMinimized());
  control.restore();
  EXPECT_FALSE(control.isMinimized());
  control.show();
  EXPECT_TRUE(control.isVisible());
  control.hide();
  EXPECT_FALSE(control.isVisible());
  // Sizes are outer bounds: what bounds() reports, setSize() restores exactly
  // (stored bounds must not grow by the frame at every start).
  control.show();
  const auto bounds = control.bounds();
  ASSERT_TRUE(bounds.ok());
  EXPECT_EQ(bounds.value().size(), QSizeF(1280, 800));
  control.setSize(bounds.value().size());
  EXPECT_EQ(control.bounds().value().size(), QSizeF(1280, 800));
}

// The first rectangle of each screen is its whole area, the second the part that centring uses. On
// the right screen a 400 wide window starts at 1000 + (2000 - 400) / 2 = 1800, and QRect's integer
// centre of 1800..2199 is 1999; the tolerance of 2 takes up that rounding.
TEST_F(PlatformQtWindowTest, CentresOnTheScreenUnderThePointer) {
  screens.screenList = {{"left", {0, 0, 1000, 800}, {0, 0, 1000, 760}, 1.0, true},
                        {"right", {1000, 0, 2000, 1200}, {1000, 0, 2000, 1200}, 1.0, false}};
  window.resize(400, 300);
  screens.cursor = QPoint(1500, 100);
  ASSERT_TRUE(control.center());
  EXPECT_NEAR(window.frameGeometry().center().x(), 2000, 2);
  // The expected y of 380 is half of 760, the height of the second rectangle; centring in the full
  // 800 would give 400 and fail.
  screens.cursor.reset();  // unknown pointer: the primary screen
  ASSERT_TRUE(control.center());
  EXPECT_NEAR(window.frameGeometry().center().x(), 500, 2);
  EXPECT_NEAR(window.frameGeometry().center().y(), 380, 2);
}

// With no window attached, calls must come back as failed results instead of crashing or throwing,
// and isMinimized() answers false. The test needs a process without top-level windows, hence the
// skip.
TEST(PlatformQtTest, WindowCallsWithoutAWindowFailAsValues) {
  if (!QGuiApplication::topLevelWindows().isEmpty()) GTEST_SKIP() << "a window of another test is still open";
  ManualClock clock;
  QtWindowControl control(clock);
  EXPECT_FALSE(control.initialize());
  EXPECT_FALSE(control.show());
  EXPECT_FALSE(control.bounds().ok());
  EXPECT_FALSE(control.isMinimized());
}

// Covers a pointer on each screen, one at (500, 500) that lies on neither, and an unknown one. The
// primary screen is deliberately second in the list, so falling back to the first entry would give
// "a" and fail.
TEST(PlatformQtTest, ScreenUnderCursorPrefersThePointerThenThePrimaryScreen) {
  FakeScreenInfo screens;
  screens.screenList = {{"a", {0, 0, 100, 100}, {0, 0, 100, 90}, 1.0, false},
                        {"b", {100, 0, 100, 100}, {100, 0, 100, 90}, 2.0, true}};
  const struct {
    std::optional<QPoint> cursor;
    const char* expected;
  } cases[] = {{QPoint(10, 10), "a"}, {QPoint(150, 10), "b"}, {QPoint(500, 500), "b"}, {std::nullopt, "b"}};
  for (const auto& c : cases) {
    screens.cursor = c.cursor;
    EXPECT_EQ(screens.screenUnderCursor()->name, c.expected);
  }
  // Without screens there is nothing to fall back to, so the answer is an empty optional; callers
  // have to check it before using it.
  screens.screenList.clear();
  EXPECT_FALSE(screens.screenUnderCursor().has_value());
}

// Installing a menu gives its entries fresh ids, and a click carries only an id. A click that
// belongs to a replaced menu must therefore find no entry, even when the new menu has an item with
// the same key.
TEST(PlatformQtTest, TrayMenuClicksResolveAgainstTheMenuInstalledLast) {
  FakeTray tray;
  QList<TrayEvent> events;
  QObject::connect(&tray, &Tray::trayEvent, [&](const TrayEvent& e) { events.append(e); });
  auto first = tray.setContextMenu({TrayMenuItem::item("show_window", "显示主窗口"), TrayMenuItem::makeSeparator(),
                                    TrayMenuItem::item("quit", "退出 Nolu")});
  ASSERT_TRUE(first.ok());
  // Kept before the second menu goes in, because idOf("quit") gives the new entry's id from then
  // on.
  const int oldQuit = tray.idOf("quit");
  auto second = tray.setContextMenu({TrayMenuItem::item("quit", "退出 Nolu")});
  ASSERT_TRUE(second.ok());
  EXPECT_NE(tray.idOf("quit"), oldQuit);  // ids are unique within the process

  tray.clickMenuItem(oldQuit);
  tray.clickMenuItem(first.value().at(1).id);  // the separator of the old menu
  EXPECT_TRUE(events.isEmpty());
  tray.clickMenuItem(tray.idOf("quit"));
  // An assertion that stops the test, since the next lines index into the list.
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].kind, TrayEvent::Kind::MenuItemClicked);
  EXPECT_EQ(events[0].item.key, "quit");
}

// Each call has to fail with a kind that callers can recognise, and a refused menu must not be
// remembered: contextMenu() stays empty after the failed setContextMenu().
TEST(PlatformQtTest, WithoutATrayHostEveryTrayCallFailsAsUnavailable) {
  NoTrayHost tray;
  EXPECT_FALSE(tray.isAvailable());
  for (const PlatformResult<>& r :
       {tray.setIcon("assets/images/tray_icon.ico"), tray.setToolTip("Nolu"), tray.popUpContextMenu()})
    EXPECT_EQ(r.error().kind, PlatformError::Kind::Unavailable);
  EXPECT_FALSE(tray.setContextMenu({TrayMenuItem::item("quit", "退出 Nolu")}).ok());
  EXPECT_TRUE(tray.contextMenu().isEmpty());
}

TEST(PlatformQtTest, UrlLauncherHandsLinksToTheDesktopHandler) {
  UrlCatcher catcher;
  // While this handler is registered, QDesktopServices passes nolutest links to the catcher's open
  // slot by name, so no outside program is started.
  QDesktopServices::setUrlHandler("nolutest", &catcher, "open");
  QtUrlLauncher launcher;
  EXPECT_TRUE(launcher.openExternal(QUrl("nolutest://card/user_profile?d=1")));
  // A string without a scheme is refused, and the comparison at the end shows that it did not
  // reach the catcher either.
  EXPECT_FALSE(launcher.openExternal(QUrl("no scheme at all")));
  // The registration is process-wide and refers to the local catcher, so it has to go before the
  // catcher does.
  QDesktopServices::unsetUrlHandler("nolutest");
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("nolutest://card/user_profile?d=1")});
}

TEST(PlatformQtTest, ClipboardCarriesTextImagesAndFiles) {
  QtClipboard clipboard;
  clipboard.setText("héllo 👋");
  EXPECT_EQ(clipboard.text(), "héllo 👋");
  // The space in the first path checks that paths survive the trip through the clipboard
  // unchanged, with no percent-encoding left in them.
  clipboard.setFiles({"/tmp/a b.txt", "/tmp/c.png"});
  EXPECT_EQ(clipboard.files(), QStringList({"/tmp/a b.txt", "/tmp/c.png"}));
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // Setting an image replaces the clipboard's whole content, so the files put there just before
  // must no longer be reported.
  clipboard.setImage(image);
  EXPECT_EQ(clipboard.image().size(), QSize(4, 3));
  EXPECT_TRUE(clipboard.files().isEmpty());
}

// Covers both directions: invoke() calls out to a handler that does not exist, and deliver()
// brings a call in. Neither may fail silently: the first answers with an error naming the method,
// the second returns false until a handler is set.
TEST(PlatformQtTest, NativeChannelsReportNoHandlerAndDeliverToInstalledHandlers) {
  NativeChannels channels;
  const auto reply =
      runTask(channels.invoke(NativeChannels::kNotifyAction, "setCallbackUrl", QVariantMap{{"url", "x"}}));
  EXPECT_TRUE(reply.isNoHandler());
  EXPECT_TRUE(reply.error().message.contains("setCallbackUrl"));

  QStringList received;
  EXPECT_FALSE(channels.deliver(NativeChannels::kPushTap, "onPushTapped", {}));
  channels.setMethodCallHandler(NativeChannels::kPushTap, [&](const QString& method, const QVariant& args) {
    received.append(method + u' ' + args.toMap().value("session_id").toString());
  });
  EXPECT_TRUE(channels.deliver(NativeChannels::kPushTap, "onPushTapped", QVariantMap{{"session_id", "s1"}}));
  EXPECT_EQ(received, QStringList{"onPushTapped s1"});
  // Setting an empty function is how a handler is removed; it must not count as an installed one.
  channels.setMethodCallHandler(NativeChannels::kPushTap, {});
  EXPECT_FALSE(channels.hasMethodCallHandler(NativeChannels::kPushTap));
}

// Looks at value() for the keys, since the call itself succeeds and the verdict is the boolean
// inside. 32 bytes make 11 groups of three, rounded up, and 11 * 4 = 44 base64 characters. 31
// bytes also make 44, so the text's length cannot tell them apart and the decoded length has to be
// checked.
TEST(PlatformQtTest, UpdaterAcceptsOnlyA32ByteKeyAndChecksAsNoOps) {
  PackageManagedUpdater updater;
  const QString key32 = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
  ASSERT_EQ(key32.size(), 44);
  EXPECT_TRUE(updater.setPublicKey(key32).value());
  EXPECT_FALSE(updater.setPublicKey("").value());
  EXPECT_FALSE(updater.setPublicKey(QString::fromLatin1(QByteArray(31, 'a').toBase64())).value());
  EXPECT_FALSE(updater.setPublicKey("not base64 !!").value());
  EXPECT_TRUE(updater.setFeedUrl(QUrl("http://127.0.0.1:27180/v1/app/appcast.xml?platform=windows")));
  EXPECT_FALSE(updater.setScheduledCheckInterval(0));
  EXPECT_TRUE(runTask(updater.checkForUpdates(false)).ok());
}

// The path holds a space and so must be quoted in Exec, while the plain arguments stay bare. A
// percent sign starts a field code in desktop entries, so "50%" has to be written as "50%%".
TEST(PlatformQtTest, StartupLauncherWritesAQuotedAutostartEntry) {
  QTemporaryDir tmp;
  XdgStartupLauncher launcher(tmp.path() + "/autostart");
  EXPECT_FALSE(launcher.isEnabled().ok());  // not configured yet
  ASSERT_TRUE(launcher.configure({"nolu", "/opt/my apps/nolu", "nolu", {"--profile=work", "50%"}}));
  // Once configured, "not enabled" is a proper value; before that, the same question was an error.
  // Code that shows the setting has to keep the two apart.
  EXPECT_EQ(launcher.isEnabled().value(), false);
  ASSERT_TRUE(launcher.enable());
  EXPECT_EQ(launcher.isEnabled().value(), true);
  QFile entry(launcher.entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString content = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(content.contains("Exec=\"/opt/my apps/nolu\" --profile=work 50%%\n")) << content.toStdString();
  ASSERT_TRUE(launcher.disable());
  EXPECT_EQ(launcher.isEnabled().value(), false);
  EXPECT_TRUE(launcher.disable());  // nothing to remove is fine
}

// The texts shown in a window (its popups too).
QStringList shownTexts(const QQuickItem* item) {
  // Walks the item tree depth first and gathers the text of each visible QQuickText. A hidden item
  // ends the walk for its whole subtree, and null gives an empty list. Types are matched by class
  // name and text is read as a property, which avoids Qt's private headers.
  QStringList out;
  if (!item || !item->isVisible()) return out;
  if (item->inherits("QQuickText")) out << item->property("text").toString();
  for (const QQuickItem* child : item->childItems()) out << shownTexts(child);
  return out;
}

// The program's style, chosen before any test of this process loads the
// controls (the first load fixes the style for the rest, whatever their order).
class ProgramStyle final : public ::testing::Environment {
 public:
  void SetUp() override { QQuickStyle::setStyle(QStringLiteral("Material")); }
};
// Initialising this static registers the environment before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] static ::testing::Environment* const programStyle =
    ::testing::AddGlobalTestEnvironment(new ProgramStyle);

// Qt's own dialog, drawn by the software renderer, covers the page with its
// surface: the style draws it through a shadow effect, which that renderer
// leaves out (the dialog's controls floated over the page).
TEST(PlatformQtTest, TheFileDialogCoversThePageWithItsSurface) {
  // The program's style, chosen before any dialog loads one.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  // setStyle() has no effect once controls are loaded, so the name is checked before anything else
  // relies on it.
  ASSERT_EQ(QQuickStyle::name(), QStringLiteral("Material"));
  // The program's kind of engine (it picks the style's own dialog) and a
  // window made by it: the dialog is made in that engine.
  QQmlApplicationEngine engine;
  // The page is pure green so that any part of it showing through the dialog shifts the sampled
  // colour clearly.
  engine.loadData(
      "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { color: \"#00ff00\"; width: 900; height: 700; "
      "visible: true }\n");
  ASSERT_EQ(engine.rootObjects().size(), 1);
  auto* shown = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  ASSERT_NE(shown, nullptr);
  QQuickWindow& window = *shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
  QtFileDialogs dialogs([&] { return &window; });
  QTemporaryDir tmp;
  std::optional<QStringList> answer;
  // The coroutine stays suspended while the dialog is open and fills answer only when it closes,
  // so the dialog can be examined in between.
  auto open = storeResult(dialogs.openFiles({"Pick", {}, tmp.path(), {}, false}), &answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.currentDialog() != nullptr; }, 2000));
  QObject* popup = nullptr;
  // Qt's own dialog is a popup inside the window, not a window of its own, so it is looked up by
  // class name among the window's descendants. Only a visible one counts.
  for (QObject* child : window.findChildren<QObject*>())
    if (child->inherits("QQuickPopup") && child->property("visible").toBool()) popup = child;
  ASSERT_NE(popup, nullptr) << "no dialog of Qt's own";
  // opened turns true only after the opening transition; a pixel taken earlier could catch the
  // dialog half faded in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 2000));
  auto* surface = popup->property("background").value<QQuickItem*>();
  ASSERT_NE(surface, nullptr);
  const QRectF box = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
  ASSERT_GT(box.height(), 100);
  // Inside its left edge, halfway down (the empty folder's list).
  const QPoint inside(int(box.left()) + 6, int(box.center().y()));
  const QColor seen = window.grabWindow().pixelColor(inside);
  const QColor fill = surface->property("color").value<QColor>();
  // The list over it may shade it; the page shows through not at all.
  const int off =
      std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) + std::abs(seen.blue() - fill.blue());
  EXPECT_LE(off, 24) << seen.name().toStdString() << " on " << fill.name().toStdString();
  // The dialog is dismissed and the answer awaited because the coroutine still holds a pointer to
  // the local answer.
  QMetaObject::invokeMethod(dialogs.currentDialog(), "reject");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
}

// Takes three dialogs through one object, one after the other: an open dialog that is cancelled,
// an image picker with translated texts that is cancelled, and a save dialog that is accepted.
// Each is closed and its result awaited before the next one opens.
TEST(PlatformQtTest, FileDialogAnswersWithThePickedPathsOrNothingWhenCancelled) {
  QQuickWindow window;
  window.show();
  QtFileDialogs dialogs([&] { return &window; });
  QTemporaryDir tmp;
  const QString picked = tmp.filePath("photo.png");
  QFile(picked).open(QIODevice::WriteOnly);

  std::optional<QStringList> cancelled;
  auto first = storeResult(dialogs.openFiles({"Pick", FileDialogs::imageNameFilters("Images"), tmp.path(), {}, false}),
                           &cancelled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.currentDialog() != nullptr; }, 2000));
  EXPECT_EQ(dialogs.currentDialog()->property("acceptLabel").toString(), QStringLiteral("Open"));
  EXPECT_EQ(dialogs.currentDialog()->property("rejectLabel").toString(), QStringLiteral("Cancel"));
  QMetaObject::invokeMethod(dialogs.currentDialog(), "reject");
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.has_value(); }, 2000));
  EXPECT_TRUE(cancelled->isEmpty());

  // Given the words of the user's language, its buttons, its labels and the
  // picture filter speak it (Qt's own dialog says "Open", "Cancel" and
  // "Filter" in every language).
  dialogs.setTexts([] {
    return FileDialogTexts{.images = QStringLiteral("图片"),
                           .open = QStringLiteral("打开"),
                           .save = QStringLiteral("保存"),
                           .cancel = QStringLiteral("取消"),
                           .filter = QStringLiteral("筛选"),
                           .fileName = QStringLiteral("文件名")};
  });
  // Two layers: the outer optional is filled when the dialog has closed, and the inner one stays
  // empty when nothing was picked.
  std::optional<std::optional<QString>> image;
  auto pick = storeResult(dialogs.pickImage(ImagePickSource::Gallery), &image);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.currentDialog() != nullptr; }, 2000));
  EXPECT_EQ(dialogs.currentDialog()->property("nameFilters").toStringList(),
            QStringList{QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")});
  EXPECT_EQ(dialogs.currentDialog()->property("acceptLabel").toString(), QStringLiteral("打开"));
  // The filter label is looked for among the texts actually drawn, and waited for because the
  // dialog may not be laid out yet when currentDialog() is first set.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts(window.contentItem()).contains(QStringLiteral("筛选")); }, 2000))
      << shownTexts(window.contentItem()).join(u'|').toStdString();
  EXPECT_FALSE(shownTexts(window.contentItem()).contains(QStringLiteral("Filter")));
  QMetaObject::invokeMethod(dialogs.currentDialog(), "reject");
  ASSERT_TRUE(QTest::qWaitFor([&] { return image.has_value(); }, 2000));
  EXPECT_FALSE(image->has_value());

  std::optional<std::optional<QString>> saved;
  auto second = storeResult(dialogs.saveFile({"Save", {}, tmp.path(), "photo.png", false}), &saved);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.currentDialog() != nullptr; }, 2000));
  EXPECT_EQ(dialogs.currentDialog()->property("acceptLabel").toString(), QStringLiteral("保存"));
  EXPECT_EQ(dialogs.currentDialog()->property("rejectLabel").toString(), QStringLiteral("取消"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownTexts(window.contentItem()).contains(QStringLiteral("文件名")); }, 2000))
      << shownTexts(window.contentItem()).join(u'|').toStdString();
  // Accepted without typing: the starting folder and the suggested "photo.png" alone have to
  // produce the path in picked.
  QMetaObject::invokeMethod(dialogs.currentDialog(), "accept");
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 2000));
  EXPECT_EQ(saved->value_or("<none>"), picked);
}

TEST(PlatformQtTest, InstallingTheQtPlatformProvidesEveryInterface) {
  QTemporaryDir tmp;
  // Set before the install, so the preference store works in the temporary folder and not in the
  // user's own data.
  AppProfile::setApplicationSupportDirectory(tmp.path());
  ManualClock clock;
  // The arguments mix an option and a link; initialLink() further down must return the link and
  // pass over --profile.
  installQtPlatform(clock, {QStringLiteral("--profile=work"), QStringLiteral("nolu://auth/x")});
  Platform& p = Platform::app();
  EXPECT_NE(p.get<PreferenceStore>(), nullptr);
  EXPECT_TRUE(p.get<PreferenceStore>()->isAvailable());
  EXPECT_NE(p.get<WindowControl>(), nullptr);
  EXPECT_NE(p.get<Tray>(), nullptr);
  EXPECT_NE(p.get<UrlLauncher>(), nullptr);
  EXPECT_NE(p.get<FileDialogs>(), nullptr);
  EXPECT_NE(p.get<Clipboard>(), nullptr);
  EXPECT_NE(p.get<Permissions>(), nullptr);
  EXPECT_NE(p.get<ScreenInfo>(), nullptr);
  ASSERT_NE(p.get<Connectivity>(), nullptr);
  EXPECT_FALSE(p.get<Connectivity>()->currentKinds().isEmpty());
  EXPECT_NE(p.get<Updater>(), nullptr);
  EXPECT_NE(p.get<DeepLinks>(), nullptr);
  EXPECT_EQ(runTask(p.get<DeepLinks>()->initialLink()).valueOr("x"), "nolu://auth/x");
  EXPECT_NE(p.get<NativeChannels>(), nullptr);
  EXPECT_NE(p.get<StartupLauncher>(), nullptr);
  EXPECT_EQ(p.get<Permissions>()->status(Permission::Microphone), PermissionStatus::Granted);
  // The file is expected right after the call, without running the event loop, so a write has to
  // reach the disk at once.
  p.get<PreferenceStore>()->setString("probe", "1");
  EXPECT_TRUE(QFile::exists(tmp.path() + "/preferences.json"));
  // The platform registry is shared by the whole process, and what was installed was given the
  // local clock, so it is emptied before the test ends.
  p.clear();
  AppProfile::setApplicationSupportDirectory({});
}

// The notification settings open where the desktop has a panel for them,
// and the entry is offered only there: a desktop without one said "could
// not open" every time.
TEST(DesktopPermissionsTest, NotificationSettingsOpenOnlyWhereTheDesktopHasAPanel) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QByteArray oldPath = qgetenv("PATH");
  // The search path is reduced to an empty folder, so a panel installed on the machine running the
  // test cannot be found.
  qputenv("PATH", bin.path().toUtf8());
  // Built before the panel exists and used again after it appears, so the lookup has to happen at
  // each call; a result cached in the constructor would fail the second half.
  DesktopPermissions permissions;
  EXPECT_FALSE(permissions.canOpenSettings(Permission::Notifications));
  EXPECT_FALSE(QCoro::waitFor(permissions.openSettings(Permission::Notifications)));

  // Xfce's panel, as a script that leaves a mark when it runs.
  const QString mark = bin.filePath(QStringLiteral("opened"));
  QFile panel(bin.filePath(QStringLiteral("xfce4-notifyd-config")));
  ASSERT_TRUE(panel.open(QIODevice::WriteOnly));
  panel.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(mark).toUtf8());  // no PATH: a builtin
  panel.close();
  // The execute permission is what makes the script count as a program on the search path.
  panel.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(permissions.canOpenSettings(Permission::Notifications));
  EXPECT_FALSE(permissions.canOpenSettings(Permission::Camera));
  EXPECT_TRUE(QCoro::waitFor(permissions.openSettings(Permission::Notifications)));
  // The panel runs as a separate process and may leave its mark after openSettings() has returned,
  // hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark); }, 5000));
  qputenv("PATH", oldPath);
}

#include "PlatformQtTest.moc"
