// The sender avatar of a message row in a real offscreen scene: the picture
// comes through the image cache (a local HTTP responder serves it), the
// letter placeholder stands in for a blank or failing address, the touch
// area reacts only when the row gives it an action, and the bubble keeps its
// place beside the avatar column on both sides and in grouped runs.
#include "SceneWaits.h"
#include "chat/view/ChatRowContext.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaImageView.h"
#include "core/views/AvatarRules.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace nolu {
namespace {

constexpr int kAvatarWaitMs = 5000;

// Answers "/ok.png" with a small PNG and everything else with 404.
class AvatarImageServer : public QObject {
 public:
  AvatarImageServer() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    QBuffer buffer(&png_);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          const QByteArray request = socket->readAll();
          ++requests;
          const bool ok = request.startsWith("GET /ok.png ");
          const QByteArray body = ok ? png_ : QByteArray("missing");
          socket->write(QByteArray(ok ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                      : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n") +
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
  }
  int requests = 0;

 private:
  QTcpServer server_;
  QByteArray png_;
};

// The row lies over a background that counts the clicks it lets through.
const char* kRowScene = R"(
import QtQuick
Item {
  property int backgroundClicks: 0
  MouseArea { anchors.fill: parent; onClicked: parent.backgroundClicks++ }
})";

const char* kRow = R"(
import Nolu.Chat
ChatMessageRow {})";

// A row's context as its delegate's properties, one per role.
QVariantMap rowProperties(const ChatRowContext& c) {
  QVariantMap out;
  for (int f = 0; f < kChatRowFieldCount; ++f)
    out.insert(QString::fromLatin1(chatRowFieldName(ChatRowField(f))), c.value(ChatRowField(f)));
  return out;
}

class ChatSenderAvatarScene : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useSceneStyleAndTexts(texts_);
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir_.filePath(QStringLiteral("cache")));
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
    engine_.reset();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    Translations::setApp(nullptr);
  }

  static ChatRowContext bubble(bool own, const QString& avatarUrl, bool continuation = false) {
    ChatRowContext c(Translations::app());
    c.kind = ChatRowContext::Kind::bubble;
    c.msgId = QStringLiteral("m1");
    c.own = own;
    c.senderType = 2;
    c.senderId = QStringLiteral("agent-7");
    c.senderName = QStringLiteral("Ada");
    c.avatarSeed = QStringLiteral("agent:agent-7");
    c.avatarUrl = avatarUrl;
    c.continuation = continuation;
    c.showHeader = !continuation;
    c.displayText = QStringLiteral("A short reply");
    return c;
  }

  QQuickItem* loadRow(const ChatRowContext& context, int width = 700) {
    row_ = nullptr;
    root_.reset();
    window_.reset();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(kRowScene, QUrl());
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
    if (!root_) return nullptr;
    // A row is made as the list makes its delegates: every role given.
    QQmlComponent rowComponent(engine_.get());
    rowComponent.setData(kRow, QUrl());
    QVariantMap properties = rowProperties(context);
    properties.insert(QStringLiteral("listWidth"), width);
    row_ = qobject_cast<QQuickItem*>(rowComponent.createWithInitialProperties(properties));
    EXPECT_NE(row_, nullptr) << rowComponent.errorString().toStdString();
    if (!row_) return nullptr;
    row_->setParent(root_.get());
    row_->setParentItem(root_.get());
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(width, 200);
    root_->setParentItem(window_->contentItem());
    root_->setSize(QSizeF(width, 200));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return avatar();
  }
  // The row shows another context, as the list tells a delegate.
  void show(const ChatRowContext& context) {
    const QVariantMap properties = rowProperties(context);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) row()->setProperty(qPrintable(it.key()), *it);
  }
  QQuickItem* row() const { return row_; }
  QQuickItem* avatar() const { return test::findItem(root_.get(), QStringLiteral("chat_sender_avatar")); }
  QObject* cachedSource() const {
    for (QObject* child : avatar()->children())
      if (child->inherits("nolu::CachedImageSource")) return child;
    return nullptr;
  }
  // What the window shows 3 px inside the avatar's top-left corner: the
  // initial's colour, the served picture's blue, or neither.
  QColor shownInAvatar() const {
    const QImage frame = window_->grabWindow();
    const QPointF at = avatar()->mapToScene(QPointF(6 + 3, 3));
    return frame.pixelColor(qRound(at.x() * frame.devicePixelRatio()), qRound(at.y() * frame.devicePixelRatio()));
  }
  static bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
           std::abs(a.blue() - b.blue()) <= 16;
  }
  bool placeholderShown() const { return near(shownInAvatar(), paletteColorFor(QStringLiteral("agent:agent-7"))); }
  bool pictureShown() const {
    QQuickItem* image = test::findItem(avatar(), QStringLiteral("networkImage"));
    return image && image->isVisible() && image->property("status").toInt() == int(MediaImageView::Ready) &&
           near(shownInAvatar(), QColor(20, 120, 200));
  }
  QRectF inRow(QQuickItem* item) const { return item->mapRectToItem(row(), item->boundingRect()); }

  Translations texts_;
  QTemporaryDir dir_;
  AvatarImageServer images_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
  QQuickItem* row_ = nullptr;  // owned by root_
};

TEST_F(ChatSenderAvatarScene, PictureComesFromTheCacheElseThePlaceholderShows) {
  test::QmlWarningCapture warnings;

  // Blanks: no download, the letter placeholder.
  ASSERT_NE(loadRow(bubble(false, QStringLiteral("   "))), nullptr);
  ASSERT_TRUE(test::waitForFrame(window_.get()));
  EXPECT_FALSE(cachedSource()->property("loading").toBool());
  EXPECT_EQ(MediaCaches::app().chatImageCache().downloadsStarted(), 0);
  EXPECT_EQ(images_.requests, 0);
  EXPECT_TRUE(placeholderShown());
  EXPECT_FALSE(pictureShown());

  // A failing address: one try, then the placeholder, not an empty square.
  show(bubble(false, images_.url(QStringLiteral("gone.png"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cachedSource()->property("failed").toBool(); }, kAvatarWaitMs));
  EXPECT_EQ(images_.requests, 1);
  EXPECT_TRUE(placeholderShown());
  EXPECT_FALSE(pictureShown());

  // A working one: the cached file replaces the placeholder.
  show(bubble(false, images_.url(QStringLiteral("ok.png"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pictureShown(); }, kAvatarWaitMs));
  EXPECT_FALSE(placeholderShown());
  EXPECT_TRUE(cachedSource()->property("localUrl").toUrl().isLocalFile());
  EXPECT_EQ(MediaCaches::app().chatImageCache().objectCount(), 1);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Without a controller the row gives the avatar no action: a tap on it goes
// through to what lies below, as on any other empty part of the row.
TEST_F(ChatSenderAvatarScene, AnAvatarWithoutActionsIgnoresTaps) {
  ASSERT_NE(loadRow(bubble(false, QString())), nullptr);
  QQuickItem* a = avatar();
  EXPECT_FALSE(a->property("interactive").toBool());
  QSignalSpy taps(a, SIGNAL(tapped()));
  QSignalSpy seconds(a, SIGNAL(secondTriggered()));
  // The transparent margin beside the picture as well as the picture.
  for (const QPointF at : {QPointF(22, 16), QPointF(2, 40)}) {
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, a->mapToScene(at).toPoint());
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, a->mapToScene(at).toPoint());
  }
  EXPECT_EQ(taps.count(), 0);
  EXPECT_EQ(seconds.count(), 0);
  EXPECT_EQ(root_->property("backgroundClicks").toInt(), 2);

  // With actions the whole 44 x 44 area reacts, margin included.
  a->setProperty("hasTapAction", true);
  a->setProperty("hasSecondAction", true);
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, a->mapToScene(QPointF(2, 40)).toPoint());
  QTest::mouseClick(window_.get(), Qt::RightButton, {}, a->mapToScene(QPointF(42, 2)).toPoint());
  EXPECT_EQ(taps.count(), 1);
  EXPECT_EQ(seconds.count(), 1);
  EXPECT_EQ(root_->property("backgroundClicks").toInt(), 2);
}

// The 32 px picture sits 4 px inside the 48 px column at the row's side
// (after the list's margin); the bubble starts beyond the 44 px touch area,
// and a grouped row keeps the column without the avatar (not made there).
TEST_F(ChatSenderAvatarScene, AvatarAndBubbleAlignOnBothSidesAndInGroupedRuns) {
  struct Case {
    bool own;
    bool continuation;
    int width;
  };
  for (const Case c : {Case{false, false, 700}, Case{true, false, 700}, Case{false, false, 1280},
                       Case{true, false, 1280}, Case{false, true, 1280}, Case{true, true, 700}}) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own << ", continuation " << c.continuation << ", " << c.width);
    QQuickItem* area = loadRow(bubble(c.own, QString(), c.continuation), c.width);
    QQuickItem* column = test::findItem(root_.get(), QStringLiteral("chatRowBubbleColumn"));
    ASSERT_NE(column, nullptr);
    const QRectF b = inRow(column);
    if (c.continuation) {
      EXPECT_EQ(area, nullptr) << "a grouped row makes no avatar";
      EXPECT_EQ(c.own ? c.width - b.right() : b.left(), 8 + 48);
      // The item reused for the first row of a run makes it then, in place.
      show(bubble(c.own, QString(), false));
      area = avatar();
      ASSERT_NE(area, nullptr);
      EXPECT_TRUE(area->isVisible());
      EXPECT_EQ(area->property("name").toString(), QStringLiteral("Ada"));
      const QRectF shown = inRow(area);
      EXPECT_EQ(c.own ? c.width - shown.right() : shown.left(), 8 + 4 - 6);
      continue;
    }
    ASSERT_NE(area, nullptr);
    QQuickItem* picture = test::findItem(area, QStringLiteral("networkImage"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(area->isVisible());
    const QRectF a = inRow(area), p = inRow(picture);
    EXPECT_EQ(a.size(), QSizeF(44, 44));
    EXPECT_EQ(p.size(), QSizeF(32, 32));
    EXPECT_EQ(p.top(), 4);
    EXPECT_EQ(p.center().x(), a.center().x()) << "the picture is centred in its area";
    EXPECT_EQ(p.top(), a.top()) << "at the area's top";
    const double side = c.own ? c.width - p.right() : p.left();
    EXPECT_EQ(side, 8 + 4);
    if (c.own)
      EXPECT_LE(b.right(), a.left());
    else
      EXPECT_GE(b.left(), a.right());
    EXPECT_EQ(c.own ? c.width - b.right() : b.left(), 8 + 48);
  }
}

}  // namespace
}  // namespace nolu
