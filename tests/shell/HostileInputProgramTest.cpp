// Hostile input from the back end where a user meets it, the program signed
// in on its login page:
// - pictures whose header announces a shape no screen can show (a 2 KB PNG
//   of 1 x 1,000,000 pixels) as attachments and in a message body: each is
//   refused from its header, says why, and costs no memory to speak of,
//   while the message's text and its other picture show;
// - a store file damaged before the program starts: kept aside, the user
//   told, and the chats come again from the server, new messages stored;
// - names that would read as something else (a right-to-left override,
//   control characters, thousands of combining marks) are listed as what
//   they say.
#include "DevMessaging.h"
#include "ProgramAgainstDevServer.h"
#include "core/i18n/Translations.h"
#include "core/media/ImageDecoding.h"
#include "core/media/MediaImageView.h"
#include "core/text/OutsideText.h"
#include "im/store/LocalDb.h"
#include "markdown/views/ChatMarkdownView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace nolu::test {
namespace {

constexpr int kWaitMs = 30'000;

// A field of /proc/self/status in kB ("VmHWM:").
qint64 hostileStatusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
  return -1;
}
// The resident high-water mark starts afresh (Linux: "5" to clear_refs).
void hostileResetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QByteArray hostilePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void collectViews(QQuickItem* item, QList<MediaImageView*>& out) {
  if (!item) return;
  if (auto* view = qobject_cast<MediaImageView*>(item)) out << view;
  for (QQuickItem* child : item->childItems()) collectViews(child, out);
}

class HostileInputProgram : public ProgramAgainstDevServer {
 protected:
  QString store(const QString& name, const QByteArray& bytes) {
    const QString key =
        server->objectStore()->storeObject(server->startUserId(), name, QStringLiteral("image/png"), bytes);
    return server->baseUrl() + QStringLiteral("/_dev/oss/") + key;
  }
};

TEST_F(HostileInputProgram, AStripNoScreenCanShowIsRefusedFromItsHeaderAndTheRestOfTheMessageShows) {
  QImage strip(1, 1'000'000, QImage::Format_Grayscale8);
  strip.fill(128);
  const QByteArray hostile = hostilePng(strip);
  ASSERT_LT(hostile.size(), 8 * 1024) << "a small file";
  QImage normal(300, 200, QImage::Format_RGB32);
  normal.fill(QColor(40, 120, 200));
  const QString hostileUrl = store(QStringLiteral("strip.png"), hostile);
  const QString normalUrl = store(QStringLiteral("sky.png"), hostilePng(normal));

  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  const auto attachment = [](const QString& url, const char* name) {
    return Json{{"media_url", url.toStdString()},
                {"attachment_type", "image"},
                {"file_name", name},
                {"content_type", "image/png"}};
  };
  m.postMessage(
      team, bob, 1, QStringLiteral("Two pictures"), 1,
      Json{{"attachments", Json::array({attachment(hostileUrl, "strip.png"), attachment(normalUrl, "sky.png")})}});
  m.postMessage(team, bob, 1, QStringLiteral("In the text:\n\n![strip](%1)\n\nand after it").arg(hostileUrl));

  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  const qint64 before = hostileStatusKb("VmRSS:");
  hostileResetPeak();
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), kWaitMs));

  // Every picture view of the chat settles: the two strips refused, the sky shown.
  const QString refusal = i18n("media_image_bad_shape").arg(1).arg(1'000'000);
  QList<MediaImageView*> views;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        views.clear();
        collectViews(window->contentItem(), views);
        int refused = 0, shown = 0;
        for (MediaImageView* v : views) {
          if (v->status() == MediaImageView::Error && v->errorText() == refusal) ++refused;
          if (v->status() == MediaImageView::Ready && v->sourceSize() == QSize(300, 200)) ++shown;
        }
        return refused == 2 && shown == 1;
      },
      kWaitMs))
      << [&] {
           std::string out;
           for (MediaImageView* v : views)
             out += v->source().toString().toStdString() + " status " + std::to_string(int(v->status())) + " " +
                    v->errorText().toStdString() + " " + std::to_string(v->sourceSize().width()) + "x" +
                    std::to_string(v->sourceSize().height()) + "\n";
           return out;
         }();
  for (MediaImageView* v : views) {
    EXPECT_LE(std::max(v->decodedSize().width(), v->decodedSize().height()), kMediaImageMaxDecodedSide);
    EXPECT_LE(qint64(v->decodedSize().width()) * v->decodedSize().height(), kMediaImageMaxDecodedPixels);
    if (v->status() == MediaImageView::Error) {
      EXPECT_TRUE(v->decodedSize().isEmpty());
    }
  }
  // The refused tile says why where its picture would be; the texts are there.
  QList<QQuickItem*> labels;
  collectVisible(window->contentItem(), QStringLiteral("chat_message_attachment_label"), labels);
  EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(),
                          [&](QQuickItem* l) { return l->property("text").toString() == refusal; }));
  const auto shownText = [&](const QString& text) {
    QList<QQuickItem*> bodies;
    collectVisible(window->contentItem(), QStringLiteral("chatMarkdownView"), bodies);
    for (QQuickItem* body : bodies)
      if (body->property("result").value<ChatMarkdownResult>().normalizedText().contains(text)) return true;
    collectVisible(window->contentItem(), QStringLiteral("chatPlainText"), bodies);
    for (QQuickItem* body : bodies)
      if (body->property("text").toString().contains(text)) return true;
    return false;
  };
  EXPECT_TRUE(shownText(QStringLiteral("Two pictures")));
  EXPECT_TRUE(shownText(QStringLiteral("and after it")));
  // Signed in, the chat and its pictures cost tens of megabytes at the peak, never gigabytes.
  EXPECT_LT(hostileStatusKb("VmHWM:") - before, 200 * 1024) << "peak resident growth in kB";
}

TEST_F(HostileInputProgram, NamesThatWouldReadAsSomethingElseAreListedAsWhatTheySay) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString spoof = QStringLiteral("Evil \u202e1gp.exe\u202c team");
  const QString noisy = QString::fromUtf16(u"Night\u0000\u001b[2J owls", 15) + QString(QChar(0x0336)).repeated(20'000);
  m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, spoof);
  m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, noisy);
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  const QString clean = QStringLiteral("Evil 1gp.exe team");
  // The controls became blanks (the list may fold a run of them into one).
  const QString quiet = QStringLiteral("Night [2J owls") + QString(QChar(0x0336)).repeated(kMaxCombiningMarks);
  QStringList titles;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> tiles;
        collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
        titles.clear();
        for (QQuickItem* t : tiles) titles << t->property("title").toString().simplified();
        return titles.contains(clean) && titles.contains(quiet);
      },
      kWaitMs))
      << titles.join(u'|').left(300).toUtf8().toPercentEncoding(" |").toStdString();
}

TEST_F(HostileInputProgram, ADamagedStoreIsKeptAsideAndTheChatsComeAgainFromTheServer) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  for (int i = 1; i <= 3; ++i) m.postMessage(team, bob, 1, QStringLiteral("Kept on the server %1").arg(i));
  // The user's store as a disk fault left it: no database at all.
  const QString file = dbDir.filePath(LocalDb::databaseFileName(server->startUserId()));
  {
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(64 * 1024, char(0xA5)));
  }

  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), kWaitMs));
  const auto shown = [&](const QString& text) {
    QList<QQuickItem*> bodies;
    collectVisible(window->contentItem(), QStringLiteral("chatMarkdownView"), bodies);
    for (QQuickItem* body : bodies)
      if (body->property("result").value<ChatMarkdownResult>().normalizedText().contains(text)) return true;
    bodies.clear();
    collectVisible(window->contentItem(), QStringLiteral("chatPlainText"), bodies);
    for (QQuickItem* body : bodies)
      if (body->property("text").toString().contains(text)) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("Kept on the server 3")); }, kWaitMs));
  EXPECT_TRUE(shown(QStringLiteral("Kept on the server 1")));
  // The old file is still there, under another name, as it was.
  const QStringList aside = QDir(dbDir.path()).entryList({QFileInfo(file).fileName() + "*.damaged-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(QFileInfo(dbDir.filePath(aside[0])).size(), 64 * 1024);
  // The user was told, naming where the file was kept.
  QList<QQuickItem*> toasts;
  collectVisible(window->contentItem(), QStringLiteral("toastText"), toasts);
  EXPECT_TRUE(std::any_of(toasts.cbegin(), toasts.cend(),
                          [&](QQuickItem* t) { return t->property("text").toString().contains(aside[0]); }));
  // The fresh store takes what arrives now.
  m.postMessage(team, bob, 1, QStringLiteral("After the rebuild"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("After the rebuild")); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto rows = QCoro::waitFor(LocalDb::app().getLatestMessages(team, 50)).valueOr({});
        return rows.size() >= 4;
      },
      kWaitMs));
}

}  // namespace
}  // namespace nolu::test
