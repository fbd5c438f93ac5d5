// Sending staged files: the presign, the streamed PUT to the object store's
// own port and the message, and what happens when a file fails (one delete
// of the others, everything kept for another try).
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/attachments/ImageCompression.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/composer/ComposerEditing.h"
#include "im/records/MessageModel.h"
#include "im/sessionlist/SessionList.h"

#include "AttachmentTestFixture.h"
#include "im/LinkRoundTrip.h"

#include <QSemaphore>
#include <QThreadPool>

namespace nolu::test {
namespace {

// Tests here follow a file from staging to the frame the chat server received, and compare that
// frame with what the object store holds.
class AttachmentUploadTest : public AttachmentEndToEnd {
 protected:
  // Returns a group chat that is ready to send: the three members are loaded, which mentions and
  // visibility need, and the send interval has passed.
  ChatCtrl& openGroup() {
    group_ = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Team"));
    ChatCtrl& chat = openChat(group_, QStringLiteral("group"), QStringLiteral("Team"));
    // The test drives the clock and the frames itself, so each poll moves time by 50 ms and pumps
    // a frame; waiting alone would not advance either.
    EXPECT_TRUE(waitUntil([&] {
      clock_.advance(50);
      frames_.pumpFrame();
      return chat.groupMembers().size() == 3;
    }));
    // Moves past the send interval, so that the first submit of a test is not held back by it.
    clock_.advance(ChatComposerCtrl::kSendIntervalMs);
    return chat;
  }

  std::vector<Json> sentPayloads() {
    std::vector<Json> out;
    for (const Json& f : sendFrames()) out.push_back(f["payload"]);
    return out;
  }

  // Turns a sent address back into the key of the stored object. Taking only the path drops host
  // and query, and the cut starts at the /_dev/oss/ marker that keyOfAccessPath expects to see.
  static QString keyOf(const Json& mediaUrl) {
    const QString path = QUrl(QString::fromStdString(mediaUrl.get<std::string>())).path();
    return dev::DevObjectStore::keyOfAccessPath(path.mid(path.indexOf(QStringLiteral("/_dev/oss/"))));
  }

  QString group_;
};

// A file sent while the user reads further up takes the chat to its end,
// and the chat stays there for what comes after it: a file is no different
// from a text.
TEST_F(AttachmentUploadTest, AFileSentWhileScrolledUpShowsTheSentMessageAndFollowsWhatComes) {
  group_ = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Team"));
  // Forty messages make the list taller than the view, so there is something to scroll.
  for (int i = 0; i < 40; ++i) msg().postMessage(group_, bob_, 1, QStringLiteral("older %1").arg(i));
  ChatCtrl& chat = openChat(group_, QStringLiteral("group"), QStringLiteral("Team"));
  loadWindow();
  settle();
  ASSERT_LE(surface_->distanceFromEnd(), 1) << "a chat opens at its end";
  // A negative delta scrolls towards the older messages. The check below confirms that the chat
  // has stopped following its end, without which the test would prove nothing.
  surface_->wheel(-900);
  settle();
  ASSERT_FALSE(chat.lifecycle().wantsBottom());
  // This test opens the group without openGroup, so it has to step over the send interval itself.
  clock_.advance(ChatComposerCtrl::kSendIntervalMs);

  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("notes.txt"), 1200)));
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("with the notes")));
  ASSERT_TRUE(chat.composer().submit());
  // The client first shows its own copy under an id that starts with temp_. Waiting for another id
  // means the sent message has taken its place. The empty check comes first because back() on an
  // empty window is undefined.
  ASSERT_TRUE(waitUntil([&] {
    settle(1);
    const auto& shown = window().messageWindow();
    return !shown.empty() && shown.back().content.contains(QStringLiteral("with the notes")) &&
           !shown.back().msg_id.startsWith(QLatin1String("temp_"));
  }));
  settle();
  EXPECT_LE(surface_->distanceFromEnd(), 1) << "the sent file is out of view";
  EXPECT_TRUE(chat.lifecycle().wantsBottom()) << "the chat does not follow the reply";

  // A message from somebody else now has to keep the view at the end without any scrolling by the
  // test.
  msg().postMessage(group_, carol_, 1, QStringLiteral("got them"));
  ASSERT_TRUE(waitUntil([&] {
    settle(1);
    return window().messageWindow().back().content == QStringLiteral("got them");
  }));
  settle();
  EXPECT_LE(surface_->distanceFromEnd(), 1) << "the answer is out of view";
}

TEST_F(AttachmentUploadTest, AFailedPutRollsBackTheOthersOnceAndKeepsEverythingForTheRetry) {
  ChatCtrl& chat = openGroup();
  ChatComposerCtrl& composer = chat.composer();
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 1000)));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("b.txt"), 2000)));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("c.csv"), 3000)));
  // Reply target, visibility and text are all set before the failure, so that the checks can show
  // that each of them survives it.
  MessageModel target;
  target.msg_id = QStringLiteral("m-42");
  target.session_id = group_;
  target.sender_id = bob_;
  target.content = QStringLiteral("question");
  composer.setReplyTarget(target);
  composer.toggleVisibleToMember(bob_);
  composer.setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("the files")));

  // One PUT fails, and which of the three files it hits is not fixed. The checks below therefore
  // count keys and do not name files.
  objects().failNextPut(403);
  ASSERT_TRUE(composer.submit());
  // Already true when submit returns, so the wait below cannot pass before the upload has begun.
  EXPECT_TRUE(composer.uploading());
  ASSERT_TRUE(waitUntil([&] { return !composer.uploading(); }));

  // Three files minus the failed one leave two objects, and both keys travel in a single delete
  // request.
  ASSERT_EQ(objects().deleteRequests().size(), 1);
  const QStringList deleted = objects().deleteRequests().first();
  EXPECT_EQ(deleted.size(), 2);
  for (const QString& key : deleted) EXPECT_FALSE(objects().hasObject(key)) << key.toStdString();
  // The failed PUT counts too, so three is one try for each file with no silent repeat.
  EXPECT_EQ(objects().putCount(), 3);
  EXPECT_TRUE(toastTexts().contains(i18n("oss_upload_failed")));
  EXPECT_EQ(chat.attachments().stagedCount(), 3);
  EXPECT_TRUE(composer.hasReplyTarget());
  EXPECT_EQ(composer.visibleToIds(), QStringList{bob_});
  EXPECT_EQ(composer.text(), QStringLiteral("the files"));
  // Lets everything the client sent arrive first; only then does an empty list mean that no
  // message went out.
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_TRUE(sendFrames().empty());

  // The test does not advance the clock here, so a failed try must not make the user wait out the
  // send interval.
  ASSERT_TRUE(composer.submit());
  ASSERT_TRUE(waitUntil([&] { return sendFrames().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !composer.uploading(); }));
  const Json sent = sentPayloads().front();
  const QString content = QString::fromStdString(sent["content"].get<std::string>());
  const QStringList lines = content.split(u'\n');
  // The text takes the first line and each file one more, in the order of staging: 1 + 3 = 4.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("the files"));
  // The address stands in angle brackets, which in Markdown lets it contain characters such as
  // parentheses without ending the link.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[a.pdf](<") + server_->baseUrl())) << lines[1].toStdString();
  const Json& attachments = sent["extra"]["attachments"];
  ASSERT_EQ(attachments.size(), 3u);
  EXPECT_EQ(attachments[0]["file_name"], "a.pdf");
  EXPECT_EQ(attachments[0]["content_type"], "application/pdf");
  EXPECT_EQ(attachments[2]["attachment_type"], "file");
  EXPECT_EQ(sent["quoted_message_id"], "m-42");
  // Each address in the message has to lead to an object that is really there, so the retry may
  // not reuse a key that the rollback deleted.
  for (const Json& a : attachments) EXPECT_TRUE(objects().hasObject(keyOf(a["media_url"])));
  // Files, reply target and text are given up only now, after the message has gone out.
  EXPECT_EQ(chat.attachments().stagedCount(), 0);
  EXPECT_FALSE(composer.hasReplyTarget());
  EXPECT_TRUE(composer.text().isEmpty());
}

TEST_F(AttachmentUploadTest, APresignWithoutAnAccessAddressFailsTheFileInsteadOfSendingTheKey) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 100)));
  // Set before the submit, because the presign is asked for as soon as the upload starts.
  objects().setOmitAccessUrl(true);
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitUntil([&] { return !chat.composer().uploading(); }));
  EXPECT_TRUE(objects().deleteRequests().isEmpty()) << "nothing was uploaded, so nothing to take back";
  EXPECT_EQ(objects().putCount(), 0) << "nothing is uploaded for a message that could not point at it";
  EXPECT_TRUE(toastTexts().contains(i18n("oss_upload_failed")));
  // The file stays staged, as it does after a failed PUT, so the user can submit again.
  EXPECT_EQ(chat.attachments().stagedCount(), 1);
}

TEST_F(AttachmentUploadTest, AnSvgIsSentWithItsOwnTypeAndStoredByteForByte) {
  ChatCtrl& chat = openChat(session_);
  const QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>";
  QDir().mkpath(dir_.filePath(QStringLiteral("files")));
  const QString path = dir_.filePath(QStringLiteral("files/icon.svg"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(svg);
  // Closing flushes the buffered bytes; without it the staging could see an empty file.
  f.close();
  ASSERT_TRUE(stage(chat, path));
  EXPECT_EQ(chat.attachments().staged().front().contentType, QStringLiteral("image/svg+xml"));
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitUntil([&] { return sendFrames().size() == 1; }));
  const Json sent = sendFrames().front()["payload"];
  const Json& a = sent["extra"]["attachments"][0];
  EXPECT_EQ(a["content_type"], "image/svg+xml");
  EXPECT_EQ(a["attachment_type"], "image");
  const QString url = QString::fromStdString(a["media_url"].get<std::string>());
  const QString key = keyOf(a["media_url"]);
  EXPECT_EQ(objects().objectContentType(key), QStringLiteral("image/svg+xml"));
  // Comparing the bytes shows that an SVG, although it counts as an image, is not re-encoded on
  // its way.
  EXPECT_EQ(objects().objectBytes(key), svg);
  // Without text the content is the link alone. Pictures use the image form with the fixed word
  // image, where other files show their name.
  EXPECT_EQ(QString::fromStdString(sent["content"].get<std::string>()), QStringLiteral("![image](<%1>)").arg(url));
}

TEST_F(AttachmentUploadTest, AFileStagedWhileTheUploadRunsStaysAfterTheSend) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 100)));
  // A large picture whose re-encoding is held behind a job on the worker.
  QImage noise(1600, 1200, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) % 255));
  const QString big = writeImage(QStringLiteral("big.bmp"), noise, "bmp");
  // The re-encoding is what delays the second file, so the picture has to be above the image
  // limit.
  ASSERT_GT(QFileInfo(big).size(), kImageMaxBytes);
  QSemaphore gate;
  imageCompressionWorker().start([&gate] { gate.acquire(); });
  auto staging = chat.attachments().stagePickedFile(big, QString(), QStringLiteral("big.bmp"));

  // Stalled before the submit, so that the upload of a.pdf is sure to be running while the picture
  // gets staged.
  server_->stallRoute(QStringLiteral("/oss/presign"));
  ASSERT_TRUE(chat.composer().submit());
  // Opened only after the submit, so the picture joins the list once the upload has already taken
  // its files.
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return chat.attachments().stagedCount() == 2; }));
  EXPECT_TRUE(chat.composer().uploading());
  // The override goes first, then the held requests; a request that arrives in between would
  // otherwise stall again.
  server_->clearRouteOverride(QStringLiteral("/oss/presign"));
  server_->releaseStalled(QStringLiteral("/oss/presign"));
  ASSERT_TRUE(waitUntil([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }));
  // A send that emptied the whole list would lose the picture; only the files it took may go.
  ASSERT_EQ(chat.attachments().stagedCount(), 1);
  // The re-encoded copy is a JPEG, so its name changes from big.bmp to big.jpg along with the
  // content type.
  EXPECT_EQ(chat.attachments().staged().front().fileName, QStringLiteral("big.jpg"));
  EXPECT_EQ(chat.attachments().staged().front().contentType, QStringLiteral("image/jpeg"));
}

// The mention goes out as the member's id, and the input that showed its
// name is cleared with the draft: Ctrl+Enter right after sends nothing again.
TEST_F(AttachmentUploadTest, AFileSentWithAPickedMentionClearsTheInput) {
  // Needs the loaded members of openGroup, since the mention list picks from them.
  ChatCtrl& chat = openGroup();
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("@ca")));
  // Replaces the typed @ca with the full name and a space, which is the text the user sees until
  // the send.
  ASSERT_TRUE(chat.mention().pickHighlighted());
  ASSERT_EQ(chat.composer().text(), QStringLiteral("@carol "));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 100)));

  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitUntil([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }));
  const QString content = QString::fromStdString(sentPayloads().front()["content"].get<std::string>());
  EXPECT_TRUE(content.startsWith(QStringLiteral("@") + carol_)) << content.toStdString();
  EXPECT_EQ(chat.composer().text(), QString());
  // With the interval passed, the refused submit can only come from the empty input, not from
  // sending too soon.
  clock_.advance(ChatComposerCtrl::kSendIntervalMs);
  EXPECT_FALSE(chat.composer().submit());
  EXPECT_EQ(sendFrames().size(), 1u);
}

// The chat closes while its files upload: nothing is sent, and what reached
// the object store does not stay there.
TEST_F(AttachmentUploadTest, ClosingTheChatDuringAnUploadDeletesTheUploadedObjects) {
  ChatCtrl& chat = openChat(session_);
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 1000)));
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("b.txt"), 2000)));
  server_->stallRoute(QStringLiteral("/oss/presign"));
  ASSERT_TRUE(chat.composer().submit());
  // Both presign requests are held at once, so neither file has reached the object store when the
  // chat closes.
  ASSERT_TRUE(waitUntil([&] { return server_->stalledCount() == 2; }));
  closeChat();

  server_->clearRouteOverride(QStringLiteral("/oss/presign"));
  server_->releaseStalled(QStringLiteral("/oss/presign"));
  // The uploads carry on without the chat. Both PUTs are awaited first, because the clean-up has
  // to cover everything that arrived.
  ASSERT_TRUE(waitUntil([&] { return objects().putCount() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return objects().deleteRequests().size() == 1; }));
  // One request removes both objects, the same way as the rollback after a failed PUT.
  EXPECT_EQ(objects().deleteRequests().first().size(), 2);
  EXPECT_EQ(objects().objectCount(), 0);
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_TRUE(sendFrames().empty());
}

// A file sent without text to an audited agent still carries the audit mark.
TEST_F(AttachmentUploadTest, AFileSentAloneToAnAuditedAgentCarriesTheAuditMark) {
  featureFlags_.insert(QStringLiteral("conversation_audit"));
  SessionModel record;
  record.session_id = session_;
  record.type = QStringLiteral("private");
  record.peer_id = QStringLiteral("9001");
  record.peer_type = 2;
  // Published before the chat opens, so the chat can find out from this record whom it talks to.
  im_->features().sessions.publishSessions({record});
  ChatCtrl& chat = openChat(session_);
  chat.actions().setAuditEnabled(true);
  // Confirms that the switch took effect; otherwise a missing mark below could have its cause here
  // and not in the send.
  ASSERT_TRUE(chat.actions().auditEnabled());
  ASSERT_TRUE(stage(chat, writeFile(QStringLiteral("a.pdf"), 100)));

  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitUntil([&] { return sendFrames().size() == 1 && !chat.composer().uploading(); }));
  const Json sent = sentPayloads().front();
  // Reads with a default, so a payload without extra fails the checks and prints the payload
  // instead of throwing.
  const Json extra = sent.value("extra", Json::object());
  EXPECT_EQ(extra.value("audit", Json()), (Json{{"enabled", true}, {"scope", "turn"}})) << sent.dump();
  EXPECT_EQ(extra.value("attachments", Json::array()).size(), 1u);
}

// Needs no server or chat, so it is a plain test without the fixture.
TEST(OssUploadUrl, OnlyTlsOrLoopbackClearTextIsAcceptedAsAnUploadTarget) {
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://bucket.example.com/k?sig=1", true},
      {"http://127.0.0.1:9000/o/k", true},
      {"http://localhost:9000/o/k", true},
      {"http://bucket.example.com/k", false},
      {"ftp://bucket.example.com/k", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAcceptableUploadUrl(QString::fromLatin1(c.url)), c.accepted) << c.url;
}

}  // namespace
}  // namespace nolu::test
