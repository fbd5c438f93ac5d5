// The picker's dialog in an offscreen window over a scripted host: rows,
// crumbs, picking by mouse and by keyboard, the error and empty views, the
// favourites' machine sheet, and the banners of a download and an upload
// against a real host file server, in English and Chinese at a narrow and a
// wide window, light and dark.
#include "FavoritesBackEnd.h"
#include "HostFileServer.h"
#include "LoopbackTasks.h"
#include "QtPrinters.h"
#include "QuickItems.h"
#include "QuickScene.h"
#include "SceneTexts.h"
#include "ScriptedTransferPrompts.h"
#include "SilentTransferPrompts.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "remote_files/picker/RemoteFilePicker.h"
#include "remote_files/picker/RemoteFilePickerModel.h"
#include "remote_files/picker/RemoteFolderSource.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/transfer/RemoteTransfers.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kSceneWaitMs = 10'000;

// /srv/project by default; its "docs" is empty. Listing a folder named in
// `failing` (empty text: the default one) fails with the text given there.
class ScriptedHost final : public RemoteFolderSource {
 public:
  QMap<QString, QString> failing;

  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool) override {
    RemoteListing l;
    if (failing.contains(path.value_or(QString()))) {
      l.error = failing.value(path.value_or(QString()));
      co_return l;
    }
    l.ok = true;
    const QString at = path.value_or(QStringLiteral("/srv/project"));
    l.currentPath = at;
    l.machineName = QStringLiteral("studio");
    auto add = [&](const QString& name, bool dir, qint64 size) {
      RemoteFileEntry e;
      e.path = at + u'/' + name;
      e.name = name;
      e.isDirectory = dir;
      if (!dir) e.size = size;
      e.modifiedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
      l.entries.append(e);
    };
    if (at == u"/srv/project") {
      add(QStringLiteral("docs"), true, 0);
      add(QStringLiteral("src"), true, 0);
      add(QStringLiteral("README.md"), false, 1536);
      add(QStringLiteral("a rather long file name that has to wrap or elide at a narrow width.log"), false,
          3 * 1024 * 1024);
      add(QStringLiteral("photo.png"), false, 204800);
    } else if (at != u"/srv/project/docs") {
      add(QStringLiteral("main.cpp"), false, 900);
    }
    co_return l;
  }
  QCoro::Task<Created> createFolder(std::optional<QString>, QString) override { co_return Created{}; }
};

class PickerScene : public ::testing::Test {
 protected:
  // The scene's texts die with the fixture: the process-wide lookup must not
  // keep pointing at them for the tests that follow.
  void TearDown() override {
    reset();
    AppThemeState::instance().setBrightness(ThemeBrightness::Light);
    Translations::setApp(nullptr);
  }
  // Takes the scene down (the dialog before what it shows).
  void reset() {
    window_.reset();
    root_.reset();
    engine_.reset();
    load_ = QCoro::Task<>();
    transfers_.reset();
    model_.reset();
  }
  // Shows the dialog over the scripted host and waits for its first load
  // (and, unless that is to fail, for its rows).
  void show(QSize size, const QString& locale, bool withFileServer, bool waitForRows = true) {
    test::useSceneStyleAndTexts(texts_, locale);
    model_ = std::make_unique<RemoteFilePickerModel>(host_, RemotePickTarget::Both, true, QStringLiteral("k"),
                                                     Maybe<PreferenceStore>(std::nullopt), Clock::app());
    model_->setPreviewAllowed(withFileServer);
    transfers_ = std::make_unique<RemoteTransfers>(*server_, *prompts_);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    // The controls follow the theme's brightness as under the program's
    // window (whose style settings a bare window lacks).
    component.setData(R"(import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.RemoteFiles
Item {
    property alias dialog: picker
    RemoteFilePickerDialog {
        id: picker
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.accent: Theme.accent
        Material.primary: Theme.accent
    }
})",
                      QUrl(QStringLiteral("qrc:/scene/PickerHost.qml")));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    window_->setColor(Qt::white);
    root_->setParentItem(window_->contentItem());
    root_->setSize(QSizeF(size));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    dialog_ = root_->property("dialog").value<QObject*>();
    ASSERT_NE(dialog_, nullptr);
    dialog_->setProperty("model", QVariant::fromValue(model_.get()));
    dialog_->setProperty("transfers", QVariant::fromValue(transfers_.get()));
    dialog_->setProperty("baseUrl", withFileServer ? QStringLiteral("https://100.64.0.5:8443") : QString());
    QMetaObject::invokeMethod(dialog_, "open");
    load_ = model_->loadInitial();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return dialog_->property("opened").toBool() && !model_->loading() &&
                 (!waitForRows || row(QStringLiteral("README.md")));
        },
        kSceneWaitMs));
  }
  bool shown(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
  QQuickItem* row(const QString& name) const { return find(QStringLiteral("remote_file_picker_row_") + name); }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    // Where it will stay (a view that just changed lays out its rows).
    ASSERT_TRUE(test::waitUntilAtRest(item, kSceneWaitMs));
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
  }

  Translations texts_;
  ScriptedHost host_;
  test::SilentTransferPrompts silent_;
  // What the scene's transfers use; a test may point them elsewhere before show().
  TransferPrompts* prompts_ = &silent_;
  std::unique_ptr<FileServerClient> server_ = std::make_unique<FileServerClient>(
      std::make_shared<TailnetCertificateRule>(QList<QSslCertificate>{}), Clock::app());
  std::unique_ptr<RemoteFilePickerModel> model_;
  std::unique_ptr<RemoteTransfers> transfers_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickItem> root_;
  std::unique_ptr<QQuickWindow> window_;
  QObject* dialog_ = nullptr;
  QCoro::Task<> load_;
};

TEST_F(PickerScene, FilesArePickedByMouseAndFoldersOpenedByKeyboardWithTheCrumbsFollowing) {
  show(QSize(700, 760), QStringLiteral("en_US"), true);
  ASSERT_FALSE(HasFatalFailure());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-700-en"), 2);
  QQuickItem* confirm = find(QStringLiteral("remote_file_picker_confirm"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_FALSE(confirm->isEnabled());
  click(find(QStringLiteral("remote_file_picker_check_README.md")));
  EXPECT_EQ(model_->selectionCount(), 1);
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_TRUE(find(QStringLiteral("remote-text-preview:/srv/project/README.md"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote-text-preview:/srv/project/photo.png"))->isVisible());

  // Into "src" from the keyboard: the list takes focus, Return opens.
  QQuickItem* list = find(QStringLiteral("remote_file_picker_list"));
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Down);  // docs -> src
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("main.cpp")) != nullptr; }, kSceneWaitMs));
  EXPECT_EQ(model_->breadcrumbsForView().size(), 2);
  // The first crumb goes back; the selection made there is still there.
  click(find(QStringLiteral("remote_file_picker_crumb_0")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("README.md")) != nullptr; }, kSceneWaitMs));
  EXPECT_EQ(model_->selectionCount(), 1);
}

TEST_F(PickerScene, WithoutAFileServerThereIsNoDownloadUploadOrPreviewAndChineseReadsWell) {
  show(QSize(1920, 1080), QStringLiteral("zh_CN"), false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_download"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_upload"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote-text-preview:/srv/project/README.md"))->isVisible());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-1920-zh"), 2);
}

// The whole opening in the dark theme and in Chinese at a narrow window: the
// star marks on the rows, and the favourites view (with no favourites: the
// back end cannot be reached) by keyboard and mouse.
TEST_F(PickerScene, TheFavouritesViewReplacesTheFileListAndReadsWellInTheDark) {
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  HttpClientOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:1");
  HttpClient unreachable(options, nullptr, &Clock::app());
  RemoteFilePicker picker(
      RemoteFilePickerDeps{.source = std::make_unique<ScriptedHost>(),
                           .favorites = FavoritePathService(unreachable),
                           .server = *server_,
                           .prompts = silent_,
                           .preferences = std::nullopt,
                           .clock = Clock::app()},
      RemoteFilePickerOptions{RemotePickTarget::Directories, false, QStringLiteral("k"), QString()});
  show(QSize(700, 760), QStringLiteral("zh_CN"), false);
  ASSERT_FALSE(HasFatalFailure());
  // The dialog now shows the whole opening instead of the scene's own model.
  dialog_->setProperty("picker", QVariant::fromValue(&picker));
  dialog_->setProperty("model", QVariant::fromValue(picker.model()));
  dialog_->setProperty("transfers", QVariant::fromValue(picker.transfers()));
  picker.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.model()->loading() && !picker.favoritesLoading(); }, kSceneWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("remote_file_picker_favorite_docs")) != nullptr; },
                              kSceneWaitMs));
  EXPECT_TRUE(find(QStringLiteral("remote_file_picker_radio_docs"))->isVisible()) << "one folder: radio marks";
  EXPECT_FALSE(row(QStringLiteral("README.md"))->isEnabled()) << "files cannot be the folder";
  // Tab from the list reaches the current row's star, ringed and named;
  // the next Tab leaves the list (not every row's star is a stop).
  QQuickItem* list = find(QStringLiteral("remote_file_picker_list"));
  list->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  QQuickItem* star = window_->activeFocusItem();
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->objectName(), QStringLiteral("remote_file_picker_favorite_button_docs"));
  EXPECT_TRUE(star->property("visualFocus").toBool());
  EXPECT_TRUE(QTest::qWaitFor([&] { return star->property("focusRing").value<QQuickItem*>()->isVisible(); }));
  QAccessibleInterface* named = QAccessible::queryAccessibleInterface(star);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->text(QAccessible::Name), i18n("remote_file_picker_favorite_add"));
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-700-zh-dark"), 2);
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  ASSERT_NE(window_->activeFocusItem(), nullptr);
  EXPECT_FALSE(window_->activeFocusItem()->objectName().startsWith(u"remote_file_picker_favorite_button_"));
  click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.showingFavorites(); }, kSceneWaitMs));
  QQuickItem* empty = find(QStringLiteral("remote_file_picker_favorites_empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, kSceneWaitMs));
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_list"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_root"))->isVisible());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-favorites-700-zh-dark"), 2);
  // Back to the files by keyboard: the toggle takes Space.
  QQuickItem* toggle = find(QStringLiteral("remote_file_picker_favorites_toggle"));
  toggle->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_.get(), Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker.showingFavorites(); }, kSceneWaitMs));
  EXPECT_TRUE(find(QStringLiteral("remote_file_picker_list"))->isVisible());
  dialog_->setProperty("picker", QVariant());
}

// How each case looks: the window's width, the language, dark or light.
struct Look {
  int width;
  const char* locale;
  bool dark;
  QString suffix() const {
    return QStringLiteral("-%1-%2%3").arg(width).arg(QString::fromLatin1(locale).left(2), dark ? "-dark" : "");
  }
};
const Look kLooks[] = {{700, "en_US", false}, {1920, "zh_CN", true}};

// A folder that cannot be listed shows its error with retry, and the way
// back to the default folder once the first crumb has a path of its own; an
// empty folder says so. Neither shows a list.
TEST_F(PickerScene, AFailedFolderOffersRetryAndTheWayBackAndAnEmptyOneSaysSo) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.locale);
    reset();
    AppThemeState::instance().setBrightness(look.dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
    host_.failing = {{QString(), QStringLiteral("文件列表请求超时")},
                     {QStringLiteral("/gone"), QStringLiteral("gone")}};
    show(QSize(look.width, 760), QString::fromLatin1(look.locale), true, false);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* state = find(QStringLiteral("remote_file_picker_state"));
    QQuickItem* glyph = find(QStringLiteral("remote_file_picker_state_glyph"));
    ASSERT_TRUE(state && glyph);
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->property("text").toString(), QStringLiteral("文件列表请求超时"));
    EXPECT_TRUE(glyph->property("source").toString().endsWith(u"error.svg"));
    EXPECT_TRUE(shown(QStringLiteral("remote_file_picker_retry")));
    EXPECT_FALSE(shown(QStringLiteral("remote_file_picker_reset"))) << "the default folder has no path to leave";
    test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-error") + look.suffix(), 2);

    // The host answers again: retry lists the folder.
    host_.failing.remove(QString());
    click(find(QStringLiteral("remote_file_picker_retry")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("README.md")) != nullptr; }, kSceneWaitMs));
    EXPECT_FALSE(state->isVisible());

    click(row(QStringLiteral("docs")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->loading() && state->isVisible(); }, kSceneWaitMs));
    EXPECT_EQ(state->property("text").toString(), i18n("remote_file_picker_empty"));
    EXPECT_TRUE(glyph->property("source").toString().endsWith(u"folder_open.svg"));
    EXPECT_FALSE(shown(QStringLiteral("remote_file_picker_retry")));
    test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-empty") + look.suffix(), 2);

    // A favourite's folder that is gone: back to the default folder.
    model_->openPath(QStringLiteral("/gone"), QStringLiteral("gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("remote_file_picker_reset")); }, kSceneWaitMs));
    EXPECT_EQ(state->property("text").toString(), QStringLiteral("gone"));
    click(find(QStringLiteral("remote_file_picker_reset")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("README.md")) != nullptr; }, kSceneWaitMs));
    EXPECT_FALSE(model_->firstCrumbHasPath());
    host_.failing.clear();
  }
}

// The favourites view starts on the listing's machine; its bar opens the
// machine sheet, which lists every machine with its count and marks the one
// in use; choosing another shows that machine's favourites and unticks.
TEST_F(PickerScene, TheMachineSheetListsEachMachineAndItsChoiceShowsThatMachinesFavourites) {
  test::FavoritesBackEnd backEnd;
  ASSERT_TRUE(backEnd.start());
  const QString longPath = QStringLiteral("/home/ann/projects/2026/quarterly-review/drafts/final/notes.md");
  ASSERT_GT(longPath.size(), 50);
  ASSERT_TRUE(backEnd.add(QStringLiteral("/srv/project/docs"), true, QStringLiteral("studio")));
  ASSERT_TRUE(backEnd.add(QStringLiteral("/srv/project/README.md"), false, QStringLiteral("studio")));
  ASSERT_TRUE(backEnd.add(longPath, false, QStringLiteral("laptop")));
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.locale);
    reset();
    AppThemeState::instance().setBrightness(look.dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
    RemoteFilePicker picker(RemoteFilePickerDeps{.source = std::make_unique<ScriptedHost>(),
                                                 .favorites = FavoritePathService(backEnd.api()),
                                                 .server = *server_,
                                                 .prompts = silent_,
                                                 .preferences = std::nullopt,
                                                 .clock = Clock::app()},
                            RemoteFilePickerOptions{RemotePickTarget::Both, true, QStringLiteral("k"), QString()});
    show(QSize(look.width, 760), QString::fromLatin1(look.locale), false);
    ASSERT_FALSE(HasFatalFailure());
    dialog_->setProperty("picker", QVariant::fromValue(&picker));
    dialog_->setProperty("model", QVariant::fromValue(picker.model()));
    dialog_->setProperty("transfers", QVariant::fromValue(picker.transfers()));
    picker.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !picker.model()->loading() && !picker.favoritesLoading(); }, kSceneWaitMs));
    click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(QStringLiteral("remote_file_picker_favorite_row_docs")); }, kSceneWaitMs));
    EXPECT_TRUE(shown(QStringLiteral("remote_file_picker_favorite_row_README.md")));
    EXPECT_FALSE(shown(QStringLiteral("remote_file_picker_favorite_row_notes.md")));
    EXPECT_TRUE(find(QStringLiteral("remote_file_picker_machine_bar"))
                    ->property("shown")
                    .toString()
                    .contains(QStringLiteral("studio")));
    click(find(QStringLiteral("remote_file_picker_favorite_check_README.md")));
    EXPECT_EQ(picker.selectedFavoriteCount(), 1);

    click(find(QStringLiteral("remote_file_picker_machine_bar")));
    QObject* sheet = root_->findChild<QObject*>(QStringLiteral("remote_file_picker_machine_sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kSceneWaitMs));
    // Sorted by name, each with its count; the check marks the machine in use.
    const struct {
      const char* name;
      int count;
      bool inUse;
    } rows[] = {{"laptop", 1, false}, {"studio", 2, true}};
    for (int i = 0; i < 2; ++i) {
      QQuickItem* machine = find(QStringLiteral("remote_file_picker_machine_%1").arg(i));
      ASSERT_NE(machine, nullptr);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return machine->mapToScene({0, machine->height()}).y() <= window_->height();
          },
          kSceneWaitMs))
          << "the sheet's rows lie within the window";
      EXPECT_EQ(machine->property("label").toString(), QString::fromLatin1(rows[i].name));
      QAccessibleInterface* named = QAccessible::queryAccessibleInterface(machine);
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(named->text(QAccessible::Description), i18n("remote_file_picker_machine_count").arg(rows[i].count));
      EXPECT_EQ(machine->property("modelData").toMap().value(QStringLiteral("inUse")).toBool(), rows[i].inUse);
    }
    EXPECT_FALSE(find(QStringLiteral("remote_file_picker_machine_2")));
    test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-machines") + look.suffix(), 4);

    click(find(QStringLiteral("remote_file_picker_machine_0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, kSceneWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("remote_file_picker_favorite_row_notes.md")); },
                                kSceneWaitMs));
    EXPECT_FALSE(shown(QStringLiteral("remote_file_picker_favorite_row_docs")));
    EXPECT_EQ(picker.selectedFavoriteCount(), 0) << "choosing a machine unticks";
    EXPECT_EQ(picker.machineInUse(), QStringLiteral("laptop"));
    EXPECT_EQ(picker.favoritesForView().value(0).toMap().value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("...") + longPath.right(47));
    test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-favorites-laptop") + look.suffix(), 4);
    reset();
  }
}

// A download of seven files whose sizes the host does not announce, with an
// upload of three beside it: each banner names the file in turn, the upload's
// above the download's; the download's bar runs without a length, its
// cancel stays disabled once pressed, and the run keeps the two fetched.
TEST_F(PickerScene, TheTransferBannersShowEachFileInTurnAndCancelStaysDisabledOncePressed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("certs")));
  const test::TestTailnetCa ca(dir.filePath(QStringLiteral("certs")));
  ASSERT_TRUE(ca.ok());
  const QString hostRoot = dir.filePath(QStringLiteral("host"));
  for (int i = 1; i <= 7; ++i)
    test::writeHostBytes(hostRoot + QStringLiteral("/proj/f%1.bin").arg(i),
                         i == 3 ? QByteArray(8 << 20, 'x') : QByteArray::number(i));
  QDir().mkpath(hostRoot + QStringLiteral("/inbox"));
  for (const char* name : {"one.txt", "two.txt", "big.bin"})
    test::writeHostBytes(dir.filePath(QStringLiteral("local/") + QString::fromUtf8(name)),
                         QByteArray(name == std::string("big.bin") ? 5000 : 10, 'u'));
  server_ = std::make_unique<FileServerClient>(test::loopbackRule(ca.certificates()), Clock::app());

  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.locale);
    reset();
    AppThemeState::instance().setBrightness(look.dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
    const QString gate = dir.filePath(QStringLiteral("gate-") + QString::number(look.width));
    test::writeHostBytes(gate, "0");
    test::HostFileServer host(
        hostRoot, ca,
        {QStringLiteral("--throttle"), QString::number(1 << 20), QStringLiteral("--download-fault"),
         QStringLiteral("chunked"), QStringLiteral("--max-upload"), QStringLiteral("1000"),
         QStringLiteral("--upload-gate"), gate});
    ASSERT_TRUE(host.listening());
    test::ScriptedTransferPrompts prompts;
    const QString destination = dir.filePath(QStringLiteral("dl-") + QString::number(look.width));
    QDir().mkpath(destination);
    prompts.folder = destination;
    for (const char* name : {"one.txt", "big.bin", "two.txt"}) {
      const QString n = QString::fromUtf8(name);
      prompts.uploads.append(RemoteUploadItem{n, 0, dir.filePath(QStringLiteral("local/") + n)});
    }
    prompts_ = &prompts;
    show(QSize(look.width, 760), QString::fromLatin1(look.locale), true);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* down = find(QStringLiteral("remote_file_picker_download_banner"));
    QQuickItem* up = find(QStringLiteral("remote_file_picker_upload_banner"));
    ASSERT_TRUE(down && up);
    EXPECT_FALSE(down->isVisible());
    EXPECT_FALSE(up->isVisible());
    QQuickItem* cancel = test::findItem(down, QStringLiteral("transfer_banner_cancel"));
    QQuickItem* downBar = test::findItem(down, QStringLiteral("transfer_banner_bar"));
    ASSERT_TRUE(cancel && downBar);
    const auto text = [](QQuickItem* banner) {
      return test::findItem(banner, QStringLiteral("transfer_banner_text"))->property("text").toString();
    };

    bool downloaded = false;
    const QList<RemoteTransferEntry> picked{
        RemoteTransferEntry{hostRoot + QStringLiteral("/proj"), QStringLiteral("proj"), true}};
    auto downloading = test::markWhenDone(transfers_->downloadSelection(picked, host.base()), &downloaded);
    // The third file's bytes are coming in; with no length told, the bar
    // runs without one and the reports leave the fraction alone.
    const QString third = destination + QStringLiteral("/proj/f3.bin");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers_->downloadIndex() == 3 && QFileInfo(third).size() > 0; }, kSceneWaitMs));
    EXPECT_TRUE(down->isVisible());
    EXPECT_EQ(text(down), i18n("remote_download_banner").arg(3).arg(7).arg(QStringLiteral("f3.bin")));
    EXPECT_EQ(transfers_->downloadFraction(), 0.0);
    EXPECT_TRUE(downBar->property("indeterminate").toBool());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    // The download button gives its place to a spinner while the run goes.
    QQuickItem* downloadButton = find(QStringLiteral("remote_file_picker_download"));
    EXPECT_TRUE(find(QStringLiteral("remote_file_picker_download_spinner"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("remote_file_picker_download_outline"))->isVisible());
    EXPECT_EQ(downloadButton->property("contentItem").value<QQuickItem*>()->opacity(), 0.0);

    bool uploaded = false;
    auto uploading =
        test::markWhenDone(transfers_->uploadFiles(hostRoot + QStringLiteral("/inbox"), host.base(), {}), &uploaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return up->isVisible() && transfers_->uploadIndex() == 1; }, kSceneWaitMs));
    EXPECT_EQ(text(up), i18n("remote_upload_banner").arg(1).arg(3).arg(QStringLiteral("one.txt")));
    EXPECT_FALSE(test::findItem(up, QStringLiteral("transfer_banner_cancel"))->isVisible()) << "uploads have no cancel";
    EXPECT_LT(up->mapToScene({0, 0}).y(), down->mapToScene({0, 0}).y()) << "the upload's banner comes first";
    test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-banners") + look.suffix(), 2);

    // Every redraw while the banner stays after the press shows the button
    // disabled (the request may end within the press itself).
    std::optional<bool> disabledWhilePressed;
    const QMetaObject::Connection pressed = QObject::connect(transfers_.get(), &RemoteTransfers::changed, [&] {
      if (transfers_->downloadCancelRequested() && transfers_->downloadBannerShown())
        disabledWhilePressed = disabledWhilePressed.value_or(true) && cancel->isVisible() && !cancel->isEnabled();
    });
    click(cancel);
    EXPECT_TRUE(transfers_->downloadCancelRequested());
    EXPECT_EQ(disabledWhilePressed, std::optional<bool>(true)) << "a second cancel is impossible";
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded; }, kSceneWaitMs));
    QObject::disconnect(pressed);
    EXPECT_FALSE(down->isVisible());
    EXPECT_FALSE(find(QStringLiteral("remote_file_picker_download_spinner"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("remote_file_picker_download_outline"))->isVisible());
    EXPECT_EQ(downloadButton->property("contentItem").value<QQuickItem*>()->opacity(), 1.0);
    EXPECT_EQ(QQmlProperty::read(downloadButton, QStringLiteral("icon.source")).toUrl(),
              QUrl(QStringLiteral("qrc:/assets/icons/download.svg")));
    ASSERT_EQ(prompts.completed.size(), 1);
    EXPECT_TRUE(prompts.completed[0].startsWith(
        i18n("remote_download_summary").arg(2).arg(7).arg(QDir::toNativeSeparators(destination), QString())))
        << prompts.completed[0].toStdString();
    EXPECT_FALSE(QFile::exists(third));

    // The uploads go on one by one; the refused one is counted out.
    test::writeHostBytes(gate, "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers_->uploadIndex() == 2; }, kSceneWaitMs));
    EXPECT_EQ(text(up), i18n("remote_upload_banner").arg(2).arg(3).arg(QStringLiteral("big.bin")));
    test::writeHostBytes(gate, "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploaded; }, kSceneWaitMs));
    EXPECT_FALSE(up->isVisible());
    ASSERT_FALSE(prompts.toasts.isEmpty());
    EXPECT_EQ(prompts.toasts.last(), std::make_pair(i18n("remote_upload_partial").arg(2).arg(3), true));
    reset();
    prompts_ = &silent_;
  }
}

}  // namespace
}  // namespace nolu
