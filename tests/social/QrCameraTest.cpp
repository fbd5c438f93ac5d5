// The scanner's camera path: what the live view shows is grabbed a few times
// a second and decoded, and the first frame with a code ends the scan. A
// picture on screen stands in for the camera's picture; the scanner page
// itself loads its camera view and, with no camera here, offers a picture.
#include "core/Clock.h"
#include "core/qr/QrCodeItem.h"
#include "social/qr/QrScannerController.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace nolu {
namespace {

TEST(QrCamera, FramesOfTheLiveViewAreDecodedUntilTheFirstCodeIsAccepted) {
  test::QmlWarningCapture warnings;
  QTemporaryDir dir;
  const QString blank = dir.filePath(QStringLiteral("blank.png"));
  const QString code = dir.filePath(QStringLiteral("code.png"));
  QImage empty(300, 300, QImage::Format_RGB32);
  empty.fill(Qt::white);
  ASSERT_TRUE(empty.save(blank));
  ASSERT_TRUE(renderQrImage(QrMatrix::encode(QStringLiteral("https://share.example/g/abc")), 300, 20).save(code));

  ManualClock clock;
  QrScannerController scanner(
      clock, QrScannerDeps{.pickImage = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                           .toast = [](const QString&, bool) {},
                           .cameraAvailable = false});
  QSignalSpy accepted(&scanner, &QrScannerController::acceptedText);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.rootContext()->setContextProperty(QStringLiteral("scanner"), &scanner);
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Nolu
    Item {
      width: 320; height: 320
      property alias source: picture.source
      property int frames: 0
      Image { id: picture; anchors.fill: parent; fillMode: Image.PreserveAspectFit }
      QrFrameGrabber {
        source: picture
        running: !scanner.handled
        interval: 50
        onFrame: image => { parent.frames++; scanner.acceptFrame(image) }
      }
    })",
                    QUrl(QStringLiteral("qrc:/test/QrCameraScene.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(320, 320);
  root->setParentItem(window.contentItem());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Frames without a code go on being read.
  root->setProperty("source", QUrl::fromLocalFile(blank));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("frames").toInt() >= 3; }, 10'000));
  EXPECT_EQ(accepted.size(), 0);
  root->setProperty("source", QUrl::fromLocalFile(code));
  ASSERT_TRUE(accepted.wait(10'000) || accepted.size() == 1);
  EXPECT_EQ(accepted.first().first().toString(), QStringLiteral("https://share.example/g/abc"));
  // Accepted once: the scan is over and the grabbing stops.
  EXPECT_TRUE(scanner.handled());
  EXPECT_EQ(accepted.size(), 1);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST(QrCamera, TheScannerPageLoadsItsCameraViewAndWithoutACameraOffersAPicture) {
  test::QmlWarningCapture warnings;
  ManualClock clock;
  QrScannerController scanner(
      clock, QrScannerDeps{.pickImage = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                           .toast = [](const QString&, bool) {},
                           .cameraAvailable = false});
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  test::showComponent(engine, root, window, QUrl(QStringLiteral("qrc:/Nolu/Social/qml/UserQrScannerView.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&scanner)}}, QSize(700, 800));
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* camera = test::findItem(root.get(), QStringLiteral("qrScanCamera"));
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return camera->property("status").toInt() == 1; }, 10'000))  // Loader.Ready
      << warnings.warnings.join('\n').toStdString();
  QQuickItem* noCamera = test::findItem(root.get(), QStringLiteral("qrScanNoCamera"));
  ASSERT_NE(noCamera, nullptr);
  EXPECT_EQ(noCamera->isVisible(), !root->property("cameraShown").toBool());
  // Without a camera no capture session runs: an empty one still runs a
  // pipeline, whose teardown with the page could hang the program.
  if (!root->property("cameraShown").toBool()) {
    int sessions = 0;
    for (QObject* o : root->findChildren<QObject*>())
      sessions += QByteArray(o->metaObject()->className()).contains("CaptureSession") ? 1 : 0;
    EXPECT_EQ(sessions, 0);
  }
  test::saveSceneShot(window.get(), QStringLiteral("qr_scanner_camera_view"), 3);
}

}  // namespace
}  // namespace nolu
