// Where a user starts: the program signed in on its login page against the
// development back end, whose demo agent lends a real folder and advertises
// the host's file server (tools/hostfileserver on loopback, over plain HTTP
// or over HTTPS with a tailnet CA made for the test).
// From the agent's chat the attachment panel opens the picker by mouse and
// by keyboard; it lists the folder through the agent over the IM link,
// downloads a file into a folder the user chose, uploads one into the host
// folder, makes a folder there, keeps a favourite, puts the picked paths into the composer, and
// says so when the host's file server cannot be reached. A text file's
// preview opens the text document viewer over the picker, from its host's
// file server.
#include "DevMessaging.h"
#include "DevServer.h"
#include "chat/ChatCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "core/dialogs/DialogService.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "remote_files/HostFileServer.h"
#include "remote_files/LoopbackTasks.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "remote_files/picker/RemoteFilePicker.h"
#include "remote_files/transfer/RemoteTransfers.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/SceneWaits.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kRemoteFilesWaitMs = 30'000;

class RemoteFilesProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    ASSERT_TRUE(hostDir.isValid() && downloads.isValid() && local.isValid());
    root = QFileInfo(hostDir.path()).canonicalFilePath();
    test::writeHostBytes(root + QStringLiteral("/notes.md"), "# notes\n");
    test::writeHostBytes(root + QStringLiteral("/report.txt"), QByteArray("quarterly figures\n").repeated(2000));
    QDir(root).mkpath(QStringLiteral("docs"));
    host = std::make_unique<test::HostFileServer>(root);
    ASSERT_TRUE(host->listening());
    server->hostFiles()->setRoot(root);
    server->setDemoFileServer(QStringLiteral("127.0.0.1"), 0, host->port());
    server->messaging()->setDemoAgentEnabled(true);
  }

  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    TailnetCertificateRule::setForProgram(nullptr);
  }

  QQuickItem* find(const QString& name) const { return findVisible(window, name); }
  QQuickItem* waitFor(const QString& name) {
    QQuickItem* item = nullptr;
    [[maybe_unused]] const bool shown =
        QTest::qWaitFor([&] { return (item = find(name)) != nullptr; }, kRemoteFilesWaitMs);
    return item;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kRemoteFilesWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  // Saves what the window shows when NOLU_SHOTS_DIR names a folder.
  void shoot(const QString& name) {
    const QString folder = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (folder.isEmpty()) return;
    // Past the transitions of a dialog that just opened.
    test::waitForFrames(window, 30);
    window->grabWindow().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
  }
  QString focusedName() const {
    return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
  }
  // The picker's dialog, shown and listing the host folder.
  QObject* pickerShowing() {
    QQuickItem* row = waitFor(QStringLiteral("remote_file_picker_row_notes.md"));
    if (!row) return nullptr;
    return chat->actions().remotePicker();
  }
  QString topDialogTitle() const {
    DialogService& d = DialogService::instance();
    const int top = d.rowCount() - 1;
    return top < 0 ? QString() : d.data(d.index(top), DialogService::TitleRole).toString();
  }

  void openAgentChat() {
    window = showProgram({1280, 800});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kRemoteFilesWaitMs));
    const QString sid = server->messaging()->demoSessionId();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (chat = container.find<ChatCtrl>(QStringLiteral("chat:") + sid)) != nullptr; },
                        kRemoteFilesWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->remoteBrowseEntry(); }, kRemoteFilesWaitMs))
        << "the agent is not known";
    ASSERT_TRUE(test::waitUntilAtRest(find(QStringLiteral("chatPage")), kRemoteFilesWaitMs));
  }
  // The attachment panel's slot has grown open under the remote entry.
  QQuickItem* remoteEntryShown() {
    QQuickItem* entry = nullptr;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
          QQuickItem* slot = find(QStringLiteral("chat_attachment_panel_slot"));
          entry = find(QStringLiteral("chat_attachment_menu_browse_files_button"));
          return slot && entry && entry->mapToItem(slot, {0, entry->height()}).y() <= slot->height();
        },
        kRemoteFilesWaitMs);
    return entry;
  }
  void openPickerByMouse() {
    click(waitFor(QStringLiteral("chat_attachment_menu_toggle_button")));
    ASSERT_FALSE(HasFatalFailure());
    click(remoteEntryShown());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(pickerShowing(), nullptr) << "the picker did not list the host folder";
  }

  // The preview button of a host file.
  QQuickItem* previewButton(const QString& name) {
    return waitFor(QStringLiteral("remote-text-preview:") + root + u'/' + name);
  }
  // The text the viewer shows (its first rendered block, or the source),
  // once it is there.
  QString shownText() {
    QString shown;
    [[maybe_unused]] const bool rendered = QTest::qWaitFor(
        [&] {
          QQuickItem* block = find(QStringLiteral("text_document_block_0"));
          QQuickItem* source = find(QStringLiteral("text_document_source"));
          shown = block    ? block->property("plainText").toString()
                  : source ? source->property("text").toString()
                           : QString();
          return !shown.isEmpty();
        },
        kRemoteFilesWaitMs);
    return shown;
  }
  // The viewer over the picker has gone, its closing included (till then
  // it takes the clicks meant for the picker).
  bool previewGone() {
    return QTest::qWaitFor(
        [&] {
          auto* popup = window->findChild<QObject*>(QStringLiteral("text_document_popup"));
          return popup && !popup->property("visible").toBool();
        },
        kRemoteFilesWaitMs);
  }
  // Ticks the host file `name`, downloads it into `downloads` and waits for
  // the summary with the file in place: its local path, empty when either
  // did not come.
  QString downloadedOne(const QString& name) {
    platform.dialogs->answers.append(QStringList{downloads.path()});
    click(find(QStringLiteral("remote_file_picker_check_") + name));
    click(find(QStringLiteral("remote_file_picker_download")));
    const QString fetched = downloads.path() + u'/' + name;
    const bool done = QTest::qWaitFor(
        [&] { return topDialogTitle() == i18n("remote_download_complete_title") && QFileInfo::exists(fetched); },
        kRemoteFilesWaitMs);
    return done ? fetched : QString();
  }
  // The download summary's text once its dialog shows (empty if it did not).
  QString downloadSummary() {
    QString text;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
          QQuickItem* message = find(QStringLiteral("remote_transfer_message"));
          text = message && topDialogTitle() == i18n("remote_download_complete_title")
                     ? message->property("text").toString()
                     : QString();
          return !text.isEmpty();
        },
        kRemoteFilesWaitMs);
    return text;
  }
  // Closes the dialog on top with its first button.
  void closeTopDialog() {
    click(waitFor(QStringLiteral("dialogAction_0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }, kRemoteFilesWaitMs));
  }
  void followToasts() {
    QObject::connect(ToastService::app(), &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) toasts << ToastService::app()->messageAt(row);
                     });
  }

  QStringList toasts;
  QTemporaryDir hostDir, downloads, local;
  QString root;
  std::unique_ptr<test::HostFileServer> host;
  QQuickWindow* window = nullptr;
  ChatCtrl* chat = nullptr;
};

TEST_F(RemoteFilesProgram, FromTheChatThePickerListsDownloadsUploadsAndAttachesTheHostsFiles) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());
  // The agent listed its folder: the sub-folder and both files.
  EXPECT_NE(find(QStringLiteral("remote_file_picker_row_docs")), nullptr);
  EXPECT_NE(find(QStringLiteral("remote_file_picker_row_report.txt")), nullptr);
  shoot(QStringLiteral("remote-picker-program-1280"));

  // Download one file into the folder the user chooses.
  const QString fetched = downloadedOne(QStringLiteral("report.txt"));
  ASSERT_FALSE(fetched.isEmpty()) << "top dialog: " << topDialogTitle().toStdString();
  EXPECT_EQ(test::readHostBytes(fetched), test::readHostBytes(root + QStringLiteral("/report.txt")));
  shoot(QStringLiteral("remote-download-complete-1280"));
  // "Open folder" hands the folder to the desktop.
  click(waitFor(QStringLiteral("dialogAction_1")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !platform.urls->opened.isEmpty(); }, kRemoteFilesWaitMs));
  EXPECT_EQ(platform.urls->opened.last(), QUrl::fromLocalFile(downloads.path()));

  // Upload a local file into the folder shown, chosen from the file manager.
  const QString sent = local.path() + QStringLiteral("/报告 1.txt");
  test::writeHostBytes(sent, QByteArray("uploaded bytes\n").repeated(100));
  platform.dialogs->answers.append(QStringList{sent});
  ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }, kRemoteFilesWaitMs));
  click(find(QStringLiteral("remote_file_picker_upload")));
  click(waitFor(QStringLiteral("remote_upload_source_files")));
  const QString arrived = root + QStringLiteral("/报告 1.txt");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::readHostBytes(arrived) == test::readHostBytes(sent); }, kRemoteFilesWaitMs));
  // The folder is listed again with the new file.
  ASSERT_NE(waitFor(QStringLiteral("remote_file_picker_row_报告 1.txt")), nullptr);

  // A new folder, named by keyboard, is made on the host by the agent.
  click(find(QStringLiteral("remote_file_picker_new_folder")));
  QQuickItem* name = waitFor(QStringLiteral("remote_file_picker_folder_name"));
  ASSERT_NE(name, nullptr);
  name->forceActiveFocus(Qt::TabFocusReason);
  for (const char c : {'o', 'u', 't'}) QTest::keyClick(window, c);
  shoot(QStringLiteral("remote-new-folder-1280"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(root + QStringLiteral("/out")).isDir(); }, kRemoteFilesWaitMs));
  ASSERT_NE(waitFor(QStringLiteral("remote_file_picker_row_out")), nullptr);
  // The new folder becomes the selection, and the name's dialog is gone.
  EXPECT_EQ(chat->actions().remotePicker()->model()->selectionCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !name->isVisible(); }, kRemoteFilesWaitMs));

  // Confirm: the picked paths go into the composer, in the order picked.
  click(find(QStringLiteral("remote_file_picker_check_notes.md")));
  click(find(QStringLiteral("remote_file_picker_confirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->actions().remotePicker() == nullptr; }, kRemoteFilesWaitMs));
  EXPECT_EQ(chat->composer().text(), root + QStringLiteral("/out,") + root + QStringLiteral("/notes.md"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("remote_file_picker_list")) == nullptr; }, kRemoteFilesWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

TEST_F(RemoteFilesProgram, ThePickerOpensByKeyboardAndAnUnreachableHostIsReported) {
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  // By keyboard: the toggle, then Tab to the remote entry and Return.
  QQuickItem* toggle = waitFor(QStringLiteral("chat_attachment_menu_toggle_button"));
  ASSERT_NE(toggle, nullptr);
  toggle->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chat_attachment_menu_panel")) != nullptr; },
                              kRemoteFilesWaitMs));
  for (int i = 0; i < 8 && focusedName() != u"chat_attachment_menu_browse_files_button"; ++i)
    QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_EQ(focusedName(), QStringLiteral("chat_attachment_menu_browse_files_button"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_NE(pickerShowing(), nullptr);
  RemoteFilePicker* picker = chat->actions().remotePicker();
  ASSERT_NE(picker, nullptr);

  // A favourite: marked on its row, kept by the back end with the host's
  // machine, listed in the favourites view, opened from there, removed.
  const QString docs = root + QStringLiteral("/docs");
  click(find(QStringLiteral("remote_file_picker_favorite_docs")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return picker->favoritePathsOfMachine() == QStringList{docs}; }, kRemoteFilesWaitMs));
  click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
  QQuickItem* favorite = waitFor(QStringLiteral("remote_file_picker_favorite_row_docs"));
  ASSERT_NE(favorite, nullptr);
  EXPECT_EQ(find(QStringLiteral("remote_file_picker_list")), nullptr) << "the file list gives way to the favourites";
  EXPECT_NE(find(QStringLiteral("remote_file_picker_machine_bar")), nullptr);
  // By keyboard: the list takes focus and Return opens the favourite.
  QQuickItem* favorites = find(QStringLiteral("remote_file_picker_favorites_list"));
  ASSERT_NE(favorites, nullptr);
  favorites->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !picker->showingFavorites() && picker->model()->currentPath() == docs && !picker->model()->loading();
      },
      kRemoteFilesWaitMs));
  EXPECT_NE(waitFor(QStringLiteral("remote_file_picker_list")), nullptr);
  click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
  click(waitFor(QStringLiteral("remote_file_picker_favorite_remove_docs")));
  ASSERT_NE(waitFor(QStringLiteral("remote_file_picker_favorites_empty")), nullptr);
  EXPECT_TRUE(picker->favoritePathsOfMachine().isEmpty());
  click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
  // Back goes up from the favourite's folder; the picker remembers where it was.
  click(waitFor(QStringLiteral("remote_file_picker_back")));
  ASSERT_NE(waitFor(QStringLiteral("remote_file_picker_row_notes.md")), nullptr);

  // Escape dismisses it: nothing goes into the composer.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->actions().remotePicker() == nullptr; }, kRemoteFilesWaitMs));
  EXPECT_TRUE(chat->composer().text().isEmpty());

  // The host's file server stops: a download says the host cannot be reached.
  host.reset();
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());
  click(find(QStringLiteral("remote_file_picker_check_notes.md")));
  click(find(QStringLiteral("remote_file_picker_download")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return topDialogTitle() == i18n("remote_host_unreachable_title"); }, kRemoteFilesWaitMs));
  QQuickItem* message = waitFor(QStringLiteral("remote_transfer_message"));
  ASSERT_NE(message, nullptr);
  shoot(QStringLiteral("remote-host-unreachable-1280"));
  EXPECT_TRUE(message->property("text").toString().contains(i18n("remote_host_unreachable_retry_download")));
  click(waitFor(QStringLiteral("dialogAction_0")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }, kRemoteFilesWaitMs));
  // Nothing was asked of the folder dialog and nothing written.
  EXPECT_TRUE(platform.dialogs->requests.isEmpty());
  EXPECT_TRUE(QDir(downloads.path()).isEmpty());
}

// The agent toolbar's files button opens the same picker; Tab reaches a
// row's star, which Return marks as a favourite kept by the back end; the
// file picked goes into the composer.
TEST_F(RemoteFilesProgram, TheToolbarsFilesButtonOpensThePickerWhosePickReachesTheComposer) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  ASSERT_NE(waitFor(QStringLiteral("chat_agent_toolbar_item_files")), nullptr);
  shoot(QStringLiteral("remote-toolbar-files-1280"));
  click(find(QStringLiteral("chat_agent_toolbar_item_files")));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(pickerShowing(), nullptr) << "the toolbar did not open the picker";
  RemoteFilePicker* picker = chat->actions().remotePicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->favoritesLoading(); }, kRemoteFilesWaitMs));

  QQuickItem* list = find(QStringLiteral("remote_file_picker_list"));
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Tab);
  const QString prefix = QStringLiteral("remote_file_picker_favorite_button_");
  ASSERT_TRUE(focusedName().startsWith(prefix)) << focusedName().toStdString();
  const QString starred = root + u'/' + focusedName().mid(prefix.size());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return picker->favoritePathsOfMachine() == QStringList{starred}; }, kRemoteFilesWaitMs));

  click(find(QStringLiteral("remote_file_picker_check_notes.md")));
  click(find(QStringLiteral("remote_file_picker_confirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->actions().remotePicker() == nullptr; }, kRemoteFilesWaitMs));
  EXPECT_EQ(chat->composer().text(), root + QStringLiteral("/notes.md"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

// From the agent's chat: a folder of seven whose host lists one entry that
// climbs out ("../evil") downloads six inside the chosen folder and reports
// the seventh; a second download, cancelled during its third of seven
// files, keeps two and says it was cancelled; of three uploads the one over
// the host's limit is refused and counted out, and a picked file gone before
// it is read is said and left out.
TEST_F(RemoteFilesProgram, FolderDownloadsStayInsideTheirFolderACancelledOneKeepsTwoAndUploadsCountTheRefused) {
  test::QmlWarningCapture warnings;
  for (int i = 1; i <= 6; ++i)
    test::writeHostBytes(root + QStringLiteral("/seven/part%1/f%2.txt").arg(i % 2).arg(i), QByteArray::number(i));
  for (int i = 1; i <= 7; ++i)
    test::writeHostBytes(root + QStringLiteral("/slow/s%1.bin").arg(i),
                         i == 3 ? QByteArray(8 << 20, 's') : QByteArray::number(i));
  test::writeHostBytes(root + QStringLiteral("/host-secret.txt"), "host secret");
  // A hostile host: every manifest holds an entry that climbs out; uploads
  // over 1000 bytes are refused; downloads come at 1 MiB/s.
  host = std::make_unique<test::HostFileServer>(
      root, QStringList{QStringLiteral("--extra-entry"), QStringLiteral("../evil=") + root + "/host-secret.txt",
                        QStringLiteral("--max-upload"), QStringLiteral("1000"), QStringLiteral("--throttle"),
                        QString::number(1 << 20)});
  ASSERT_TRUE(host->listening());
  server->setDemoFileServer(QStringLiteral("127.0.0.1"), 0, host->port());
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  followToasts();
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());
  RemoteFilePicker* picker = chat->actions().remotePicker();
  ASSERT_NE(picker, nullptr);

  // The folder of seven: six written inside the chosen folder, one reported.
  platform.dialogs->answers.append(QStringList{downloads.path()});
  click(find(QStringLiteral("remote_file_picker_check_seven")));
  click(find(QStringLiteral("remote_file_picker_download")));
  const QString first = downloadSummary();
  EXPECT_TRUE(first.startsWith(i18n("remote_download_summary").arg(6).arg(6).arg(downloads.path(), QString())))
      << first.toStdString();
  EXPECT_TRUE(first.contains(i18n("remote_download_note_refused").arg(1))) << first.toStdString();
  shoot(QStringLiteral("remote-download-refused-1280"));
  ASSERT_NO_FATAL_FAILURE(closeTopDialog());
  QStringList written;
  QDirIterator files(downloads.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) written << files.next();
  EXPECT_EQ(written.size(), 6) << written.join(u'\n').toStdString();
  for (const QString& path : written) {
    EXPECT_TRUE(path.startsWith(downloads.path() + QStringLiteral("/seven/"))) << path.toStdString();
    EXPECT_NE(test::readHostBytes(path), "host secret") << path.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(downloads.path() + QStringLiteral("/evil")));
  EXPECT_FALSE(QFileInfo::exists(downloads.path() + QStringLiteral("/../evil")));

  // A second download, cancelled while its third file comes in.
  click(find(QStringLiteral("remote_file_picker_check_seven")));
  click(find(QStringLiteral("remote_file_picker_check_slow")));
  platform.dialogs->answers.append(QStringList{downloads.path()});
  click(find(QStringLiteral("remote_file_picker_download")));
  RemoteTransfers* transfers = picker->transfers();
  ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->downloadIndex() == 3 && transfers->downloadFraction() > 0; },
                              kRemoteFilesWaitMs));
  QQuickItem* banner = find(QStringLiteral("remote_file_picker_download_banner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(test::findItem(banner, QStringLiteral("transfer_banner_text"))->property("text").toString(),
            i18n("remote_download_banner").arg(3).arg(7).arg(QStringLiteral("s3.bin")));
  shoot(QStringLiteral("remote-download-banner-1280"));
  QQuickItem* cancel = test::findItem(banner, QStringLiteral("transfer_banner_cancel"));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    cancel->mapToScene({cancel->width() / 2, cancel->height() / 2}).toPoint());
  EXPECT_FALSE(cancel->isEnabled());
  const QString second = downloadSummary();
  EXPECT_TRUE(second.startsWith(i18n("remote_download_summary").arg(2).arg(7).arg(downloads.path(), QString())))
      << second.toStdString();
  EXPECT_TRUE(second.contains(i18n("remote_download_note_cancelled"))) << second.toStdString();
  ASSERT_NO_FATAL_FAILURE(closeTopDialog());
  EXPECT_TRUE(QFileInfo::exists(downloads.path() + QStringLiteral("/slow/s2.bin")));
  EXPECT_FALSE(QFileInfo::exists(downloads.path() + QStringLiteral("/slow/s3.bin")));
  EXPECT_FALSE(QFileInfo::exists(downloads.path() + QStringLiteral("/slow/s4.bin")));

  // Three uploads from the file manager, the second over the host's limit.
  QStringList sent;
  for (const char* name : {"one.txt", "big.bin", "two.txt"}) {
    sent << local.path() + u'/' + QString::fromUtf8(name);
    test::writeHostBytes(sent.last(), QByteArray(name == std::string("big.bin") ? 5000 : 10, 'u'));
  }
  // A fourth, picked but gone before it is read, is said and left out.
  platform.dialogs->answers.append(sent + QStringList{local.path() + QStringLiteral("/gone.txt")});
  click(find(QStringLiteral("remote_file_picker_upload")));
  click(waitFor(QStringLiteral("remote_upload_source_files")));
  const QString partial = i18n("remote_upload_partial").arg(2).arg(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(partial); }, kRemoteFilesWaitMs))
      << toasts.join(u'\n').toStdString();
  EXPECT_TRUE(toasts.contains(i18n("remote_upload_too_large").arg(QStringLiteral("big.bin"))));
  EXPECT_TRUE(toasts.contains(i18n("remote_upload_unreadable").arg(QStringLiteral("gone.txt"))));
  EXPECT_EQ(test::readHostBytes(root + QStringLiteral("/one.txt")).size(), 10);
  EXPECT_EQ(test::readHostBytes(root + QStringLiteral("/two.txt")).size(), 10);
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/big.bin")));
  ASSERT_NE(waitFor(QStringLiteral("remote_file_picker_row_two.txt")), nullptr) << "the folder is listed again";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

// The host's file server over HTTPS, its certificate issued by the
// tailnet's CA: a download from the chat arrives. The same host answering
// with a certificate of another CA that bears the very same name is
// refused: the preview says the network failed, a download that the host
// cannot be reached, and nothing more is written.
TEST_F(RemoteFilesProgram, OverHttpsTheTailnetCasHostIsTrustedAndAnotherCaOfTheSameNameIsRefused) {
  test::QmlWarningCapture warnings;
  QTemporaryDir certs;
  ASSERT_TRUE(certs.isValid());
  QDir().mkpath(certs.filePath(QStringLiteral("genuine")));
  QDir().mkpath(certs.filePath(QStringLiteral("forged")));
  const test::TestTailnetCa ca(certs.filePath(QStringLiteral("genuine")));
  const test::TestTailnetCa forged(certs.filePath(QStringLiteral("forged")), QStringLiteral("forged"));
  ASSERT_TRUE(ca.ok() && forged.ok());
  ASSERT_EQ(forged.certificates().value(0).issuerDisplayName(), ca.certificates().value(0).issuerDisplayName());
  // The program trusts the tailnet's CA, with loopback standing in for the
  // host's tailnet address.
  TailnetCertificateRule::setForProgram(test::loopbackRule(ca.certificates()));
  host = std::make_unique<test::HostFileServer>(root, ca);
  ASSERT_TRUE(host->listening());
  const int port = host->port();
  server->setDemoFileServer(QStringLiteral("127.0.0.1"), port, 0);
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  followToasts();
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());
  RemoteFilePicker* picker = chat->actions().remotePicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->baseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(port));

  const QString fetched = downloadedOne(QStringLiteral("notes.md"));
  ASSERT_FALSE(fetched.isEmpty()) << "top dialog: " << topDialogTitle().toStdString();
  EXPECT_EQ(test::readHostBytes(fetched), QByteArray("# notes\n"));
  ASSERT_NO_FATAL_FAILURE(closeTopDialog());

  // The same address now answers with the other CA's certificate.
  host.reset();
  host = std::make_unique<test::HostFileServer>(root, forged,
                                                QStringList{QStringLiteral("--port"), QString::number(port)});
  ASSERT_TRUE(host->listening());
  ASSERT_EQ(host->port(), port);
  click(previewButton(QStringLiteral("notes.md")));
  const QString refused =
      i18n("remote_preview_failed").arg(QStringLiteral("notes.md"), i18n("remote_files_error_network"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(refused); }, kRemoteFilesWaitMs))
      << toasts.join(u'\n').toStdString();
  EXPECT_EQ(find(QStringLiteral("text_document_page_content")), nullptr);
  click(find(QStringLiteral("remote_file_picker_download")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return topDialogTitle() == i18n("remote_host_unreachable_title"); }, kRemoteFilesWaitMs));
  ASSERT_NO_FATAL_FAILURE(closeTopDialog());
  EXPECT_EQ(platform.dialogs->requests.size(), 1) << "no folder is asked for a host that is refused";
  EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList{QStringLiteral("notes.md")});
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

TEST_F(RemoteFilesProgram, APreviewedHostFileOpensInTheViewerOverThePickerAndGoesBackToIt) {
  test::QmlWarningCapture warnings;
  // Past the size a preview may fetch.
  test::writeHostBytes(root + QStringLiteral("/huge.log"), QByteArray(10 * 1024 * 1024 + 1, 'a'));
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  followToasts();
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());

  click(previewButton(QStringLiteral("notes.md")));
  ASSERT_NE(waitFor(QStringLiteral("text_document_page_content")), nullptr);
  // The host's bytes, rendered: the heading's marks are gone.
  const QString rendered = shownText();
  EXPECT_EQ(rendered.trimmed(), u"notes") << rendered.toStdString();
  QQuickItem* title = waitFor(QStringLiteral("text_document_title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), u"notes.md");
  EXPECT_TRUE(find(QStringLiteral("text_document_subtitle"))
                  ->property("text")
                  .toString()
                  .endsWith(i18n("text_document_read_only")));
  // The viewer stands over the picker: its close button takes the click.
  shoot(QStringLiteral("remote-preview-1280"));
  click(find(QStringLiteral("text_document_close")));
  ASSERT_TRUE(previewGone());
  EXPECT_EQ(chat->textDocument(), nullptr);
  // Back in the picker, as it was, and it still answers.
  ASSERT_NE(chat->actions().remotePicker(), nullptr);
  click(find(QStringLiteral("remote_file_picker_check_notes.md")));
  EXPECT_EQ(chat->actions().remotePicker()->model()->selectionCount(), 1);

  // Escape leaves the viewer as well (nothing was changed).
  click(previewButton(QStringLiteral("report.txt")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownText().startsWith(u"quarterly figures"); }, kRemoteFilesWaitMs));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(previewGone());
  EXPECT_NE(chat->actions().remotePicker(), nullptr) << "Escape closed the picker too";

  // A file past the bound is refused in one toast; no viewer, no spinner left.
  click(previewButton(QStringLiteral("huge.log")));
  const QString refused =
      i18n("remote_preview_failed").arg(QStringLiteral("huge.log"), i18n("text_document_too_large"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(refused); }, kRemoteFilesWaitMs))
      << toasts.join(u'\n').toStdString();
  EXPECT_TRUE(chat->actions().remotePicker()->previewPath().isEmpty());
  EXPECT_EQ(find(QStringLiteral("text_document_page_content")), nullptr);

  // The picker is dismissed and the program closes cleanly.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->actions().remotePicker() == nullptr; }, kRemoteFilesWaitMs));
  window = nullptr;
  engine.reset();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

// A file on the agent's tailnet host, linked in the agent's message, is
// fetched through the program's own loopback proxy, which alone trusts the
// tailnet's CA: the tile opens the text in the viewer, and the host was
// asked for it without the user's cookies or credentials.
TEST_F(RemoteFilesProgram, AHostsFileLinkedInAMessageComesThroughTheProgramsOwnProxy) {
  test::QmlWarningCapture warnings;
  QTemporaryDir certs;
  ASSERT_TRUE(certs.isValid());
  const test::TestTailnetCa ca(certs.path());
  ASSERT_TRUE(ca.ok());
  TailnetCertificateRule::setForProgram(test::loopbackRule(ca.certificates()));
  const QString hits = certs.filePath(QStringLiteral("hits"));
  test::HostFileServer media(root, ca, QStringList{QStringLiteral("--hits"), hits});
  ASSERT_TRUE(media.listening());
  const QString demo = server->messaging()->demoSessionId();
  QString agent;
  for (const QString& member : server->messaging()->membersOf(demo))
    if (member != server->startUserId()) agent = member;
  ASSERT_FALSE(agent.isEmpty());
  const std::string url = (media.base() + QStringLiteral("/download?path=notes.md")).toStdString();
  const Json attachments = Json::array({Json{
      {"media_url", url}, {"attachment_type", "file"}, {"file_name", "notes.md"}, {"content_type", "text/markdown"}}});
  server->messaging()->postMessage(demo, agent, 2, QStringLiteral("The notes"), 1, Json{{"attachments", attachments}});

  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  followToasts();
  click(waitFor(QStringLiteral("chat_message_attachment_tile_0")));
  ASSERT_NE(waitFor(QStringLiteral("text_document_page_content")), nullptr) << toasts.join(u'\n').toStdString();
  auto* doc = qobject_cast<TextDocumentEditorState*>(chat->textDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->text(), u"# notes\n");
  const QList<QByteArray> asked = test::readHostBytes(hits).trimmed().split('\n');
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_TRUE(asked.last().startsWith("GET /download?path=notes.md ")) << asked.last().toStdString();
  EXPECT_EQ(asked.last().split(' ').value(3), "-");
  click(find(QStringLiteral("text_document_close")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->textDocument() == nullptr; }, kRemoteFilesWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

TEST_F(RemoteFilesProgram, TheProgramClosesWhileAPreviewIsOpenOverThePicker) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(openAgentChat());
  ASSERT_NO_FATAL_FAILURE(openPickerByMouse());
  click(previewButton(QStringLiteral("notes.md")));
  ASSERT_FALSE(shownText().isEmpty());
  // Its menu made once, as a user opening it does.
  click(find(QStringLiteral("text_document_more")));
  ASSERT_NE(waitFor(QStringLiteral("text_document_save_as")), nullptr);
  window = nullptr;
  engine.reset();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace nolu
