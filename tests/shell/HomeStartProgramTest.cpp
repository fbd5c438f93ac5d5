// A start with a stored sign-in, where a returning user starts: the program
// signed in once on its page, closed, and started again over the same
// profile.
#include "DevServer.h"
#include "auth/login/LoginController.h"
#include "core/http/HttpClient.h"
#include "im/ImService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/banner/RootOverlayState.h"
#include "shell/deeplinks/DeepLinkService.h"
#include "support/QuickItems.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

constexpr int kHomeStartWaitMs = 30'000;

// The images Qt Quick reads from files while it lives (its "qt.quick.image"
// lines). The first one loads every image format's plugin.
class ImageReads {
 public:
  ImageReads() {
    current() = this;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.quick.image.debug=true"));
    previous_ = qInstallMessageHandler(&ImageReads::handle);
  }
  ~ImageReads() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    current() = nullptr;
  }
  ImageReads(const ImageReads&) = delete;
  ImageReads& operator=(const ImageReads&) = delete;

  QStringList lines;

 private:
  static ImageReads*& current() {
    static ImageReads* instance = nullptr;
    return instance;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "qt.quick.image") == 0) {
      if (ImageReads* self = current()) self->lines << message;
      return;
    }
    if (ImageReads* self = current(); self && self->previous_) self->previous_(type, context, message);
  }
  QtMessageHandler previous_ = nullptr;
};

class HomeStartProgram : public test::ProgramAgainstDevServer {
 protected:
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  void closeProgram() {
    engine.reset();
    shell.reset();
    container.reset();
  }
  QStringList toasts(QQuickWindow* window) {
    QList<QQuickItem*> found;
    collectVisible(window->contentItem(), QStringLiteral("toastText"), found);
    collectVisible(window->property("overlay").value<QQuickItem*>(), QStringLiteral("toastText"), found);
    QStringList out;
    for (QQuickItem* t : found) out << t->property("text").toString();
    return out;
  }
  QQuickItem* item(QQuickWindow* window, const char* name) {
    return test::findItem(window->contentItem(), QString::fromLatin1(name));
  }
  // The images read until the route's first frame, with the window shown.
  QStringList imagesReadUntilTheRoutesFirstFrame(QQuickWindow* window, const QString& route) {
    ImageReads reads;
    bool framed = false;
    QStringList before;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
      if (framed || currentRoute() != route) return;
      framed = true;
      before = reads.lines;
    });
    window->show();
    if (!QTest::qWaitFor([&] { return framed; }, kHomeStartWaitMs))
      ADD_FAILURE() << "no frame of " << route.toStdString();
    QObject::disconnect(connection);  // it refers to this call's locals
    return before;
  }
};

// The link is asked for right after the home page's first frame; until it
// has been tried, the page shows no "not connected" banner, not even for a
// frame.
TEST_F(HomeStartProgram, AStoredSignInStartsOnHomeWithoutALinkDownBannerWhileTheLinkComesUp) {
  QQuickWindow* window = showProgram(QSize(1280, 720), false);
  ASSERT_NE(window, nullptr);
  // Neither first page reads an image file before its first frame (their
  // icons and check boxes are drawn from SVG), so the image plugins load
  // after it.
  EXPECT_EQ(imagesReadUntilTheRoutesFirstFrame(window, QStringLiteral("/login")), QStringList());
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeStartWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeStartWaitMs));
  closeProgram();

  window = showProgram(QSize(1280, 720), false);
  ASSERT_NE(window, nullptr);
  // Nor is the banner wanted for a moment between two frames while the page
  // comes up (the view would make it, then drop it).
  bool bannerWanted = false;
  const auto wanted = QObject::connect(&shell->overlay(), &RootOverlayState::changed, window, [&] {
    if (shell->overlay().showConnectionBanner()) bannerWanted = true;
  });
  bool bannerSeen = false;
  int frames = 0;
  const auto framesSeen = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    ++frames;
    if (QQuickItem* banner = item(window, "connectionBanner"); banner && banner->isVisible()) bannerSeen = true;
  });
  EXPECT_EQ(imagesReadUntilTheRoutesFirstFrame(window, QStringLiteral("/home")), QStringList());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* im = container.find<ImService>();
        return currentRoute() == QStringLiteral("/home") && im && im->stage() == ImConnectionStage::connected;
      },
      kHomeStartWaitMs));
  QObject::disconnect(framesSeen);
  QObject::disconnect(wanted);
  EXPECT_GT(frames, 0);
  EXPECT_FALSE(bannerSeen);
  EXPECT_FALSE(bannerWanted);
  QQuickItem* banner = item(window, "connectionBanner");
  EXPECT_TRUE(banner && !banner->isVisible());
}

// Started with a stored sign-in (the sign-in page never opened), another
// device's sign-in link opens the confirmation that names that device.
TEST_F(HomeStartProgram, AfterAStoredSignInAnotherDevicesSignInLinkAsksForConfirmation) {
  QQuickWindow* window = showProgram(QSize(1280, 720));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kHomeStartWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeStartWaitMs));
  // The process ends: nothing of this run stays, not even what lives for a
  // whole run (the container's permanent services).
  closeProgram();
  std::destroy_at(&container);
  std::construct_at(&container, frames);
  Container::setApp(&container);

  window = showProgram(QSize(1280, 720));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kHomeStartWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<DeepLinkService>() != nullptr; }, kHomeStartWaitMs));

  // The other device asks the server for a code.
  QNetworkRequest ask(QUrl(server->baseUrl() + QStringLiteral("/auth/qr/create")));
  ask.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  std::unique_ptr<QNetworkReply> reply(
      sharedNetworkAccessManager()->post(ask, QByteArray(R"({"device_label":"Office laptop"})")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kHomeStartWaitMs));
  const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
  ASSERT_TRUE(answer.contains("data") && answer["data"].contains("qr_text")) << answer.dump();
  const QString link = QString::fromStdString(answer["data"]["qr_text"].get<std::string>());

  platform.deepLinks->push(link);
  QQuickItem* dialog = nullptr;
  QStringList toasted;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QString& t : toasts(window))
          if (!toasted.contains(t)) toasted << t;
        dialog = findVisible(window, QStringLiteral("qrLoginConfirmDialog"));
        if (!dialog) {
          QList<QQuickItem*> out;
          collectVisible(window->property("overlay").value<QQuickItem*>(), QStringLiteral("qrLoginConfirmDialog"), out);
          dialog = out.isEmpty() ? nullptr : out.first();
        }
        return dialog != nullptr;
      },
      kHomeStartWaitMs))
      << "no confirmation; toasts: " << toasted.join(u'|').toStdString();
  if (dialog) {
    QQuickItem* device = test::findItem(dialog, QStringLiteral("qrConfirmDevice"));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->property("text").toString().contains(QStringLiteral("Office laptop")))
        << device->property("text").toString().toStdString();
  }
}

}  // namespace
}  // namespace nolu
