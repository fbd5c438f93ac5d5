/*
 * Runs a chat client with real HTTP transfers against a development server, so that tests can
 * stage, send and restore files end to end. Setup empties the draft state shared by the process,
 * starts the base fixture, and hands it the storage service, the fakes and the preferences before
 * the link connects. Helper files go to a folder of their own, apart from the private one, so a
 * test can tell the user's files from the copies the client owns. Preferences can be reopened in
 * the middle of a test to imitate a restart.
 */
#pragma once

// A chat with attachments over the development back end: object storage on
// its own port, a real OssService, a fake clipboard and file dialog, a
// private attachment folder and a preference file in a temporary folder.

#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/i18n/Translations.h"
#include "core/oss/OssService.h"
#include "core/platform/JsonFilePreferenceStore.h"

#include "ChatTestFixture.h"
#include "platform/FakeDesktopServices.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace nolu::test {

class AttachmentEndToEnd : public ChatEndToEnd {
 protected:
  // The order matters: the base setup has to run before server_ is used here, and the shared draft
  // state is emptied before a chat can read it.
  void SetUp() override {
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
    ChatEndToEnd::SetUp();
    ossService_ = std::make_unique<OssService>(Clock::app());
    ossService_->httpClient()->setBaseUrl(server_->baseUrl());
    HttpInterceptor bearer;
    // Reads token_ at each request, so a token changed during a test applies from the next request
    // on.
    bearer.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
      request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token_);
      co_return InterceptorVerdict::next(std::move(request));
    };
    ossService_->httpClient()->addInterceptor(std::move(bearer));
    // Borrowed pointers for the base class; the objects stay owned by the members at the end of
    // this class.
    oss_ = ossService_.get();
    clipboard_ = &clipboard;
    fileDialogs_ = &dialogs;
    attachmentFolder_ = dir_.filePath(QStringLiteral("profile/chat_draft_attach"));
    openPrefs();
    connectLink();
  }

  // The base goes down first, so a draft written while the chat closes is cleared as well.
  void TearDown() override {
    ChatEndToEnd::TearDown();
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
  }

  // May be called again during a test. The old store is destroyed by the assignment, so prefs_ has
  // to be set again right after it.
  void openPrefs() {
    store_ = std::make_unique<JsonFilePreferenceStore>(dir_.filePath(QStringLiteral("preferences.json")));
    prefs_ = store_.get();
  }

  dev::DevObjectStore& objects() { return *server_->objectStore(); }

  // A file of `bytes` bytes (a repeating pattern) outside the private folder.
  QString writeFile(const QString& name, qint64 bytes) {
    QDir().mkpath(dir_.filePath(QStringLiteral("files")));
    const QString path = dir_.filePath(QStringLiteral("files/") + name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray chunk(64 * 1024, 'x');
    // Writes in pieces of 64 KiB: 100000 bytes become one piece of 65536 and one of 34464. With 0
    // the loop never runs and the file stays empty.
    for (qint64 left = bytes; left > 0; left -= chunk.size())
      f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
  }

  // The format argument decides the encoding, not the suffix of the name.
  QString writeImage(const QString& name, const QImage& image, const char* format = "png") {
    QDir().mkpath(dir_.filePath(QStringLiteral("files")));
    const QString path = dir_.filePath(QStringLiteral("files/") + name);
    EXPECT_TRUE(image.save(path, format));
    return path;
  }

  // True only if the count grew by exactly one, so a refused file gives false.
  bool stage(ChatCtrl& chat, const QString& path) {
    const int before = chat.attachments().stagedCount();
    QCoro::waitFor(chat.attachments().stagePickedFile(path, QString(), QFileInfo(path).fileName()));
    return chat.attachments().stagedCount() == before + 1;
  }

  // Gives false when kWaitMs runs out, so callers have to assert the result.
  bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }

  QStringList toastTexts() const {
    QStringList out;
    for (const auto& t : toasts_) out.append(t.first);
    return out;
  }

  std::unique_ptr<OssService> ossService_;
  std::unique_ptr<JsonFilePreferenceStore> store_;
  FakeClipboard clipboard;
  FakeFileDialogs dialogs;
};

}  // namespace nolu::test
